#!/usr/bin/env bash
# Fetches Debian's JUCE 8.0 source package (with its Debian patches applied) into
# third_party/juce, then applies the project's own patches from patches/juce. It uses a
# private apt configuration so the machine's own apt setup is neither read for packages
# nor changed: only the archive address is borrowed from the configured sources.
#
# The downloaded package stays in third_party/juce-package, so that a change to the
# project's patches only unpacks it again.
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

if [ -f "$package/version" ]; then
    unpack
    exit 0
fi

for tool in apt-get apt-cache dpkg-source; do
    command -v "$tool" >/dev/null || { echo "fetch-juce: '$tool' is missing (install apt and dpkg-dev)" >&2; exit 1; }
done

# The archive address the machine already uses for Debian's main suite.
archive_uri() {
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null \
        | awk '$2 !~ /security/ { print $1; exit }'
}
uri=$(archive_uri || true)
if [ -z "$uri" ]; then
    uri=$(grep -rhoE '^(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]+' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null \
        | grep -v security | grep -oE '[a-z]+://[^[:space:]]+' | head -n 1 || true)
fi
[ -n "$uri" ] || { echo "fetch-juce: no Debian archive address found in the machine's apt sources" >&2; exit 1; }

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { echo "fetch-juce: $keyring is missing (install debian-archive-keyring)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/state/lists/partial" \
         "$work/cache/archives/partial" "$work/download"
echo "deb-src [signed-by=$keyring] ${uri%/} $suite main" > "$work/etc/sources.list"

apt_private() {
    local tool=$1; shift
    "$tool" -q \
        -o Dir::Etc::SourceList="$work/etc/sources.list" \
        -o Dir::Etc::SourceParts="$work/etc/sources.list.d" \
        -o Dir::Etc::PreferencesParts="$work/etc/preferences.d" \
        -o Dir::State="$work/state" \
        -o Dir::State::Status=/var/lib/dpkg/status \
        -o Dir::Cache="$work/cache" \
        -o APT::Sandbox::User=root \
        -o Debug::NoLocking=1 \
        "$@"
}

apt_private apt-get update >/dev/null
version=$(apt_private apt-cache showsrc juce 2>/dev/null | awk '/^Version:/ { print $2 }' | grep -F "$want" | sort -V | tail -n 1 || true)
[ -n "$version" ] || { echo "fetch-juce: no JUCE $want* source package in $suite" >&2; exit 1; }

# apt checks every file against the hashes of the signed index before it keeps it.
(cd "$work/download" && apt_private apt-get source --download-only "juce=$version" >/dev/null)

rm -rf "$package"
mkdir -p "$package"
mv "$work"/download/juce_* "$package/"
echo "$version" > "$package/version"
rm -rf "$work"
unpack
