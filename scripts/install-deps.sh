#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips the ones present.
#   --windows   also the MinGW-w64 cross-compiler and Wine, for the Windows bundle
#   --arm64     also the arm64 cross toolchain, the arm64 libraries and qemu-user, for the
#               Linux arm64 bundles
set -euo pipefail

# The libraries the plug-in links, for the build machine and for a Linux cross-build alike.
plugin_libraries=(
    libx11-dev libxext-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev zlib1g-dev libpng-dev libjpeg-dev
)
packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev patch debian-archive-keyring binutils
    "${plugin_libraries[@]}" libasound2-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-apps imagemagick
    ardour audacity jalv lv2file jackd2 x11-utils python3
    gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad pipewire pipewire-bin wireplumber dbus-daemon
    libqt5x11extras5
    lv2-dev liblilv-dev lilv-utils sordi
    lintian zip unzip xz-utils
)
if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
fi
if [ "${1:-}" = --arm64 ]; then
    packages+=(crossbuild-essential-arm64 qemu-user file)
    # The arm64 side of Debian's multiarch archive: what the build links and the emulated
    # tests load (the C++ library with the multiarch C library's own loader).
    for lib in "${plugin_libraries[@]}" libgtest-dev liblilv-dev libstdc++6; do
        packages+=("$lib:arm64")
    done
fi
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
if [ "${1:-}" = --arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
