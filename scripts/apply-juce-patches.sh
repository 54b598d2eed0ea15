#!/usr/bin/env bash
# Applies the project's patches (patches/juce/*.patch, in name order) to a JUCE source tree.
# Safe to run twice: a patch that is already applied is skipped. Patches named
# *-debian-package-* mend what Debian's source package changed, and apply only to a tree
# unpacked from it (one with debian/patches).
#
#   scripts/apply-juce-patches.sh /path/to/JUCE
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:?usage: apply-juce-patches.sh JUCE_SOURCE_DIR}
[ -f "$tree/modules/juce_core/juce_core.h" ] || { echo "apply-juce-patches: '$tree' is not a JUCE source tree" >&2; exit 1; }
command -v patch >/dev/null || { echo "apply-juce-patches: 'patch' is missing (apt-get install patch)" >&2; exit 1; }

patches=()
for p in "$root"/patches/juce/*.patch; do
    case "$(basename "$p")" in
        *-debian-package-*) [ -f "$tree/debian/patches/series" ] || continue ;;
    esac
    patches+=("$p")
done

# Later patches change lines that earlier ones wrote, so one patch alone need not apply in
# reverse to a patched tree. The tree has them all when, from the last to the first, they
# all apply in reverse to a copy of the files they touch.
all_applied() {
    local scratch p target i result=0
    scratch=$(mktemp -d)
    for p in "${patches[@]}"; do
        while read -r target; do
            [ -f "$tree/$target" ] || continue
            mkdir -p "$scratch/$(dirname "$target")"
            cp "$tree/$target" "$scratch/$target"
        done < <(sed -n 's#^+++ b/\([^\t\r]*\).*#\1#p' "$p")
    done
    for ((i = ${#patches[@]} - 1; i >= 0; i--)); do
        patch -d "$scratch" -p1 -R --batch -s -f <"${patches[$i]}" >/dev/null 2>&1 || { result=1; break; }
    done
    rm -rf "$scratch"
    return $result
}
all_applied && exit 0

for p in "${patches[@]}"; do
    if patch -d "$tree" -p1 -R --dry-run --batch -s -f <"$p" >/dev/null 2>&1; then
        continue
    fi
    patch -d "$tree" -p1 --forward --batch -s <"$p" >/dev/null \
        || { echo "apply-juce-patches: $(basename "$p") does not apply to $tree" >&2; exit 1; }
done
