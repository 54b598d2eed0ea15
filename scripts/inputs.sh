# What the build fetches, kept as fetched: the set-up scripts put every download in a folder
# of third_party (juce-package, clap-package, font-package, mingw-package), where the release's
# source archive carries it with third_party/INPUTS.sha256, the sums of every file. In a tree
# unpacked from that archive, the set-up scripts take their inputs from there, check each one
# against its sum, and never fetch: a missing or changed input stops them, named.
# shellcheck shell=bash

# from_source_archive ROOT: whether ROOT is a tree unpacked from a source archive.
from_source_archive() { [ -f "$1/third_party/INPUTS.sha256" ]; }

# check_inputs ROOT FOLDER SCRIPT: in a source archive's tree, every input it lists under
# third_party/FOLDER is there and unchanged; otherwise SCRIPT (the caller's name) stops.
check_inputs() {
    local root=$1 folder=$2 script=$3 sum path listed=0
    while read -r sum path; do
        case $path in "third_party/$folder/"*) ;; *) continue ;; esac
        listed=1
        [ -f "$root/$path" ] || { echo "$script: the source archive lacks $path; nothing is fetched in its place" >&2; exit 1; }
        [ "$(sha256sum <"$root/$path" | cut -d' ' -f1)" = "$sum" ] \
            || { echo "$script: $path is not the source archive's (its SHA256 differs)" >&2; exit 1; }
    done <"$root/third_party/INPUTS.sha256"
    [ "$listed" = 1 ] || { echo "$script: the source archive holds nothing in third_party/$folder" >&2; exit 1; }
}
