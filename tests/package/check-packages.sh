#!/usr/bin/env bash
# The release packages as users get them, from the builds the test command made and tested:
#
# - packaged twice from one build, the second time on another filesystem (a tmpfs), the same
#   bytes;
# - a dirty tree is refused unless asked, and a refused run leaves dist/ as it was;
# - the .deb unpacked into a scratch root (dpkg -x), its bundles loaded from there by the
#   project's own VST3, LV2 and CLAP hosts;
# - installed with dpkg into a scratch root and purged again, nothing left behind;
# - the archives hold the bundles, the licences and INSTALL.txt; the zip's Windows module is
#   the one the suite under Wine tested, and each .deb's modules are the ones built and
#   tested for its processor (package.sh compares them);
# - the debug symbols of every module, in the debug archives and the -dbgsym packages, found
#   by its build ID and naming its exported symbols at their addresses, with source lines.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

work=$build_dir/packages
# A run that was stopped may have left its tmpfs mounted.
umount "$work/other-filesystem" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"

bash "$repo/scripts/package.sh" --allow-dirty --out "$work/first" >"$work/first.log" 2>&1 \
    || { tail -n 40 "$work/first.log" >&2; die "packaging failed (log: $work/first.log)"; }
# The second time on a filesystem of another kind, where folders have other sizes.
other=$work/other-filesystem
mkdir -p "$other"
if [ "$(stat -f -c %T "$build_dir")" != tmpfs ] && mount -t tmpfs -o size=4g tmpfs "$other" 2>/dev/null; then
    on_exit 'umount "$other" 2>/dev/null || true'
elif [ "$(stat -f -c %T /var/tmp)" != "$(stat -f -c %T "$build_dir")" ]; then
    other=$(mktemp -d /var/tmp/tuvren-package.XXXXXX)
    on_exit 'rm -rf "$other"'
else
    die "no filesystem of another kind than the build tree's to package on (mounting a tmpfs needs root)"
fi
TUVREN_PACKAGE_WORK_DIR=$other bash "$repo/scripts/package.sh" --allow-dirty --out "$work/second" >"$work/second.log" 2>&1 \
    || { tail -n 40 "$work/second.log" >&2; die "packaging a second time failed (log: $work/second.log)"; }

