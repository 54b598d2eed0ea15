#!/usr/bin/env bash
# Fetches the editor's typeface, Share Tech Mono Regular (SIL Open Font License 1.1), from
# the npm package that ships it, checks it, and puts it where the build embeds it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
font="$root/resources/ShareTechMono-Regular.ttf"
licence="$root/resources/ShareTechMono-OFL.txt"
package="@expo-google-fonts/share-tech-mono@0.4.1"
expected_sha256=911a85f56c44e8a712458513e6972a3e296ee9a84e70754462d03de3f3609c2b

# The package as fetched stays in third_party/font-package, for the source archive.
kept="$root/third_party/font-package/expo-google-fonts-share-tech-mono-0.4.1.tgz"

if [ -f "$font" ] && [ -f "$licence" ] && [ -f "$kept" ] && echo "$expected_sha256  $font" | sha256sum -c --status; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/scripts/inputs.sh"
if from_source_archive "$root"; then
    check_inputs "$root" font-package fetch-font
elif [ ! -f "$kept" ]; then
    command -v npm >/dev/null || { echo "fetch-font: npm is missing (apt-get install npm)" >&2; exit 1; }
    # npm's own reason, when it fails, is the line a user needs: say it, not only that it failed.
    if ! (cd "$work" && npm pack --loglevel=error "$package" >/dev/null 2>"$work/npm.log"); then
        reason=$( { grep -m1 -E 'reason:|npm (ERR!|error) 40[0-9]' "$work/npm.log" || grep -m1 -E 'npm (ERR!|error) ' "$work/npm.log"; } \
                  | sed -E 's/^npm (ERR!|error) *//' || true)
        [ -n "$reason" ] || reason=$(grep -v '^[[:space:]]*$' "$work/npm.log" | tail -n 1 || true)
        echo "fetch-font: npm could not fetch $package: ${reason:-npm said nothing}" >&2
        exit 1
    fi
    mkdir -p "$(dirname "$kept")"
    mv "$work"/*.tgz "$kept"
fi
tar -xzf "$kept" -C "$work"

ttf="$work/package/400Regular/ShareTechMono_400Regular.ttf"
echo "$expected_sha256  $ttf" | sha256sum -c --status \
    || { echo "fetch-font: $package holds a different font file than expected" >&2; exit 1; }

mkdir -p "$root/resources"
cp "$ttf" "$font"
cp "$work/package/LICENSE_FONT" "$licence"
