# Roots of other Debian releases, made with mmdebstrap from the archive the machine's apt
# sources name, such as a build root: headers and libraries to compile against, nothing
# installed. mmdebstrap has a time limit, and a failure ends in one line that names what is
# missing.
# shellcheck shell=bash

# debian_archive_uri: the archive address of the machine's own apt sources.
debian_archive_uri() {
    local uri
    uri=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null \
        | awk '$2 !~ /security/ { print $1; exit }' || true)
    [ -n "$uri" ] || die "no Debian archive address found in the machine's apt sources"
    echo "${uri%/}"
}

require_mmdebstrap() {
    command -v mmdebstrap >/dev/null && return 0
    [ "$(id -u)" -eq 0 ] || die "mmdebstrap is missing (apt-get install mmdebstrap)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null 2>&1 \
        || die "mmdebstrap is missing and apt-get cannot install it"
}

# debian_root VARIANT SUITE ARCH DIR PACKAGE... [-- MMDEBSTRAP-OPTION...]: a fresh root in
# DIR (its log beside it, in DIR.log). VARIANT is mmdebstrap's: extract for a build root,
# minbase for a system.
debian_root() {
    local variant=$1 suite=$2 arch=$3 dir=$4; shift 4
    local names=() options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do names+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    options=("$@")
    set -- "${names[@]}"
    local packages log=$dir.log status=0 missing
    packages=$(IFS=,; echo "$*")
    require_mmdebstrap
    local uri
    uri=$(debian_archive_uri) || exit 1
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    timeout --kill-after=30 "${TUVREN_ROOT_TIME_LIMIT:-300}" \
        mmdebstrap --variant="$variant" --architectures="$arch" --include="$packages" "${options[@]}" \
            "$suite" "$dir" "deb $uri $suite main" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    rm -rf "$dir"
    [ "$status" -ge 124 ] && die "making the $suite $arch root timed out after ${TUVREN_ROOT_TIME_LIMIT:-300} s (log: $log)"
    missing=$(grep -m1 -oE "(Unable to locate package|has no installation candidate|Failed to fetch|Could not resolve|Could not connect|Temporary failure resolving)[^']*'?[^' ]*'?" "$log" || true)
    die "making the $suite $arch root failed: ${missing:-$(grep -m1 -E '^(E|W):' "$log" || tail -n 1 "$log")} (log: $log)"
}

# relative_links DIR: absolute symbolic links inside a root, pointed within it instead, so
# that a compiler reading the root from outside follows them into the root, not the machine.
relative_links() {
    local root=$1 link target
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -snf "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
    done < <(find "$root" -path "$root/dev" -prune -o -type l -lname '/*' -print0)
}

# package_database ROOT: a dpkg database in an extracted root (which has none), made from the
# packages mmdebstrap kept in its cache: their status, file lists, shlibs and symbols, as if
# installed. dpkg-shlibdeps --admindir then computes dependencies on that release's packages.
package_database() {
    local root=$1 db=$1/var/lib/dpkg deb control name arch
    control=$(mktemp -d)
    : >"$db/status"
    echo 1 >"$db/info/format"
    for deb in "$root"/var/cache/apt/archives/*.deb; do
        name=$(dpkg-deb -f "$deb" Package)
        arch=$(dpkg-deb -f "$deb" Architecture)
        # Multi-Arch: same packages are known by their architecture too.
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name="$name:$arch"
        { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } \
            | sed '/^Description:/,$ { /^Description:/!{/^ /d} }' >>"$db/status"
        rm -rf "${control:?}"/*
        dpkg-deb -e "$deb" "$control"
        for file in shlibs symbols; do
            [ -f "$control/$file" ] && cp "$control/$file" "$db/info/$name.$file"
        done
        dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/ -> .*/, ""); sub(/^\./, ""); sub(/\/$/, ""); print ($0 == "" ? "/." : $0) }' \
            >"$db/info/$name.list"
    done
    rm -rf "$control" "$root"/var/cache/apt/archives/*.deb
}
