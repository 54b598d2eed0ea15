#!/usr/bin/env bash
# Builds what is missing and writes the release packages into dist/:
#
#   xr-tuvren_VERSION_amd64.deb             the VST3 and LV2 bundles and the CLAP module under /usr/lib/vst3,
#                                           /usr/lib/lv2 and /usr/lib/clap
#   XR-Tuvren-VERSION-linux-x86_64.tar.gz   the same, the licences and INSTALL.txt
#   xr-tuvren_VERSION_arm64.deb             the same for Linux on 64-bit ARM
#   XR-Tuvren-VERSION-linux-aarch64.tar.gz
#   XR-Tuvren-VERSION-windows-x64-installer.exe   the same as an installer (packaging/windows/installer.nsi)
#   XR-Tuvren-VERSION-windows-x64.zip       the Windows VST3 bundle and CLAP module, the licences and INSTALL.txt
#   xr-tuvren-dbgsym_VERSION_ARCH.deb       the Linux modules' debug symbols under /usr/lib/debug, per processor
#   XR-Tuvren-VERSION-linux-PROCESSOR-debug.tar.gz, XR-Tuvren-VERSION-windows-x64-debug.zip
#                                           the same for those who install by hand, and for Windows
#   XR-Tuvren-VERSION-source.tar.gz         the Corresponding Source: the tree and every input the
#                                           build fetches, from which the modules build offline
#   XR-Tuvren-VERSION.cdx.json              the bill of materials (CycloneDX 1.5, scripts/make-sbom.py)
#   SHA256SUMS                              and, with TUVREN_GPG_KEY, SHA256SUMS.asc
#
#   bash scripts/package.sh [--allow-dirty] [--out DIR]
#
# With a code-signing certificate (TUVREN_SIGN_CERT, TUVREN_SIGN_KEY) the Windows modules, the
# uninstaller and the installer are signed (scripts/signing.sh).
#
# The Linux modules are the release builds (scripts/build-release.sh: glibc 2.31 and later,
# the C++ library inside), checked with scripts/check-module-needs.py before anything is
# packaged. The version is the CMake project's. A commit packaged twice gives the same bytes: every
# file carries the last commit's time (SOURCE_DATE_EPOCH), archive entries are sorted and
# owned by root. The packages are made in a temporary folder and moved into place only when
# every check passed; on any failure dist/ stays as it was.
set -euo pipefail
source "$(dirname "$0")/common.sh"

out=$repo/dist
allow_dirty=0

while [ $# -gt 0 ]; do
    case $1 in
        --allow-dirty) allow_dirty=1 ;;
        --out) out=${2:?--out needs a folder}; shift ;;
        *) die "usage: package.sh [--allow-dirty] [--out DIR]" ;;
    esac
    shift
done

if [ "$allow_dirty" != 1 ] && [ -n "$(git -C "$repo" status --porcelain)" ]; then
    die "the tree has uncommitted changes; commit them first (or pass --allow-dirty to package them anyway)"
fi

windows_dir=${TUVREN_WINDOWS_BUILD_DIR:-$repo/build-windows}
epoch=$SOURCE_DATE_EPOCH

# Keys that cannot sign stop the release before anything is built.
source "$repo/scripts/signing.sh"
check_signing_keys

#==============================================================================
# What goes in: the builds, made or brought up to date.
setup --packages
# The packages are checked with the suite's hosts, from this build.
build_config=(-DTUVREN_BUILD_TESTS=ON)
configure_and_build --target Tuvren_VST3 Tuvren_LV2 Tuvren_CLAP \
    || die "the Linux bundles could not be built"
bash "$repo/scripts/build-release.sh" x86_64 aarch64 || die "the Linux release modules could not be built"

# bring_up_to_date NAME DIR SCRIPT SKIP_TESTS_VARIABLE TARGET...: the cross-build its tests
# ran against, brought up to date (nothing is rebuilt when it is), so that the packages carry
# the modules that were tested; without one, the script builds the bundles alone.
bring_up_to_date() {
    local name=$1 dir=$2 script=$3 skip_tests=$4; shift 4
    if [ -f "$dir/build.ninja" ]; then
        cmake --build "$dir" --target "$@" >"$dir/package-build.log" 2>&1 \
            || die "the $name bundles could not be built (log: $dir/package-build.log)"
    else
        env "$skip_tests=1" bash "$script" || die "the $name bundles could not be built"
    fi
}

