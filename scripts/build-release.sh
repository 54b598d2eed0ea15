#!/usr/bin/env bash
# Builds the Linux release modules (the VST3 and LV2 bundles and the CLAP module) for one
# processor or both, on the oldest base the release claims: Debian 11's glibc 2.31, with
# GCC 10's C++ library linked in (cmake/toolchains/linux-baseline.cmake), against a build
# root that scripts/make-baseline-sysroot.sh makes. In build-release-PROCESSOR, where
# bundle_in in common.sh finds them.
#
#   build-release.sh [x86_64] [aarch64]   (default both)
set -euo pipefail
source "$(dirname "$0")/common.sh"

processors=("$@")
[ ${#processors[@]} -gt 0 ] || processors=(x86_64 aarch64)

setup --release
for processor in "${processors[@]}"; do
    bash "$repo/scripts/make-baseline-sysroot.sh" "$processor"
    dir=$(release_build_dir "$processor")
    configure_and_build_in "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/linux-baseline-$processor.cmake" \
        -DTUVREN_BUILD_TESTS=OFF -DTUVREN_BUILD_TOOLS=OFF -DTUVREN_BUILD_LOADER=ON -DTUVREN_SEPARATE_DEBUG_SYMBOLS=ON \
        -- --target Tuvren_VST3 Tuvren_LV2 Tuvren_CLAP tuvren-loader tuvren-editor-check
    echo "build-release: the $processor release modules in $dir"
done
