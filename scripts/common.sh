# Shared by the entry-point scripts: set-up, builds and a virtual display.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TUVREN_BUILD_DIR:-$repo/build}

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

# on_exit COMMAND: runs COMMAND when the script ends, after those registered before it.
exit_hooks=()
on_exit() {
    exit_hooks+=("$1")
    trap 'for hook in "${exit_hooks[@]}"; do eval "$hook"; done' EXIT
}

# Paths relative to the checkout, so that clones in other folders share ccache's results.
export CCACHE_BASEDIR="$repo"
export CCACHE_NOHASHDIR=1

# The build date compiled into the modules is the last commit's, so that a commit always
# builds the same bytes (see cmake/Reproducible.cmake).
# A tree unpacked from the source archive has no history: the archive records that time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if [ -f "$repo/third_party/SOURCE_DATE_EPOCH" ]; then
        SOURCE_DATE_EPOCH=$(cat "$repo/third_party/SOURCE_DATE_EPOCH")
    else
        SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 0)
    fi
    export SOURCE_DATE_EPOCH
fi

# setup [--tests] [--windows] [--arm64] [--packages]: the packages (scripts/install-deps.sh),
# the font, the CLAP headers and JUCE.
setup() {
    bash "$repo/scripts/install-deps.sh" "$@"
    bash "$repo/scripts/fetch-font.sh"
    bash "$repo/scripts/fetch-clap.sh"
    if [ -z "${JUCE_SOURCE_DIR:-}" ]; then
        bash "$repo/scripts/fetch-juce.sh"
    fi
}

# configure_and_build DIR [cmake options...] -- [build options...]
configure_and_build_in() {
    local dir=$1; shift
    local configure_args=() build_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure_args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    build_args=("$@")

    [ -n "${JUCE_SOURCE_DIR:-}" ] && configure_args+=(-DJUCE_SOURCE_DIR="$JUCE_SOURCE_DIR")
    mkdir -p "$dir"

    cmake -S "$repo" -B "$dir" -G Ninja "${configure_args[@]}" >"$dir/configure.log" 2>&1 \
        || { cat "$dir/configure.log" >&2; die "configuring $dir failed"; }
    # JUCE runs freshly built helpers during the build; leaks in those are not ours to report.
    ASAN_OPTIONS=detect_leaks=0 cmake --build "$dir" "${build_args[@]}" >"$dir/build.log" 2>&1 \
        || { tail -n 60 "$dir/build.log" >&2; die "the build in $dir failed (full log: $dir/build.log)"; }
}

# The plain build's options for this command: the main command leaves the tests out, and with
# them the test libraries, which it does not install.
build_config=()
configure_and_build() {
    configure_and_build_in "$build_dir" -DCMAKE_BUILD_TYPE=Release "${build_config[@]}" -- "$@"
    echo "built with JUCE $(cat "$build_dir/juce-version.txt")"
}

# bundle_in BUILD_DIR VST3|LV2|CLAP: where a build tree keeps the bundle of that format (JUCE's
# artefacts folder of the plug-in's target; project/Lv2Bundle.cmake and ClapBundle.cmake put
# the LV2 bundle and the CLAP module beside it).
bundle_in() {
    case $2 in
        VST3) echo "$1/project/Tuvren_artefacts/Release/VST3/XR Tuvren.vst3" ;;
        LV2)  echo "$1/project/Tuvren_artefacts/Release/LV2/XR Tuvren.lv2" ;;
        CLAP) echo "$1/project/Tuvren_artefacts/Release/CLAP/XR Tuvren.clap" ;;
        *)    die "bundle_in: no format '$2'" ;;
    esac
}

# release_build_dir x86_64|aarch64: where scripts/build-release.sh builds the Linux release
# modules for that processor.
release_build_dir() { echo "${TUVREN_RELEASE_BUILD_DIR:-$repo/build-release}-$1"; }
# baseline_sysroot x86_64|aarch64: the Debian 11 build root they are compiled against
# (scripts/make-baseline-sysroot.sh).
baseline_sysroot() { echo "${TUVREN_BASELINE_SYSROOT_DIR:-$repo/build-baseline}/sysroot-$1"; }

built_bundle()     { bundle_in "$build_dir" VST3; }
built_lv2_bundle() { bundle_in "$build_dir" LV2; }

# Starts a virtual X server when there is no display, for the window tests; tall enough for
# the editor at its largest size.
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    command -v Xvfb >/dev/null || die "Xvfb is missing (apt-get install xvfb)"

    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x2400x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    on_exit 'kill "$xvfb_pid" 2>/dev/null || true'
    read -r display_number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display_number"
}

# use_wine DIR: runs Windows programs under Wine with a prefix of the build's own, quietly,
# and without offering to install Wine's .NET and HTML engines.
use_wine() {
    export WINEPREFIX="$1/wine"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    command -v wine >/dev/null || die "wine is missing (run scripts/install-deps.sh --windows)"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || die "creating the Wine prefix in $WINEPREFIX failed"
    fi
}
