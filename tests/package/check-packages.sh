#!/usr/bin/env bash
# The release packages as users get them, from the builds the test command made and tested:
#
# - packaged twice from one build, the same bytes;
# - a dirty tree is refused unless asked, and a refused run leaves dist/ as it was;
# - the .deb unpacked into a scratch root (dpkg -x), its bundles loaded from there by the
#   project's own VST3, LV2 and CLAP hosts;
# - installed with dpkg into a scratch root and purged again, nothing left behind;
# - the archives hold the bundles, the licences and INSTALL.txt; the zip's Windows module is
#   the one the suite under Wine tested, and each .deb's modules are the ones built and
#   tested for its processor (package.sh compares them).
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

work=$build_dir/packages
rm -rf "$work"
mkdir -p "$work"

bash "$repo/scripts/package.sh" --allow-dirty --out "$work/first" >"$work/first.log" 2>&1 \
    || { tail -n 40 "$work/first.log" >&2; die "packaging failed (log: $work/first.log)"; }
bash "$repo/scripts/package.sh" --allow-dirty --out "$work/second" >"$work/second.log" 2>&1 \
    || { tail -n 40 "$work/second.log" >&2; die "packaging a second time failed (log: $work/second.log)"; }

diff <(cd "$work/first" && ls) <(cd "$work/second" && ls) >/dev/null || die "the two packagings made different files"
for file in "$work/first"/*; do
    cmp "$file" "$work/second/$(basename "$file")" || die "$(basename "$file") differs between two packagings of one build"
done
(cd "$work/first" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not match the packages"
version=$(cat "$build_dir/tuvren-version.txt")
for name in "xr-tuvren_${version}_amd64.deb" "XR-Tuvren-$version-linux-x86_64.tar.gz" "XR-Tuvren-$version-windows-x64.zip" \
            "XR-Tuvren-$version-windows-x64-installer.exe" \
            "xr-tuvren_${version}_arm64.deb" "XR-Tuvren-$version-linux-aarch64.tar.gz"; do
    [ -f "$work/first/$name" ] || die "no $name"
done
echo "packaged twice from one build: the same bytes ($(ls "$work/first" | tr '\n' ' '))"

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