diff <(cd "$work/first" && ls) <(cd "$work/second" && ls) >/dev/null || die "the two packagings made different files"
for file in "$work/first"/*; do
    cmp "$file" "$work/second/$(basename "$file")" || die "$(basename "$file") differs between two packagings of one build"
done
(cd "$work/first" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not match the packages"
version=$(cat "$build_dir/tuvren-version.txt")
for name in "xr-tuvren_${version}_amd64.deb" "XR-Tuvren-$version-linux-x86_64.tar.gz" "XR-Tuvren-$version-windows-x64.zip" \
            "XR-Tuvren-$version-windows-x64-installer.exe" \
            "xr-tuvren_${version}_arm64.deb" "XR-Tuvren-$version-linux-aarch64.tar.gz" \
            "xr-tuvren-dbgsym_${version}_amd64.deb" "xr-tuvren-dbgsym_${version}_arm64.deb" \
            "XR-Tuvren-$version-linux-x86_64-debug.tar.gz" "XR-Tuvren-$version-linux-aarch64-debug.tar.gz" \
            "XR-Tuvren-$version-windows-x64-debug.zip" "XR-Tuvren-$version-source.tar.gz" "XR-Tuvren-$version.cdx.json"; do
    [ -f "$work/first/$name" ] || die "no $name"
done
echo "packaged twice from one build, on $(stat -f -c %T "$build_dir") and $(stat -f -c %T "$other"): the same bytes ($(ls "$work/first" | tr '\n' ' '))"

# The notices the packages carry are those the components' list makes (the list the bill of
# materials is made from too).
python3 "$repo/scripts/make-third-party-notices.py" "$work/notices.txt"
cmp -s "$work/notices.txt" "$repo/THIRD-PARTY-NOTICES.txt" \
    || die "THIRD-PARTY-NOTICES.txt is not what packaging/components.json makes (run scripts/make-third-party-notices.py)"

# A tree with a change that is not committed is refused, and the output stays as it was.
marker="$repo/.package-check-uncommitted"
touch "$marker"
if bash "$repo/scripts/package.sh" --out "$work/first" >"$work/dirty.log" 2>&1; then
    rm -f "$marker"
    die "package.sh packaged a tree with uncommitted changes"
fi
rm -f "$marker"
grep -q "uncommitted changes" "$work/dirty.log" || die "package.sh failed on a dirty tree without saying why: $(cat "$work/dirty.log")"
(cd "$work/first" && sha256sum --quiet -c SHA256SUMS) || die "a refused packaging changed its output folder"

# The archives' contents.
for processor in x86_64 aarch64; do
    tar -tzf "$work/first/XR-Tuvren-$version-linux-$processor.tar.gz" >"$work/tar.list"
    for entry in "XR Tuvren.vst3/Contents/$processor-linux/XR Tuvren.so" "XR Tuvren.lv2/libXR Tuvren.so" "XR Tuvren.lv2/manifest.ttl" \
                 "XR Tuvren.clap" \
                 LICENSE THIRD-PARTY-NOTICES.txt INSTALL.txt xr-tuvren-sink.conf; do
        grep -qxF "XR-Tuvren-$version-linux-$processor/$entry" "$work/tar.list" || die "the Linux $processor archive lacks $entry"
    done
done
unzip -Z1 "$work/first/XR-Tuvren-$version-windows-x64.zip" >"$work/zip.list"
for entry in "XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3" "XR Tuvren.vst3/Contents/Resources/moduleinfo.json" "XR Tuvren.clap" \
             LICENSE THIRD-PARTY-NOTICES.txt INSTALL.txt; do
    grep -qxF "XR-Tuvren-$version-windows-x64/$entry" "$work/zip.list" || die "the Windows archive lacks $entry"
done

# The debug symbols, as whoever reads a crash report finds them: by the module's build ID,
# with the module's exported symbols at their addresses (nm), and the line of one of them.
debug=$work/debug
mkdir -p "$debug"
elf_id() { readelf -n "$1" | sed -n 's/^ *Build ID: *//p'; }
# check_elf_symbols MODULE DEBUG_FILE [FUNCTION]
check_elf_symbols() {
    local module=$1 file=$2 symbol address symbols
    [ -f "$file" ] || die "there are no debug symbols for $module (no $file)"
    [ "$(elf_id "$file")" = "$(elf_id "$module")" ] || die "$file is not the debug file of $module"
    symbols=$(nm "$file")
    while read -r address _ symbol; do
        grep -qE "^$address [A-Za-z] $symbol\$" <<<"$symbols" \
            || die "the debug symbols of $module do not have $symbol at $address"
    done < <(nm -D --defined-only "$module" | grep -E ' (GetPluginFactory|lv2_descriptor|lv2ui_descriptor|clap_entry)$')
    if [ -n "${3:-}" ]; then
        address=$(nm -D --defined-only "$module" | awk -v name="$3" '$3 == name { print $1 }')
        [[ $(addr2line -e "$file" "0x$address") =~ \.cpp:[0-9]+ ]] || die "the debug symbols of $module give no source line for $3"
    fi
}
for processor in x86_64 aarch64; do
    case $processor in x86_64) arch=amd64 ;; aarch64) arch=arm64 ;; esac
    tar -xzf "$work/first/XR-Tuvren-$version-linux-$processor.tar.gz" -C "$debug"
    tar -xzf "$work/first/XR-Tuvren-$version-linux-$processor-debug.tar.gz" -C "$debug"
    dpkg -x "$work/first/xr-tuvren-dbgsym_${version}_$arch.deb" "$debug/dbgsym-$arch"
    modules=$debug/XR-Tuvren-$version-linux-$processor
    for entry in "XR Tuvren.vst3/Contents/$processor-linux/XR Tuvren.so:GetPluginFactory" "XR Tuvren.lv2/libXR Tuvren.so:lv2_descriptor" \
                 "XR Tuvren.clap:"; do
        module=$modules/${entry%:*}
        id=$(elf_id "$module")
        [ -n "$id" ] || die "$module has no build ID"
        check_elf_symbols "$module" "$debug/XR-Tuvren-$version-linux-$processor-debug/.build-id/${id:0:2}/${id:2}.debug" "${entry##*:}"
        cmp -s "$debug/XR-Tuvren-$version-linux-$processor-debug/.build-id/${id:0:2}/${id:2}.debug" \
               "$debug/dbgsym-$arch/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" \
            || die "the $arch -dbgsym package does not hold the debug symbols of $module"
    done
