#!/usr/bin/env bash
# Fetches and builds what the Windows cross-build needs beyond Debian's mingw-w64 toolchain,
# into third_party/mingw:
#   headers/  the Direct2D, DirectWrite, DXGI, Direct3D 11 and UI Automation headers of the
#             newer mingw-w64 release in Debian's trixie suite (JUCE's renderer needs
#             d2d1_3.h, which bookworm's release lacks, and bookworm's UI Automation header
#             does not compile as C++); unpacked only, never installed over the system's
#             own, and only these families: the C runtime's headers stay the toolchain's
#   prefix/   libpng and libjpeg built as static libraries from the source packages of the
#             machine's own Debian release, the versions its Linux build links (Debian
#             ships zlib for mingw-w64, but not these two)
# The packages as downloaded stay in third_party/mingw-package, for the source archive; in a
# tree unpacked from that archive they are taken from there (scripts/inputs.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/mingw"
work="$root/third_party/mingw-apt"
header_suite=${TUVREN_MINGW_HEADER_SUITE:-trixie}
library_suite=${TUVREN_MINGW_LIBRARY_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")}
packages="$root/third_party/mingw-package"
stamp_text="headers+libpng+libjpeg v5"

[ "$(cat "$dest/.tuvren-mingw-deps" 2>/dev/null)" = "$stamp_text" ] && [ -d "$packages" ] && exit 0

for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja; do
    command -v "$tool" >/dev/null || { echo "fetch-mingw-deps: '$tool' is missing (run scripts/install-deps.sh --windows)" >&2; exit 1; }
done

source "$root/scripts/inputs.sh"
if from_source_archive "$root"; then
    check_inputs "$root" mingw-package fetch-mingw-deps
else
    source "$root/scripts/debian-archive.sh"
    rm -rf "$packages"
    mkdir -p "$packages"
    archive_open "$work" "$header_suite"
    (cd "$packages" && apt_private apt-get download mingw-w64-common mingw-w64-x86-64-dev >/dev/null)
    archive_open "$work" "$library_suite"
    for package in libpng1.6 libjpeg-turbo; do
        version=$(archive_source_version "$package")
        [ -n "$version" ] || { echo "fetch-mingw-deps: no $package source package in $library_suite" >&2; exit 1; }
        (cd "$packages" && apt_private apt-get source --download-only "$package=$version" >/dev/null)
    done
    archive_close
fi

rm -rf "$dest"
mkdir -p "$dest/src" "$dest/prefix"

# The Windows headers: the architecture's include folder is links into the common one.
for deb in "$packages"/mingw-w64-common_*.deb "$packages"/mingw-w64-x86-64-dev_*.deb; do
    dpkg-deb -x "$deb" "$dest/package"
done
mkdir -p "$dest/headers"
for pattern in 'd2d1*.h' 'dwrite*.h' 'dxgi*.h' 'd3d11*.h' 'd3dcommon.h' 'dcommon.h' 'dcomp*.h' \
               'documenttarget.h' 'uiautomation*.h'; do
    cp -L "$dest"/package/usr/x86_64-w64-mingw32/include/$pattern "$dest/headers/"
done
rm -rf "$dest/package"

# build_library PACKAGE [cmake options...]: builds PACKAGE's sources static.
build_library() {
    local package=$1; shift
    local src
    src="$dest/src/$package"
    dpkg-source -x "$packages"/"${package}"_*.dsc "$src" >"$dest/$package-unpack.log" 2>&1 \
        || { cat "$dest/$package-unpack.log" >&2; exit 1; }
    cmake -S "$src" -B "$dest/build/$package" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest/prefix" \
        -DCMAKE_PREFIX_PATH="$dest/prefix" "$@" >"$dest/$package-build.log" 2>&1 \
        && cmake --build "$dest/build/$package" --target install >>"$dest/$package-build.log" 2>&1 \
        || { tail -n 40 "$dest/$package-build.log" >&2; echo "fetch-mingw-deps: building $package failed" >&2; exit 1; }
    echo "fetch-mingw-deps: built $package $(basename "$packages"/"${package}"_*.dsc .dsc | cut -d_ -f2) for Windows"
}

build_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DZLIB_ROOT=/usr/x86_64-w64-mingw32
build_library libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JAVA=OFF
# JUCE's loader defines JPEG_INTERNALS, which needs this header; Debian's libjpeg-dev
# installs it for the same reason.
cp "$dest/src/libjpeg-turbo/jpegint.h" "$dest/prefix/include/"

rm -rf "$dest/src" "$dest/build"
echo "$stamp_text" > "$dest/.tuvren-mingw-deps"