bring_up_to_date Windows "$windows_dir" "$repo/scripts/build-windows.sh" TUVREN_WINDOWS_SKIP_TESTS Tuvren_VST3 Tuvren_CLAP
# The Windows build's inputs, kept for the source archive (nothing is done when they are).
bash "$repo/scripts/fetch-mingw-deps.sh" || die "the Windows build's inputs could not be fetched"
[ -z "${JUCE_SOURCE_DIR:-}" ] || die "the source archive carries Debian's JUCE package: package without JUCE_SOURCE_DIR"

version=$(cat "$build_dir/tuvren-version.txt")
x86_64_dir=$(release_build_dir x86_64)
arm64_dir=$(release_build_dir aarch64)
vst3=$(bundle_in "$x86_64_dir" VST3)
lv2=$(bundle_in "$x86_64_dir" LV2)
windows_vst3=$(bundle_in "$windows_dir" VST3)
arm64_vst3=$(bundle_in "$arm64_dir" VST3)
arm64_lv2=$(bundle_in "$arm64_dir" LV2)
for bundle in "$vst3" "$lv2" "$windows_vst3" "$arm64_vst3" "$arm64_lv2"; do
    [ -d "$bundle" ] || die "there is no bundle at $bundle"
done
clap=$(bundle_in "$x86_64_dir" CLAP)
windows_clap=$(bundle_in "$windows_dir" CLAP)
arm64_clap=$(bundle_in "$arm64_dir" CLAP)
for module in "$clap" "$windows_clap" "$arm64_clap"; do
    [ -f "$module" ] || die "there is no CLAP module at $module"
done
python3 "$repo/scripts/check-module-needs.py" \
    "$vst3/Contents/x86_64-linux/XR Tuvren.so" "$lv2/libXR Tuvren.so" "$clap" \
    "$arm64_vst3/Contents/aarch64-linux/XR Tuvren.so" "$arm64_lv2/libXR Tuvren.so" "$arm64_clap" >/dev/null \
    || die "a Linux module asks for more than every distribution has (above)"

mkdir -p "$build_dir"
work=$(mktemp -d "${TUVREN_PACKAGE_WORK_DIR:-$build_dir}/package.XXXXXX")
on_exit 'rm -rf "$work"'
staged=$work/dist
mkdir -p "$staged"

# normalise DIR: the times and modes every package gives its files.
normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# kib PATH...: the size of the files alone, each rounded up to a KiB. Folders count for nothing:
# their sizes depend on the filesystem the packages are made on, not on what they hold.
kib() { find "$@" -type f -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib + 0 }'; }

# The modules' build IDs: an ELF note, or the CodeView record's signature of a Windows module.
elf_build_id() { readelf -n "$1" | sed -n 's/^ *Build ID: *//p'; }
pe_build_id() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*format RSDS signature \([0-9a-f]*\) .*/\1/p'; }

# debug_file_of MODULE BUILD_DIR ELF|PE: the module's debug symbols, as the build split them
# off (cmake/DebugSymbols.cmake), checked to be its own by build ID.
debug_file_of() {
    local module=$1 file id
    file="$2/debug-symbols/$(basename "$module").debug"
    [ -f "$file" ] || die "there are no debug symbols of $module at $file (the release builds keep them)"
    if [ "$3" = ELF ]; then id=$(elf_build_id "$module"); else id=$(pe_build_id "$module"); fi
    [ -n "$id" ] || die "$module has no build ID"
    if [ "$3" = ELF ]; then [ "$(elf_build_id "$file")" = "$id" ]; else [ "$(pe_build_id "$file")" = "$id" ]; fi \
        || die "$file is not the debug file of $module (its build ID differs)"
    echo "$file"
}

# debug_tree DIR BUILD_DIR MODULE...: the ELF modules' debug files under DIR/.build-id, named as
# debuggers look for them; echoes "ID MODULE-NAME" for each.
debug_tree() {
    local dir=$1 build=$2 module id file; shift 2
    for module in "$@"; do
        file=$(debug_file_of "$module" "$build" ELF) || exit 1
        id=$(elf_build_id "$module")
        mkdir -p "$dir/.build-id/${id:0:2}"
        cp "$file" "$dir/.build-id/${id:0:2}/${id:2}.debug"
        echo "$id XR Tuvren.${module#*/XR Tuvren.}"
    done
}

