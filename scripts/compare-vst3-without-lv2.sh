#!/usr/bin/env bash
# Builds the VST3 module once more with the LV2 format switched off (build-vst3-only/) and
# compares it byte for byte with the one the main build makes beside the LV2: building
# the LV2 must not change the VST3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

setup --tests
build_config=(-DTUVREN_BUILD_TESTS=ON)
configure_and_build --target Tuvren_VST3
configure_and_build_in "$repo/build-vst3-only" -DCMAKE_BUILD_TYPE=Release -DTUVREN_BUILD_LV2=OFF \
    -DTUVREN_BUILD_TESTS=OFF -DTUVREN_BUILD_TOOLS=OFF -- --target Tuvren_VST3

module="Contents/x86_64-linux/XR Tuvren.so"
with_lv2="$(built_bundle)/$module"
without_lv2="$(bundle_in "$repo/build-vst3-only" VST3)/$module"
cmp "$with_lv2" "$without_lv2" || die "the VST3 module differs when the LV2 is built beside it"
echo "the VST3 module is the same with and without the LV2: $(sha256sum "$with_lv2" | cut -d' ' -f1)"