done
# Windows: the CodeView record's signature, and the exports at the image base plus their RVA.
unzip -q "$work/first/XR-Tuvren-$version-windows-x64.zip" -d "$debug"
unzip -q "$work/first/XR-Tuvren-$version-windows-x64-debug.zip" -d "$debug"
pe_id() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*format RSDS signature \([0-9a-f]*\) .*/\1/p'; }
for module in "XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3" "XR Tuvren.clap"; do
    file="$debug/XR-Tuvren-$version-windows-x64-debug/$(basename "$module").debug"
    module="$debug/XR-Tuvren-$version-windows-x64/$module"
    [ -n "$(pe_id "$module")" ] && [ "$(pe_id "$file")" = "$(pe_id "$module")" ] || die "$file is not the debug file of $module"
    base=$(x86_64-w64-mingw32-objdump -p "$module" | awk '$1 == "ImageBase" { print $2 }')
    # Each export's RVA and name, joined on the index both tables give it.
    exports=$(x86_64-w64-mingw32-objdump -p "$module" | awk '
        /^Export Address Table -- Ordinal Base/ { table = "rva"; next }
        /^\[Ordinal\/Name Pointer\] Table/ { table = "name"; next }
        /^$/ { table = "" }
        table != "" && match($0, /\[ *[0-9]+\]/) {
            index_ = substr($0, RSTART + 1, RLENGTH - 2) + 0
            if (table == "rva") rva[index_] = $(NF - 2); else name[index_] = $NF
        }
        END { for (i in name) print rva[i], name[i] }')
    [ -n "$exports" ] || die "$module exports nothing"
    symbols=$(x86_64-w64-mingw32-nm "$file")
    while read -r rva name; do
        address=$(printf '%x' $((0x$base + 0x$rva)))
        grep -qE "^0*$address [A-Za-z] $name\$" <<<"$symbols" \
            || die "the debug symbols of $module do not have $name at $address"
        if [ "$name" = GetPluginFactory ]; then
            [[ $(x86_64-w64-mingw32-addr2line -e "$file" "0x$address") =~ \.cpp:[0-9]+ ]] \
                || die "the debug symbols of $module give no source line for $name"
        fi
    done <<<"$exports"
done
echo "the debug symbols of every module found by build ID, with its exports at their addresses"

# The .deb unpacked, its bundles played by our hosts from there.
root=$work/unpacked
dpkg -x "$work/first/xr-tuvren_${version}_amd64.deb" "$root"
for path in "usr/lib/vst3/XR Tuvren.vst3" "usr/lib/lv2/XR Tuvren.lv2" "usr/lib/clap/XR Tuvren.clap" usr/share/doc/xr-tuvren/copyright \
            usr/share/doc/xr-tuvren/THIRD-PARTY-NOTICES.txt usr/share/doc/xr-tuvren/examples/xr-tuvren-sink.conf; do
    [ -e "$root/$path" ] || die "the Debian package has no /$path"
done
ensure_display
TUVREN_BUNDLE="$root/usr/lib/vst3/XR Tuvren.vst3" "$build_dir/tests/vst3sdk/TuvrenRawHostTests" --gtest_brief=1 \
    --gtest_filter='RawHostBlocks.*:RawHostParameters.QueueValuesFromTheHost:RawHostState.DamagedAndHostileStates' \
    || die "the VST3 bundle of the Debian package fails the raw host's tests"
# Through JUCE's VST3 hosting too: the render tool plays the same as with the built bundle.
render=$build_dir/tools/tuvren-render/tuvren-render
"$render" --plugin "$root/usr/lib/vst3/XR Tuvren.vst3" --tone E --amount -6 -o "$work/from-package.wav" --force >/dev/null \
    && "$render" --plugin "$(built_bundle)" --tone E --amount -6 -o "$work/from-build.wav" --force >/dev/null \
    && cmp -s "$work/from-package.wav" "$work/from-build.wav" \
    || die "the VST3 bundle of the Debian package does not render through JUCE's hosting as the built one does"
TUVREN_LV2_BUNDLE="$root/usr/lib/lv2/XR Tuvren.lv2" "$build_dir/tests/lilvhost/TuvrenLv2HostTests" --gtest_brief=1 \
    --gtest_filter='Lv2Audio.*:Lv2State.*:Lv2Parameters.*' \
    || die "the LV2 bundle of the Debian package fails the LV2 host's tests"
TUVREN_CLAP="$root/usr/lib/clap/XR Tuvren.clap" "$build_dir/tests/claphost/TuvrenClapHostTests" --gtest_brief=1 \
    --gtest_filter='ClapModule.*:ClapAudio.*:ClapState.*' \
    || die "the CLAP module of the Debian package fails the CLAP host's tests"

# Installed into a scratch root with dpkg and purged: nothing of it stays.
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
before=$(cd "$target" && find . | LC_ALL=C sort)
dpkg_root() { dpkg --root="$target" --force-not-root --force-script-chrootless --force-depends --log=/dev/null "$@"; }
dpkg_root -i "$work/first/xr-tuvren_${version}_amd64.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; die "dpkg -i failed"; }
[ -f "$target/usr/lib/lv2/XR Tuvren.lv2/libXR Tuvren.so" ] || die "dpkg -i installed no LV2 bundle"
dpkg_root --purge xr-tuvren >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; die "dpkg --purge failed"; }
# dpkg keeps its own records (status backups, the database's lock files); the package's files must be gone.
after=$(cd "$target" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort)
expected=$(echo "$before" | grep -v -E '^\./var/lib/dpkg(/|$)')
[ "$after" = "$expected" ] || die "dpkg --purge left files behind: $(diff <(echo "$expected") <(echo "$after") | grep '^>' | head)"
echo "installed into a scratch root and purged: nothing left"
