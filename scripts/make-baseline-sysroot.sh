#!/usr/bin/env bash
# The build root the release modules are compiled against: Debian 11's C library (glibc
# 2.31), GCC 10's C++ library (linked in statically) and the headers and static libraries of
# what the plug-in uses, extracted by mmdebstrap, nothing installed or run, so that one
# root serves either processor. Kept while its package list is the same.
#
# The release modules are made of these packages (GCC 10's libstdc++.a is linked in), so
# packaging/debian11-roots/ARCH.lock pins them: every package of the root, with its
# version and the SHA256 of its .deb. The root is made of exactly those versions, and a .deb
# that differs stops it; TUVREN_WRITE_ROOT_LOCK=1 writes the list anew from what the archive
# gives (for a maintainer moving to newer packages).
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
lock=$repo/packaging/debian11-roots/$arch.lock
write_lock=${TUVREN_WRITE_ROOT_LOCK:-0}
pinned=()
if [ "$write_lock" != 1 ]; then
    [ -f "$lock" ] || die "there is no pinned package list $lock (TUVREN_WRITE_ROOT_LOCK=1 writes one)"
    mapfile -t pinned < <(grep -v '^#' "$lock")
fi
lock_sum() { if [ -f "$lock" ]; then sha256sum <"$lock" | cut -c1-16; else echo none; fi; }
stamp="layout 4, $suite $arch ${packages[*]}, pinned $(lock_sum)"
if [ "$write_lock" != 1 ] && [ -f "$root/.tuvren-sysroot" ] && [ "$(cat "$root/.tuvren-sysroot")" = "$stamp" ]; then
    exit 0
fi

echo "make-baseline-sysroot: Debian 11 ($suite) $arch build root in $root"
source "$repo/scripts/inputs.sh"
if from_source_archive "$repo"; then
    echo "make-baseline-sysroot: the source archive pins the root's packages ($lock) but does not hold them: this step needs the network, or a root made beforehand (TUVREN_BASELINE_SYSROOT_DIR)" >&2
fi
# Exactly the pinned versions, when a list is given; the packages named above otherwise.
includes=("${packages[@]}")
[ ${#pinned[@]} -gt 0 ] && includes=($(printf '%s\n' "${pinned[@]}" | awk '{ print $1 "=" $2 }'))
debian_root extract "$suite" "$arch" "$root" "${includes[@]}" -- --skip=cleanup/apt/cache
fetched=$(for deb in "$root"/var/cache/apt/archives/*.deb; do
              echo "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(sha256sum <"$deb" | cut -d' ' -f1)"
          done | LC_ALL=C sort)
if [ "$write_lock" = 1 ]; then
    mkdir -p "$(dirname "$lock")"
    { echo "# The Debian 11 ($suite) $arch build root of the release modules: package, version, SHA256 of the .deb."
      echo "# Written by scripts/make-baseline-sysroot.sh (TUVREN_WRITE_ROOT_LOCK=1) from: ${packages[*]}"
      echo "$fetched"; } >"$lock"
    echo "make-baseline-sysroot: pinned $(echo "$fetched" | wc -l) packages in $lock"
    stamp="layout 4, $suite $arch ${packages[*]}, pinned $(lock_sum)"
else
    difference=$(diff <(printf '%s\n' "${pinned[@]}") <(echo "$fetched") | grep -m1 '^[<>]' || true)
    if [ -n "$difference" ]; then
        rm -rf "$root"
        read -r _ name version _ <<<"$difference"
        if grep -q "^$name $version " <<<"$fetched" && grep -q "^$name $version " "$lock"; then
            die "the archive's $arch $name $version is not the pinned one: its .deb's SHA256 differs from $lock"
        fi
        case $difference in
            "<"*) die "the archive gave the $arch build root no $name $version, which $lock pins" ;;
            *)    die "the archive gave the $arch build root $name $version, which $lock does not pin" ;;
        esac
    fi
fi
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
