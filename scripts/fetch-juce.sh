#!/usr/bin/env bash
# Fetches Debian's JUCE 8.0 source package (with its Debian patches applied) into
# third_party/juce, then applies the project's own patches from patches/juce, through a
# private apt configuration (scripts/debian-archive.sh).
#
# The downloaded package stays in third_party/juce-package, so that a change to the
# project's patches only unpacks it again, and so that the source archive carries it; in a
# tree unpacked from that archive, the package is taken from there (scripts/inputs.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/juce"
package="$root/third_party/juce-package"
work="$root/third_party/apt"
suite=${TUVREN_JUCE_SUITE:-trixie}
want=${TUVREN_JUCE_LINE:-8.0.}

patch_set=$(cat "$root"/patches/juce/*.patch | sha256sum | cut -d' ' -f1)

if [ -f "$dest/CMakeLists.txt" ] && [ -f "$dest/.tuvren-juce-version" ] \
   && [ "$(cat "$dest/.tuvren-juce-patches" 2>/dev/null)" = "$patch_set" ]; then
    exit 0
fi

for tool in dpkg-source patch; do
    command -v "$tool" >/dev/null || { echo "fetch-juce: '$tool' is missing (install dpkg-dev and patch)" >&2; exit 1; }
done

# Unpacks the kept package, applies the project's patches and puts the tree in place.
unpack() {
    local dsc version
    dsc=$(ls "$package"/juce_*.dsc)
    version=$(cat "$package/version")
    rm -rf "$dest.partial"
    # The .dsc's own signature cannot be checked without Debian's developer keyring; the
    # files were already verified by apt against the signed archive index.
    dpkg-source -x "$dsc" "$dest.partial" >"$package/unpack.log" 2>&1 \
        || { cat "$package/unpack.log" >&2; echo "fetch-juce: unpacking $dsc failed" >&2; exit 1; }
    # dpkg-source leaves links to the upstream tarball beside the tree it unpacks.
    rm -f "$root"/third_party/juce_*.orig.tar.*
    bash "$root/scripts/apply-juce-patches.sh" "$dest.partial"
    echo "$version" > "$dest.partial/.tuvren-juce-version"
    echo "$patch_set" > "$dest.partial/.tuvren-juce-patches"
    rm -rf "$dest"
    mv "$dest.partial" "$dest"
    echo "fetch-juce: JUCE $version unpacked into third_party/juce with the project's patches"
}

source "$root/scripts/inputs.sh"
if from_source_archive "$root"; then
    check_inputs "$root" juce-package fetch-juce
    unpack
    exit 0
fi
if [ -f "$package/version" ]; then
    unpack
    exit 0
fi

source "$root/scripts/debian-archive.sh"
archive_open "$work" "$suite"
version=$(archive_source_version juce "$want")
[ -n "$version" ] || { echo "fetch-juce: no JUCE $want* source package in $suite" >&2; exit 1; }

# apt checks every file against the hashes of the signed index before it keeps it.
(cd "$work/download" && apt_private apt-get source --download-only "juce=$version" >/dev/null)

rm -rf "$package"
mkdir -p "$package"
mv "$work"/download/juce_* "$package/"
echo "$version" > "$package/version"
archive_close
unpack
