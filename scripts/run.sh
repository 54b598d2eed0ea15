#!/usr/bin/env bash
# The main job: set up, build the VST3 bundle in Release, install it where Linux hosts
# look for it, and play a test signal through the installed copy.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_dir=${TUVREN_VST3_DIR:-$HOME/.vst3}

setup
mkdir -p "$build_dir"
configure_and_build --target Tuvren_VST3 tuvren-check

bundle=$(built_bundle)
[ -d "$bundle" ] || die "the build produced no bundle at $bundle"

mkdir -p "$install_dir"
rm -rf "$install_dir/XR Tuvren.vst3.partial"
cp -R "$bundle" "$install_dir/XR Tuvren.vst3.partial"
rm -rf "$install_dir/XR Tuvren.vst3"
mv "$install_dir/XR Tuvren.vst3.partial" "$install_dir/XR Tuvren.vst3"
echo "installed $install_dir/XR Tuvren.vst3"

"$build_dir/tools/tuvren-check/tuvren-check" "$install_dir/XR Tuvren.vst3"
