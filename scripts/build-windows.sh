#!/usr/bin/env bash
# Builds the Windows x64 VST3 bundle and CLAP module on Linux with MinGW-w64 and tests the
# VST3 under Wine, in build-windows (where bundle_in in common.sh says).
#
#   TUVREN_WINDOWS_BUILD_DIR=DIR   where to build (default build-windows)
#   TUVREN_WINDOWS_SKIP_TESTS=1    build the bundle only
set -euo pipefail
source "$(dirname "$0")/common.sh"

windows_dir=${TUVREN_WINDOWS_BUILD_DIR:-$repo/build-windows}

setup --windows
bash "$repo/scripts/fetch-mingw-deps.sh"
use_wine "$windows_dir"
ensure_display

skip_tests=${TUVREN_WINDOWS_SKIP_TESTS:-0}
tests=ON
[ "$skip_tests" = 1 ] && tests=OFF

configure_and_build_in "$windows_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTUVREN_BUILD_TOOLS=OFF -DTUVREN_BUILD_TESTS=$tests -DTUVREN_SEPARATE_DEBUG_SYMBOLS=ON

bundle=$(bundle_in "$windows_dir" VST3)
module="$bundle/Contents/x86_64-win/XR Tuvren.vst3"
[ -f "$module" ] || die "the build produced no module at $module"
[ -f "$bundle/Contents/Resources/moduleinfo.json" ] || die "the bundle has no moduleinfo.json"
echo "built $bundle ($(stat -c %s "$module") bytes; exports: $(x86_64-w64-mingw32-objdump -p "$module" \
    | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { printf "%s ", $NF }'))"

# The CLAP module beside it, exporting clap_entry alone.
clap=$(bundle_in "$windows_dir" CLAP)
[ -f "$clap" ] || die "the build produced no CLAP module at $clap"
clap_exports=$(x86_64-w64-mingw32-objdump -p "$clap" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { printf "%s ", $NF }')
[ "$clap_exports" = "clap_entry " ] || die "the CLAP module exports: $clap_exports"
echo "built $clap ($(stat -c %s "$clap") bytes; exports: $clap_exports)"

[ "$skip_tests" = 1 ] && exit 0

ctest --test-dir "$windows_dir" --output-on-failure --timeout 600
wineserver -w
# The editor's picture under Wine, for a person to look at.
if command -v convert >/dev/null && [ -f "$windows_dir/artefacts/wine-editor-286x754.bmp" ]; then
    convert "$windows_dir/artefacts/wine-editor-286x754.bmp" "$windows_dir/artefacts/wine-editor-286x754.png"
fi