# install_texts DIR SYSTEM: the licences and what to do with the bundles.
install_texts() {
    cp "$repo/LICENSE" "$repo/THIRD-PARTY-NOTICES.txt" "$1/"
    sed "s/@VERSION@/$version/g" "$repo/packaging/INSTALL-$2.txt" >"$1/INSTALL.txt"
}

#==============================================================================
# The Debian packages, one per processor.
package=xr-tuvren

# make_deb ARCH VST3 LV2 CLAP MODULE_FOLDER: writes the package of the three formats for ARCH.
make_deb() {
    local arch=$1 vst3_bundle=$2 lv2_bundle=$3 clap_module=$4 module_folder=$5
    local deb_root=$work/deb-$arch deb depends installed_size
    mkdir -p "$deb_root/DEBIAN" "$deb_root/usr/lib/vst3" "$deb_root/usr/lib/lv2" "$deb_root/usr/lib/clap" \
             "$deb_root/usr/share/doc/$package"
    cp -R "$vst3_bundle" "$deb_root/usr/lib/vst3/"
    cp -R "$lv2_bundle" "$deb_root/usr/lib/lv2/"
    cp "$clap_module" "$deb_root/usr/lib/clap/"
    cp "$repo/THIRD-PARTY-NOTICES.txt" "$deb_root/usr/share/doc/$package/"
    # The desktop's sound through the effect, as an example to copy (README: PipeWire).
    mkdir -p "$deb_root/usr/share/doc/$package/examples"
    cp "$repo/packaging/pipewire/xr-tuvren-sink.conf" "$deb_root/usr/share/doc/$package/examples/"
    python3 "$repo/packaging/debian/make-copyright.py" "$repo" "$version" >"$deb_root/usr/share/doc/$package/copyright"
    sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(date -u -R -d "@$epoch")/" "$repo/packaging/debian/changelog" \
        | gzip -9n >"$deb_root/usr/share/doc/$package/changelog.gz"

    # Depends, as dpkg-shlibdeps finds them for the three modules, from the packages of the
    # Debian 11 build root they were built against (its symbols files give the oldest
    # versions that serve them), not from this machine's newer ones.
    rm -rf "$work/shlibdeps"
    mkdir -p "$work/shlibdeps/debian"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: %s\n' "$package" "$package" "$arch" >"$work/shlibdeps/debian/control"
    depends=$(cd "$work/shlibdeps" && DEB_HOST_ARCH=$arch DEB_HOST_MULTIARCH=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null) \
                  dpkg-shlibdeps -O --admindir="$(baseline_sysroot "${module_folder%-linux}")/var/lib/dpkg" \
                  "$deb_root/usr/lib/vst3/XR Tuvren.vst3/Contents/$module_folder/XR Tuvren.so" \
                  "$deb_root/usr/lib/lv2/XR Tuvren.lv2/libXR Tuvren.so" \
                  "$deb_root/usr/lib/clap/XR Tuvren.clap" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') \
        || { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed for $arch"; }
    [ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies for $arch"
    # Only packages of these names in Debian 11, 12 and 13 and in Ubuntu 22.04 and 24.04.
    local name
    for name in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//'); do
        case $name in
            libc6|libgcc-s1|libstdc++6|libfontconfig1|libfreetype6|zlib1g) ;;
            *) die "the $arch package would depend on $name, which not every supported release has under that name" ;;
        esac
    done

    normalise "$deb_root"
    installed_size=$(kib "$deb_root/usr")
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
        "$repo/packaging/debian/control" >"$deb_root/DEBIAN/control"
    (cd "$deb_root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    touch -d "@$epoch" "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"

    deb="$staged/${package}_${version}_$arch.deb"
    dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null || die "dpkg-deb failed for $arch"

    lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 \
        || { cat "$work/lintian.log" >&2; die "lintian finds fault with the $arch Debian package"; }

    # Unpacked once: its modules are the ones built (and tested) here, with the LV2 manifest.
    local unpacked=$work/unpacked-$arch
    dpkg-deb -x "$deb" "$unpacked"
    cmp -s "$unpacked/usr/lib/vst3/XR Tuvren.vst3/Contents/$module_folder/XR Tuvren.so" "$vst3_bundle/Contents/$module_folder/XR Tuvren.so" \
        || die "the $arch package's VST3 module is not the one built"
    cmp -s "$unpacked/usr/lib/lv2/XR Tuvren.lv2/libXR Tuvren.so" "$lv2_bundle/libXR Tuvren.so" \
        || die "the $arch package's LV2 module is not the one built"
    [ -f "$unpacked/usr/lib/lv2/XR Tuvren.lv2/manifest.ttl" ] || die "the $arch package lacks the LV2 bundle's manifest"
    cmp -s "$unpacked/usr/lib/clap/XR Tuvren.clap" "$clap_module" || die "the $arch package's CLAP module is not the one built"
}

