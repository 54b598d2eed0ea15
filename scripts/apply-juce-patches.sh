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

for p in "$root"/patches/juce/*.patch; do
    case "$(basename "$p")" in
        *-debian-package-*) [ -f "$tree/debian/patches/series" ] || continue ;;
    esac
    if patch -d "$tree" -p1 -R --dry-run --batch -s -f <"$p" >/dev/null 2>&1; then
        continue
    fi
    patch -d "$tree" -p1 --forward --batch -s <"$p" >/dev/null \
        || { echo "apply-juce-patches: $(basename "$p") does not apply to $tree" >&2; exit 1; }
done
