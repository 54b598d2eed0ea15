# A private apt set-up for fetching packages from Debian's archive into the project's own
# folders: the machine's apt configuration is neither read for packages nor changed; only
# the archive address is borrowed from its configured sources. apt checks every file it
# fetches against the hashes of the signed archive index.
# shellcheck shell=bash

# archive_open WORK SUITE: prepares WORK (emptied) for apt_private, with the binary and
# source indices of SUITE's main component.
archive_open() {
    archive_work=$1
    local suite=$2 uri keyring=/usr/share/keyrings/debian-archive-keyring.gpg

    local tool
    for tool in apt-get apt-cache dpkg-source dpkg-deb; do
        command -v "$tool" >/dev/null || { echo "$(basename "$0"): '$tool' is missing (install apt and dpkg-dev)" >&2; exit 1; }
    done
    [ -f "$keyring" ] || { echo "$(basename "$0"): $keyring is missing (install debian-archive-keyring)" >&2; exit 1; }

    uri=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null \
        | awk '$2 !~ /security/ { print $1; exit }' || true)
    if [ -z "$uri" ]; then
        uri=$(grep -rhoE '^(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]+' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null \
            | grep -v security | grep -oE '[a-z]+://[^[:space:]]+' | head -n 1 || true)
    fi
    [ -n "$uri" ] || { echo "$(basename "$0"): no Debian archive address found in the machine's apt sources" >&2; exit 1; }

    rm -rf "$archive_work"
    mkdir -p "$archive_work/etc/sources.list.d" "$archive_work/etc/preferences.d" "$archive_work/state/lists/partial" \
             "$archive_work/cache/archives/partial" "$archive_work/download"
    {
        echo "deb [signed-by=$keyring] ${uri%/} $suite main"
        echo "deb-src [signed-by=$keyring] ${uri%/} $suite main"
    } > "$archive_work/etc/sources.list"
    apt_private apt-get update >/dev/null
}

apt_private() {
    local tool=$1; shift
    "$tool" -q \
        -o Dir::Etc::SourceList="$archive_work/etc/sources.list" \
        -o Dir::Etc::SourceParts="$archive_work/etc/sources.list.d" \
        -o Dir::Etc::PreferencesParts="$archive_work/etc/preferences.d" \
        -o Dir::State="$archive_work/state" \
        -o Dir::State::Status=/var/lib/dpkg/status \
        -o Dir::Cache="$archive_work/cache" \
        -o APT::Sandbox::User=root \
        -o Debug::NoLocking=1 \
        "$@"
}

# archive_source_version PACKAGE [VERSION-PREFIX]: the newest source version in the suite.
archive_source_version() {
    apt_private apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' \
        | grep -F "${2:-}" | sort -V | tail -n 1 || true
}

archive_close() {
    rm -rf "$archive_work"
}