make_deb amd64 "$vst3" "$lv2" "$clap" x86_64-linux
make_deb arm64 "$arm64_vst3" "$arm64_lv2" "$arm64_clap" aarch64-linux

# make_dbgsym ARCH BUILD_DIR MODULE...: the modules' debug symbols as Debian's debhelper packs
# them (PACKAGE-dbgsym, under /usr/lib/debug/.build-id), for gdb and debuginfod to find.
make_dbgsym() {
    local arch=$1 build=$2 deb_root ids; shift 2
    deb_root=$work/dbgsym-$arch
    mkdir -p "$deb_root/DEBIAN" "$deb_root/usr/lib/debug" "$deb_root/usr/share/doc"
    ids=$(debug_tree "$deb_root/usr/lib/debug" "$build" "$@" | cut -d' ' -f1 | tr '\n' ' ') || exit 1
    ln -s "$package" "$deb_root/usr/share/doc/$package-dbgsym"
    normalise "$deb_root"
    cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: $package-dbgsym
Source: $package
Version: $version
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: $(sed -n 's/^Maintainer: //p' "$repo/packaging/debian/control")
Installed-Size: $(kib "$deb_root/usr")
Depends: $package (= $version)
Section: debug
Priority: optional
Description: debug symbols for $package
Build-Ids: ${ids% }
CONTROL
    (cd "$deb_root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    touch -d "@$epoch" "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$staged/${package}-dbgsym_${version}_$arch.deb" >/dev/null \
        || die "dpkg-deb failed for the $arch debug symbols"
    lintian --fail-on error,warning --tag-display-limit 0 "$staged/${package}-dbgsym_${version}_$arch.deb" >"$work/lintian.log" 2>&1 \
        || { cat "$work/lintian.log" >&2; die "lintian finds fault with the $arch debug symbols' package"; }
}

make_dbgsym amd64 "$x86_64_dir" "$vst3/Contents/x86_64-linux/XR Tuvren.so" "$lv2/libXR Tuvren.so" "$clap"
make_dbgsym arm64 "$arm64_dir" "$arm64_vst3/Contents/aarch64-linux/XR Tuvren.so" "$arm64_lv2/libXR Tuvren.so" "$arm64_clap"

#==============================================================================
# The archives: one folder each, sorted entries, fixed times, owned by root.

# make_linux_archive FOLDER-PROCESSOR VST3 LV2 CLAP PROCESSOR-NAME
make_linux_archive() {
    local name="XR-Tuvren-$version-linux-$1"
    mkdir -p "$work/$name"
    cp -R "$2" "$3" "$4" "$work/$name/"
    install_texts "$work/$name" linux
    cp "$repo/packaging/pipewire/xr-tuvren-sink.conf" "$work/$name/"
    sed -i "s/@PROCESSOR@/$5/" "$work/$name/INSTALL.txt"
    normalise "$work/$name"
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$work" -cf - "$name" | gzip -9n >"$staged/$name.tar.gz"
}

make_linux_archive x86_64 "$vst3" "$lv2" "$clap" "x86-64"
make_linux_archive aarch64 "$arm64_vst3" "$arm64_lv2" "$arm64_clap" "arm64"

windows_name="XR-Tuvren-$version-windows-x64"
mkdir -p "$work/$windows_name"
cp -R "$windows_vst3" "$windows_clap" "$work/$windows_name/"
if signs_authenticode; then
    authenticode_sign "$work/$windows_name/XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3"
    authenticode_sign "$work/$windows_name/XR Tuvren.clap"
fi
install_texts "$work/$windows_name" windows
sed -i 's/$/\r/' "$work/$windows_name/INSTALL.txt"
normalise "$work/$windows_name"
(cd "$work" && find "$windows_name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$staged/$windows_name.zip") \
    || die "zip failed"

# The Windows installer (NSIS, a 64-bit program): the zip's modules and licences, with a
# readme for the folder it installs them from; its file lists are made from the same files.
installer_stage=$work/installer-stage
mkdir -p "$installer_stage"
cp -R "$work/$windows_name/XR Tuvren.vst3" "$work/$windows_name/XR Tuvren.clap" "$work/$windows_name/LICENSE" \
    "$work/$windows_name/THIRD-PARTY-NOTICES.txt" "$installer_stage/"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$repo/packaging/windows/README-installed.txt" >"$installer_stage/README.txt"
python3 "$repo/packaging/windows/make-installer-lists.py" "$installer_stage" "$work/installer-lists"
installer="$staged/XR-Tuvren-$version-windows-x64-installer.exe"
sed 's/$/\r/' "$repo/LICENSE" >"$work/LICENSE-page.txt"
signing=()
signs_authenticode && signing=(-DSIGN_UNINSTALLER="bash \"$repo/scripts/authenticode-sign.sh\"")
makensis -V2 -DVERSION="$version" -DLISTS="$work/installer-lists" -DOUTFILE="$installer" \
    -DLICENCE="$work/LICENSE-page.txt" "${signing[@]}" \
    -DSIZE_VST3_KB="$(kib "$installer_stage/XR Tuvren.vst3")" -DSIZE_CLAP_KB="$(kib "$installer_stage/XR Tuvren.clap")" \
    -DSIZE_LICENCES_KB="$(kib "$installer_stage/LICENSE" "$installer_stage/THIRD-PARTY-NOTICES.txt")" \
    "$repo/packaging/windows/installer.nsi" >"$work/makensis.log" 2>&1 \
    || { cat "$work/makensis.log" >&2; die "makensis could not make the Windows installer"; }
signs_authenticode && authenticode_sign "$installer"

#==============================================================================
# The debug symbols of every module, per platform, matched to the modules by build ID.

# modules_list ID NAME...: the lines of a debug archive's readme that say which file is whose.
modules_list() { printf 'Build IDs:\n\n'; while read -r id name; do printf '  %s  %s\n' "$id" "$name"; done; }

# make_linux_debug_archive PROCESSOR PROCESSOR-NAME BUILD_DIR MODULE...
make_linux_debug_archive() {
    local name="XR-Tuvren-$version-linux-$1-debug" processor=$2 build=$3 modules; shift 3
    mkdir -p "$work/$name"
    modules=$(debug_tree "$work/$name" "$build" "$@" | modules_list) || exit 1
    sed -e "s/@VERSION@/$version/g" -e "s/@PROCESSOR@/$processor/" "$repo/packaging/DEBUG-linux.txt" \
        | awk -v modules="$modules" '$0 == "@MODULES@" { print modules; next } { print }' >"$work/$name/DEBUG.txt"
    normalise "$work/$name"
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$work" -cf - "$name" | gzip -9n >"$staged/$name.tar.gz"
}

make_linux_debug_archive x86_64 x86-64 "$x86_64_dir" "$vst3/Contents/x86_64-linux/XR Tuvren.so" "$lv2/libXR Tuvren.so" "$clap"
make_linux_debug_archive aarch64 arm64 "$arm64_dir" "$arm64_vst3/Contents/aarch64-linux/XR Tuvren.so" "$arm64_lv2/libXR Tuvren.so" "$arm64_clap"

windows_debug_name="$windows_name-debug"
mkdir -p "$work/$windows_debug_name"
windows_modules=$(for module in "$windows_vst3/Contents/x86_64-win/XR Tuvren.vst3" "$windows_clap"; do
                      cp "$(debug_file_of "$module" "$windows_dir" PE)" "$work/$windows_debug_name/" || exit 1
                      echo "$(pe_build_id "$module") XR Tuvren.${module#*/XR Tuvren.}"
                  done | modules_list) || exit 1
sed -e "s/@VERSION@/$version/g" "$repo/packaging/DEBUG-windows.txt" \
    | awk -v modules="$windows_modules" '$0 == "@MODULES@" { print modules; next } { print }' \
    | sed 's/$/\r/' >"$work/$windows_debug_name/DEBUG.txt"
normalise "$work/$windows_debug_name"
(cd "$work" && find "$windows_debug_name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$staged/$windows_debug_name.zip") \
    || die "zip failed"

#==============================================================================
# The source archive: the tree (its tracked files as they are, which for a clean tree is the
# commit), every input the build fetched as it was fetched (scripts/inputs.sh), their sums,
# and the time the modules carry. The Debian 11 build roots are pinned in the tree
# (packaging/debian11-roots), not carried: their packages would make the archive several times
# larger.
source_name="XR-Tuvren-$version"
source_dir=$work/source/$source_name
mkdir -p "$source_dir/third_party"
(cd "$repo" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$source_dir"
for input in juce-package/juce_*.dsc juce-package/juce_*.tar.* juce-package/version clap-package/*.deb \
             font-package/*.tgz mingw-package/*; do
    for file in "$repo"/third_party/$input; do
        [ -f "$file" ] || die "the source archive's input third_party/$input is missing (run the set-up again)"
        mkdir -p "$source_dir/third_party/$(dirname "$input")"
        cp "$file" "$source_dir/third_party/$(dirname "$input")/"
    done
done
(cd "$source_dir" && find third_party -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$work/INPUTS.sha256"
mv "$work/INPUTS.sha256" "$source_dir/third_party/INPUTS.sha256"
echo "$epoch" >"$source_dir/third_party/SOURCE_DATE_EPOCH"
sed "s/@VERSION@/$version/g" "$repo/packaging/SOURCE.txt" >"$source_dir/SOURCE.txt"
# Modes as Git keeps them: executable or not.
find "$source_dir" -type d -exec chmod 0755 {} +
find "$source_dir" -type f -exec chmod 0644 {} +
(cd "$repo" && git ls-files -s) | awk '$1 == "100755" { sub(/^[^\t]*\t/, ""); print }' | while IFS= read -r file; do
    [ -f "$source_dir/$file" ] && chmod 0755 "$source_dir/$file"
done
find "$source_dir" -exec touch -h -d "@$epoch" {} +
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work/source" -cf - "$source_name" | gzip -9n >"$staged/$source_name-source.tar.gz"

#==============================================================================
# Checks of what was made, then the sums, then into place.
# unsigned ZIP-MEMBER: a module of the zip as built, its signature (if any) taken off again.
unsigned() {
    unzip -p "$staged/$windows_name.zip" "$windows_name/$1" >"$work/zipped-module"
    if signs_authenticode; then
        osslsigncode remove-signature -in "$work/zipped-module" -out "$work/zipped-module.unsigned" >/dev/null \
            || die "the zip's $1 carries no signature to take off"
        mv "$work/zipped-module.unsigned" "$work/zipped-module"
    fi
    echo "$work/zipped-module"
}
cmp -s "$(unsigned "XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3")" "$windows_vst3/Contents/x86_64-win/XR Tuvren.vst3" \
    || die "the zip's Windows module is not the one built and tested"
cmp -s "$(unsigned "XR Tuvren.clap")" "$windows_clap" || die "the zip's Windows CLAP module is not the one built and tested"

# The bill of materials: every file above, the modules in them and what they are made of.
python3 "$repo/scripts/make-sbom.py" --version "$version" --epoch "$epoch" --artefacts "$staged" \
    --module "linux/x86_64/vst3=$vst3/Contents/x86_64-linux/XR Tuvren.so" --module "linux/x86_64/lv2=$lv2/libXR Tuvren.so" \
    --module "linux/x86_64/clap=$clap" \
    --module "linux/aarch64/vst3=$arm64_vst3/Contents/aarch64-linux/XR Tuvren.so" --module "linux/aarch64/lv2=$arm64_lv2/libXR Tuvren.so" \
    --module "linux/aarch64/clap=$arm64_clap" \
    --module "windows/x86_64/vst3=$work/$windows_name/XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3" \
    --module "windows/x86_64/clap=$work/$windows_name/XR Tuvren.clap" \
    >"$work/sbom.json" || die "the bill of materials could not be made"
mv "$work/sbom.json" "$staged/XR-Tuvren-$version.cdx.json"

(cd "$staged" && sha256sum -- *.deb *.tar.gz *.zip *.exe *.cdx.json >SHA256SUMS)
if signs_gpg; then
    gpg --batch --no-tty --local-user "$TUVREN_GPG_KEY" --armor --detach-sign --output "$staged/SHA256SUMS.asc" "$staged/SHA256SUMS" \
        2>"$work/gpg.log" || { cat "$work/gpg.log" >&2; die "gpg could not sign SHA256SUMS"; }
fi

mkdir -p "$(dirname "$out")"
rm -rf "$out.old"
[ -e "$out" ] && mv "$out" "$out.old"
mv "$staged" "$out"
rm -rf "$out.old"

echo "package.sh: version $version in $out"
(cd "$out" && cat SHA256SUMS)
