#!/usr/bin/env bash
# The main job: set up, build the VST3 and LV2 bundles and the CLAP module in Release, install
# them where Linux hosts look for them, and play the render host's built-in material through the installed
# VST3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_dir=${TUVREN_VST3_DIR:-$HOME/.vst3}
lv2_install_dir=${TUVREN_LV2_DIR:-$HOME/.lv2}
clap_install_dir=${TUVREN_CLAP_DIR:-$HOME/.clap}

setup
mkdir -p "$build_dir"
build_config=(-DTUVREN_BUILD_TESTS=OFF)
configure_and_build --target Tuvren_VST3 Tuvren_LV2 Tuvren_CLAP tuvren-render

# install_bundle BUNDLE FOLDER: replaces the folder's copy of the bundle in one step.
install_bundle() {
    local bundle=$1 folder=$2 name
    name=$(basename "$bundle")
    [ -d "$bundle" ] || die "the build produced no bundle at $bundle"
    mkdir -p "$folder"
    rm -rf "$folder/$name.partial"
    cp -R "$bundle" "$folder/$name.partial"
    rm -rf "${folder:?}/$name"
    mv "$folder/$name.partial" "$folder/$name"
    echo "installed $folder/$name"
}

install_bundle "$(built_bundle)" "$install_dir"
install_bundle "$(built_lv2_bundle)" "$lv2_install_dir"

# The CLAP is one file; the licence of the font inside it goes beside it under its own name.
clap_module=$(bundle_in "$build_dir" CLAP)
[ -f "$clap_module" ] || die "the build produced no CLAP module at $clap_module"
mkdir -p "$clap_install_dir"
cp "$clap_module" "$clap_install_dir/XR Tuvren.clap.partial"
mv "$clap_install_dir/XR Tuvren.clap.partial" "$clap_install_dir/XR Tuvren.clap"
cp "$(dirname "$clap_module")/ShareTechMono-OFL.txt" "$clap_install_dir/XR Tuvren ShareTechMono-OFL.txt"
echo "installed $clap_install_dir/XR Tuvren.clap"

"$build_dir/tools/tuvren-render/tuvren-render" --plugin "$install_dir/XR Tuvren.vst3" --list-params \
    -o "$build_dir/default-render.wav" --force
