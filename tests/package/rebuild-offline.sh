#!/usr/bin/env bash
# The release's source archive as a packager or a user owed the source takes it: unpacked into
# a fresh folder, it builds the Linux release modules for both processors and the Windows
# modules with the network cut off (unshare -n), byte for byte those in the release's archives.
# Only the Debian 11 build roots are made beforehand, with the network, from the archive's
# pinned lists (their packages are not in the archive); the machine's own packages are those
# the test command installed. Then: an archive with an input missing, or changed, stops the
# set-up at that input, named, and nothing is fetched in its place.
#
#   rebuild-offline.sh DIST_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

dist=${1:?usage: rebuild-offline.sh DIST_DIR}
version=$(cat "$build_dir/tuvren-version.txt")
work=$build_dir/offline
rm -rf "$work"
mkdir -p "$work"

tar -xzf "$dist/XR-Tuvren-$version-source.tar.gz" -C "$work"
tree=$work/XR-Tuvren-$version
[ -f "$tree/third_party/INPUTS.sha256" ] || die "the source archive has no third_party/INPUTS.sha256"
[ ! -d "$tree/.git" ] || die "the source archive holds a Git repository"

# The build roots, with the network, from the pinned lists in the archive.
# The inner builds take nothing from this run's settings: their own folders, and the time the
# archive records.
clean_env=(env -u TUVREN_BUILD_DIR -u TUVREN_BASELINE_SYSROOT_DIR -u TUVREN_WINDOWS_BUILD_DIR -u TUVREN_ARM64_BUILD_DIR
           -u SOURCE_DATE_EPOCH -u CCACHE_BASEDIR)
for processor in x86_64 aarch64; do
    (cd "$tree" && "${clean_env[@]}" bash scripts/make-baseline-sysroot.sh "$processor") >"$work/root-$processor.log" 2>&1 \
        || { tail -n 5 "$work/root-$processor.log" >&2; die "the $processor build root could not be made from the archive's pinned list"; }
done

# Everything else with no network at all: a fetch would fail, not fall back.
unshare -n true 2>/dev/null || die "unshare -n is not allowed here (the offline build needs root)"
(cd "$tree" && unshare -n -- "${clean_env[@]}" TUVREN_WINDOWS_SKIP_TESTS=1 \
     bash -c 'bash scripts/build-release.sh x86_64 aarch64 && bash scripts/build-windows.sh') >"$work/build.log" 2>&1 \
    || { tail -n 30 "$work/build.log" >&2; die "the source archive does not build offline (log: $work/build.log)"; }

# The modules, byte for byte those in the release's archives.
mkdir -p "$work/release"
for archive in "XR-Tuvren-$version-linux-x86_64.tar.gz" "XR-Tuvren-$version-linux-aarch64.tar.gz"; do
    tar -xzf "$dist/$archive" -C "$work/release"
done
unzip -q "$dist/XR-Tuvren-$version-windows-x64.zip" -d "$work/release"
compared=0
for pair in "x86_64:build-release-x86_64" "aarch64:build-release-aarch64"; do
    processor=${pair%%:*} built=$tree/${pair#*:}/project/Tuvren_artefacts/Release
    shipped=$work/release/XR-Tuvren-$version-linux-$processor
    for module in "VST3/XR Tuvren.vst3/Contents/$processor-linux/XR Tuvren.so:XR Tuvren.vst3/Contents/$processor-linux/XR Tuvren.so" \
                  "LV2/XR Tuvren.lv2/libXR Tuvren.so:XR Tuvren.lv2/libXR Tuvren.so" "CLAP/XR Tuvren.clap:XR Tuvren.clap"; do
        cmp -s "$built/${module%%:*}" "$shipped/${module#*:}" \
            || die "the $processor ${module#*:} built offline from the source archive is not the release's"
        compared=$((compared + 1))
    done
done
built=$tree/build-windows/project/Tuvren_artefacts/Release
shipped=$work/release/XR-Tuvren-$version-windows-x64
for module in "VST3/XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3:XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3" \
              "CLAP/XR Tuvren.clap:XR Tuvren.clap"; do
    cmp -s "$built/${module%%:*}" "$shipped/${module#*:}" \
        || die "the Windows ${module#*:} built offline from the source archive is not the release's"
    compared=$((compared + 1))
done
echo "built offline from the source archive: $compared modules, byte for byte the release's"

# A missing input and a changed one: the set-up stops there, names it, and fetches nothing.
# (The network is there: a script that fell back to fetching would succeed.)
damaged=$work/damaged
for case in "missing:third_party/juce-package/juce_8.0.6+ds.orig.tar.xz:fetch-juce.sh:lacks third_party/juce-package/juce_8.0.6+ds.orig.tar.xz" \
            "changed:third_party/font-package/expo-google-fonts-share-tech-mono-0.4.1.tgz:fetch-font.sh:font-package/expo-google-fonts-share-tech-mono-0.4.1.tgz is not the source archive's" \
            "missing:third_party/clap-package/dpf-source_1.6+ds-2_all.deb:fetch-clap.sh:lacks third_party/clap-package/dpf-source_1.6+ds-2_all.deb" \
            "changed:third_party/mingw-package/libpng1.6_1.6.39-2+deb12u5.dsc:fetch-mingw-deps.sh:libpng1.6_1.6.39-2+deb12u5.dsc is not the source archive's"; do
    IFS=: read -r how input script expected <<<"$case"
    rm -rf "$damaged"
    mkdir -p "$damaged"
    tar -xzf "$dist/XR-Tuvren-$version-source.tar.gz" -C "$damaged"
    copy=$damaged/XR-Tuvren-$version
    if [ "$how" = missing ]; then rm "$copy/$input"; else echo "changed" >>"$copy/$input"; fi
    if (cd "$copy" && "${clean_env[@]}" bash "scripts/$script") >"$work/damaged.log" 2>&1; then
        die "scripts/$script went on with $input $how"
    fi
    grep -qF "$expected" "$work/damaged.log" || die "scripts/$script did not name $input $how: $(cat "$work/damaged.log")"
done
rm -rf "$damaged"
echo "a source archive with an input missing or changed stops at it, named"
