#!/usr/bin/env bash
# The build root the release modules are compiled against: Debian 11's C library (glibc
# 2.31), GCC 10's C++ library (linked in statically) and the headers and static libraries of
# what the plug-in uses, extracted by mmdebstrap, nothing installed or run, so that one
# root serves either processor. Kept while its package list is the same.
#
#   make-baseline-sysroot.sh x86_64|aarch64   into build-baseline/sysroot-PROCESSOR
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$repo/scripts/debian-root.sh"

processor=${1:?usage: make-baseline-sysroot.sh x86_64|aarch64}
case $processor in
    x86_64)  arch=amd64 ;;
    aarch64) arch=arm64 ;;
    *)       die "no processor '$processor' (x86_64 or aarch64)" ;;
esac

suite=bullseye
packages=(
    libc6-dev libstdc++-10-dev
    libfreetype-dev libfontconfig1-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev lv2-dev
    # JUCE opens the X11 libraries at run time; their headers are needed, and the small
    # hosts built on the same baseline link libX11 and libXtst.
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev libxtst-dev
)

root=$(baseline_sysroot "$processor")
stamp="layout 3, $suite $arch ${packages[*]}"
if [ -f "$root/.tuvren-sysroot" ] && [ "$(cat "$root/.tuvren-sysroot")" = "$stamp" ]; then
    exit 0
fi

echo "make-baseline-sysroot: Debian 11 ($suite) $arch build root in $root"
debian_root extract "$suite" "$arch" "$root" "${packages[@]}" -- --skip=cleanup/apt/cache
package_database "$root"
relative_links "$root"
# Each library under both /lib and /usr/lib, as on a system with a merged /usr: qemu-user
# runs the build's arm64 helpers with the root as their /, and takes the machine's own
# (newer) file wherever a path the loader tries is missing in the root.
triple=$processor-linux-gnu
for pair in "lib:../../usr/lib" "usr/lib:../../../lib"; do
    from=${pair%%:*} back=${pair#*:}
    other=$([ "$from" = lib ] && echo usr/lib || echo lib)
    for entry in "$root/$other/$triple"/*; do
        [ -d "$entry" ] && [ ! -L "$entry" ] && continue
        name=$(basename "$entry")
        [ -e "$root/$from/$triple/$name" ] || [ -L "$root/$from/$triple/$name" ] || ln -s "$back/$triple/$name" "$root/$from/$triple/$name"
    done
done
[ -f "$root/usr/lib/gcc/$processor-linux-gnu/10/libstdc++.a" ] || die "the build root has no GCC 10 libstdc++.a"
echo "$stamp" >"$root/.tuvren-sysroot"
