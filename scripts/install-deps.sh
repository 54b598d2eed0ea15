#!/usr/bin/env bash
# Installs the Debian packages that building, installing and playing the plug-in need, and
# skips the ones present. More with these options (any of them, together):
#   --tests     the test stack: the test libraries, the sanitizer compiler, the LV2 hosts,
#               Ardour, Audacity, GStreamer, PipeWire, Xvfb and the packaging checks
#   --windows   the MinGW-w64 cross-compiler and Wine, for the Windows bundle (with --tests)
#   --arm64     the arm64 cross toolchain, the arm64 libraries and qemu-user, for the Linux
#               arm64 bundles (with --tests)
#   --release   what the Linux release modules are built with on their old base (clang, the
#               arm64 linker and emulator, mmdebstrap for the build roots)
#   --packages  what the release packages are made and checked with (with --release)
set -euo pipefail

# The libraries the plug-in links, for the build machine and for a Linux cross-build alike.
plugin_libraries=(
    libx11-dev libxext-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev zlib1g-dev libpng-dev libjpeg-dev lv2-dev
)
# Building the bundles and the render tool, installing them and playing material through them.
packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev patch debian-archive-keyring binutils
    "${plugin_libraries[@]}" libasound2-dev
)
tests=(
    libgtest-dev libbenchmark-dev liblilv-dev
    clang libclang-rt-dev
    xvfb xauth x11-apps x11-utils imagemagick python3
    ardour audacity jalv lv2file jackd2 lilv-utils sordi
    gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad pipewire pipewire-bin wireplumber dbus-daemon
    libqt5x11extras5
    # A CLAP host, driven through its menus.
    qtractor xdotool
    # Other makers' plug-ins, as a musician's machine has them: the hosts' stages prove that
    # what else is installed changes none of their results.
    lsp-plugins-lv2 x42-plugins ladspa-sdk
)
# Debian 13 moved JACK's small clients (jack_wait among them) out of jackd2.
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] && [ "$codename" != bookworm ] && tests+=(jack-example-tools)
# ... and signed, and their bill of materials checked against CycloneDX's schema.
packaging=(lintian zip unzip xz-utils nsis osslsigncode gnupg openssl python3-jsonschema)
release=(clang mmdebstrap binutils-aarch64-linux-gnu qemu-user)

with_tests=0 arm64=0
for option in "$@"; do
    case $option in
        --tests)    with_tests=1 ;;
        --windows)  with_tests=1; packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64) ;;
        --arm64)    with_tests=1; arm64=1; packages+=(crossbuild-essential-arm64 qemu-user file)
                    # The arm64 side of Debian's multiarch archive: what the build links and the
                    # emulated tests load (the C++ library with the multiarch C library's own loader).
                    for lib in "${plugin_libraries[@]}" libgtest-dev liblilv-dev libstdc++6; do
                        packages+=("$lib:arm64")
                    done ;;
        --release)  packages+=("${release[@]}") ;;
        --packages) with_tests=1; packages+=("${packaging[@]}" "${release[@]}") ;;
        *)          echo "install-deps: unknown option '$option'" >&2; exit 2 ;;
    esac
done
[ "$with_tests" = 1 ] && packages+=("${tests[@]}")
# npm fetches the editor's font; the machine's own Node.js may already bring it.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: root is needed to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "$arm64" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
$sudo apt-get update -qq >"$log" 2>&1 || { echo "install-deps: apt-get update failed: $(grep -m1 -E '^(E|W):' "$log" || tail -n1 "$log")" >&2; exit 1; }
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
    # One line that names the package: the first that apt cannot install on its own.
    for p in "${missing[@]}"; do
        if ! $sudo apt-get install -y -qq --no-install-recommends "$p" >"$log" 2>&1; then
            echo "install-deps: apt-get cannot install $p ($(grep -m1 '^E:' "$log" | sed 's/^E: //' || true)); it is in Debian 12's and 13's main archives: make this release's main archive reachable and run 'sudo apt-get update && sudo apt-get install $p', then run this again" >&2
            exit 1
        fi
    done
    echo "install-deps: apt-get install failed: $(grep -m1 '^E:' "$log" || tail -n1 "$log")" >&2
    exit 1
fi
