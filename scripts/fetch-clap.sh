#!/usr/bin/env bash
# Fetches the CLAP 1.1.1 headers (MIT licensed) from Debian 12's binary package dpf-source,
# which ships them under /usr/share/dpf/distrho/src/clap, into third_party/clap/include/clap,
# through a private apt configuration (scripts/debian-archive.sh). apt checks the package
# against the signed archive index; nothing of it is committed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/clap"
work="$root/third_party/apt-clap"
suite=${TUVREN_CLAP_SUITE:-bookworm}
version=${TUVREN_CLAP_PACKAGE_VERSION:-1.6+ds-2}

if [ -f "$dest/include/clap/entry.h" ] && [ "$(cat "$dest/package-version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi

source "$root/scripts/debian-archive.sh"
archive_open "$work" "$suite"
(cd "$work/download" && apt_private apt-get download "dpf-source=$version" >/dev/null) \
    || { echo "fetch-clap: dpf-source $version is not in Debian's $suite archive" >&2; exit 1; }

rm -rf "$dest.partial"
mkdir -p "$dest.partial/include" "$work/unpacked"
dpkg-deb -x "$work"/download/dpf-source_*.deb "$work/unpacked"
headers="$work/unpacked/usr/share/dpf/distrho/src/clap"
[ -f "$headers/entry.h" ] || { echo "fetch-clap: dpf-source $version holds no CLAP headers" >&2; exit 1; }
cp -r "$headers" "$dest.partial/include/clap"
echo "$version" > "$dest.partial/package-version"
archive_close

rm -rf "$dest"
mv "$dest.partial" "$dest"
echo "fetch-clap: CLAP headers from dpf-source $version in third_party/clap"
