#!/usr/bin/env bash
# The main job: set up, build the VST3 bundle in Release, install it where Linux hosts
# look for it, and play the render host's built-in material through the installed copy.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_dir=${TUVREN_VST3_DIR:-$HOME/.vst3}

setup
mkdir -p "$build_dir"
configure_and_build --target Tuvren_VST3 tuvren-render

bundle=$(built_bundle)
[ -d "$bundle" ] || die "the build produced no bundle at $bundle"

mkdir -p "$install_dir"
rm -rf "$install_dir/XR Tuvren.vst3.partial"
cp -R "$bundle" "$install_dir/XR Tuvren.vst3.partial"
rm -rf "$install_dir/XR Tuvren.vst3"
mv "$install_dir/XR Tuvren.vst3.partial" "$install_dir/XR Tuvren.vst3"
echo "installed $install_dir/XR Tuvren.vst3"

"$build_dir/tools/tuvren-render/tuvren-render" --plugin "$install_dir/XR Tuvren.vst3" --list-params \
    -o "$build_dir/default-render.wav" --force
