#!/usr/bin/env bash
# Fetches the CLAP 1.1.1 headers (MIT licensed) from Debian 12's binary package dpf-source,
# which ships them under /usr/share/dpf/distrho/src/clap, into third_party/clap/include/clap,
# through a private apt configuration (scripts/debian-archive.sh). apt checks the package
# against the signed archive index; nothing of it is committed. In a tree unpacked from the
# source archive, the package is taken from there (scripts/inputs.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/clap"
work="$root/third_party/apt-clap"
suite=${TUVREN_CLAP_SUITE:-bookworm}
version=${TUVREN_CLAP_PACKAGE_VERSION:-1.6+ds-2}

# The package as downloaded stays in third_party/clap-package, for the source archive.
package="$root/third_party/clap-package"

if [ -f "$dest/include/clap/entry.h" ] && [ "$(cat "$dest/package-version" 2>/dev/null)" = "$version" ] \
   && [ -f "$package/dpf-source_${version}_all.deb" ]; then
    exit 0
fi

source "$root/scripts/inputs.sh"
if from_source_archive "$root"; then
    check_inputs "$root" clap-package fetch-clap
elif [ ! -f "$package/dpf-source_${version}_all.deb" ]; then
    source "$root/scripts/debian-archive.sh"
    archive_open "$work" "$suite"
    (cd "$work/download" && apt_private apt-get download "dpf-source=$version" >/dev/null) \
        || { echo "fetch-clap: dpf-source $version is not in Debian's $suite archive" >&2; exit 1; }
    rm -rf "$package"
    mkdir -p "$package"
    mv "$work"/download/dpf-source_*.deb "$package/"
    archive_close
fi
deb=$(ls "$package"/dpf-source_*_all.deb)

rm -rf "$dest.partial" "$dest.unpacked"
mkdir -p "$dest.partial/include"
dpkg-deb -x "$deb" "$dest.unpacked"
headers="$dest.unpacked/usr/share/dpf/distrho/src/clap"
[ -f "$headers/entry.h" ] || { echo "fetch-clap: $(basename "$deb") holds no CLAP headers" >&2; exit 1; }
cp -r "$headers" "$dest.partial/include/clap"
dpkg-deb -f "$deb" Version > "$dest.partial/package-version"
rm -rf "$dest.unpacked"

rm -rf "$dest"
mv "$dest.partial" "$dest"
echo "fetch-clap: CLAP headers from dpf-source $(cat "$dest/package-version") in third_party/clap"
