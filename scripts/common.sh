# Shared by the entry-point scripts: set-up and the Release build in build/.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TUVREN_BUILD_DIR:-$repo/build}

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

setup() {
    bash "$repo/scripts/install-deps.sh"
    bash "$repo/scripts/fetch-font.sh"
    if [ -z "${JUCE_SOURCE_DIR:-}" ]; then
        bash "$repo/scripts/fetch-juce.sh"
    fi
}

configure_and_build() {
    local juce_arg=()
    [ -n "${JUCE_SOURCE_DIR:-}" ] && juce_arg=(-DJUCE_SOURCE_DIR="$JUCE_SOURCE_DIR")

    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${juce_arg[@]}" >"$build_dir/configure.log" 2>&1 \
        || { cat "$build_dir/configure.log" >&2; die "configuring failed"; }
    cmake --build "$build_dir" "$@" >"$build_dir/build.log" 2>&1 \
        || { tail -n 60 "$build_dir/build.log" >&2; die "the build failed (full log: $build_dir/build.log)"; }
    echo "built with JUCE $(cat "$build_dir/juce-version.txt")"
}

built_bundle() {
    echo "$build_dir/project/Tuvren_artefacts/Release/VST3/XR Tuvren.vst3"
}
