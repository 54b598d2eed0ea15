#!/usr/bin/env bash
# Builds the Linux arm64 VST3 and LV2 bundles on this machine with Debian's cross toolchain
# and the arm64 libraries of its multiarch archive, and tests them under qemu-user:
# in build-arm64 (where bundle_in in common.sh says; the VST3's module in Contents/aarch64-linux).
#
# The tests are the suite's own (built for arm64, run through the emulator by ctest), then
# renders and editor pictures compared with the x86-64 build's (build/, built if missing).
#
#   TUVREN_ARM64_BUILD_DIR=DIR   where to build (default build-arm64)
#   TUVREN_ARM64_SKIP_TESTS=1    build the bundles only
set -euo pipefail
source "$(dirname "$0")/common.sh"

arm64_dir=${TUVREN_ARM64_BUILD_DIR:-$repo/build-arm64}

setup --arm64
ensure_display

skip_tests=${TUVREN_ARM64_SKIP_TESTS:-0}
tests=ON
[ "$skip_tests" = 1 ] && tests=OFF

configure_and_build_in "$arm64_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DTUVREN_BUILD_TOOLS=$tests -DTUVREN_BUILD_TESTS=$tests

arm64_vst3=$(bundle_in "$arm64_dir" VST3)
vst3="$arm64_vst3/Contents/aarch64-linux/XR Tuvren.so"
lv2="$(bundle_in "$arm64_dir" LV2)/libXR Tuvren.so"
clap=$(bundle_in "$arm64_dir" CLAP)
for module in "$vst3" "$lv2" "$clap"; do
    [ -f "$module" ] || die "the build produced no module at $module"
    file -b "$module" | grep -q "ARM aarch64" || die "$module is not an arm64 module: $(file -b "$module")"
done

# Only the entry points are exported: three for the VST3, two for the LV2, one for the CLAP.
exports() { aarch64-linux-gnu-nm -D --defined-only "$1" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' '; }
[ "$(exports "$vst3")" = "GetPluginFactory ModuleEntry ModuleExit " ] || die "the VST3 module exports: $(exports "$vst3")"
[ "$(exports "$lv2")" = "lv2_descriptor lv2ui_descriptor " ] || die "the LV2 module exports: $(exports "$lv2")"
clap_exports=$(aarch64-linux-gnu-nm -D --defined-only "$clap" | awk '{ print $3 }' | tr '\n' ' ')
[ "$clap_exports" = "clap_entry " ] || die "the CLAP module exports: $clap_exports"

# No fused multiply-add anywhere in the modules: the bits would differ from x86-64's.
fused=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$vst3" "$lv2" "$clap" | grep -cE $'\tf(n?m(add|sub))\t' || true)
[ "$fused" = 0 ] || die "the modules hold $fused fused multiply-add instructions"
echo "built the arm64 bundles: exports as expected, no fused multiply-add"

[ "$skip_tests" = 1 ] && exit 0

ctest --test-dir "$arm64_dir" --output-on-failure --timeout 900 -j 2

# The same renders and pictures from both builds, byte for byte.
native_render="$build_dir/tools/tuvren-render/tuvren-render"
[ -x "$native_render" ] || configure_and_build --target Tuvren_VST3 tuvren-render
arm64_render="$arm64_dir/tools/tuvren-render/tuvren-render"
compare_dir="$arm64_dir/compare"
rm -rf "$compare_dir"
mkdir -p "$compare_dir"

render_both() {
    local name=$1; shift
    timeout 300 "$native_render" --plugin "$(built_bundle)" -o "$compare_dir/$name-x86_64.wav" "$@" >/dev/null
    timeout 600 qemu-aarch64 "$arm64_render" --plugin "$arm64_vst3" -o "$compare_dir/$name-aarch64.wav" "$@" >/dev/null
    cmp "$compare_dir/$name-x86_64.wav" "$compare_dir/$name-aarch64.wav" || die "$name: the arm64 build's output differs"
}

for block in 1 64 4096; do
    render_both "defaults-$block" --float --block "$block"
    render_both "tuned-$block" --float --block "$block" --tone E --amount -6.5 --output 3
    render_both "extremes-$block" --float --block "$block" --tone 0 --amount 0 --output -20
    render_both "off-$block" --float --block "$block" --off --output 12
done
echo "renders at blocks of 1, 64 and 4096: the arm64 build's are identical to x86-64's"

# The editor opened through each build's host in a window, read back from the screen.
for height in 580 2320; do
    timeout 300 "$native_render" --plugin "$(built_bundle)" --snapshot "$compare_dir/editor-$height-x86_64.png" --height "$height" >/dev/null
    timeout 600 qemu-aarch64 "$arm64_render" --plugin "$arm64_vst3" \
        --snapshot "$compare_dir/editor-$height-aarch64.png" --height "$height" >/dev/null
    differing=$(compare -metric AE "$compare_dir/editor-$height-x86_64.png" "$compare_dir/editor-$height-aarch64.png" null: 2>&1 || true)
    [ "$differing" = 0 ] || die "editor at $height: $differing pixels differ between the builds"
done
echo "the editor at 580 and 2320 high: the arm64 build's pixels are identical to x86-64's"
