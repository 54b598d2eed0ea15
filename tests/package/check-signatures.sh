#!/usr/bin/env bash
# The release signed with keys made here for the test (a throwaway GPG key, a self-signed
# code-signing certificate): SHA256SUMS.asc verifies with gpg, the Windows modules in the zip
# and the installer verify with osslsigncode, signing changes nothing but what it signs (each
# Windows module is the unsigned one plus its signature, and every other file is the unsigned
# release's byte for byte), and the signed release's SHA256SUMS, bill of materials and checks
# hold. Then keys that cannot sign (missing, expired, of the wrong purpose, not the
# certificate's) stop package.sh at once with one line that names them, and leave its output
# as it was. The installer test installs and uninstalls the signed installer (test.sh).
#
#   check-signatures.sh UNSIGNED_DIST   writes the signed release to build/packages/signed
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

unsigned=${1:?usage: check-signatures.sh UNSIGNED_DIST}
work=$build_dir/packages/signing
signed=$build_dir/packages/signed
rm -rf "$work" "$signed"
mkdir -p "$work"
version=$(cat "$build_dir/tuvren-version.txt")

# The keys.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg_quiet() { gpg --batch --no-tty --passphrase '' "$@" >>"$work/gpg.log" 2>&1; }
gpg_quiet --quick-generate-key "XR Tuvren release test <release@studioquarn.invalid>" rsa3072 sign 2d
gpg_quiet --faked-system-time 20200101T000000 --quick-generate-key "XR Tuvren expired <expired@studioquarn.invalid>" rsa2048 sign 1d
certificate() { # NAME DAYS USAGE [KEY]: a self-signed certificate NAME.pem for its key (NAME.key, or KEY)
    local key=${4:-$work/$1.key}
    [ -f "$key" ] || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$key" 2>/dev/null
    printf 'extendedKeyUsage=%s\nkeyUsage=digitalSignature\n' "$3" >"$work/$1.ext"
    openssl req -new -key "$key" -subj "/CN=XR Tuvren test ($1)" -out "$work/$1.csr" 2>/dev/null
    openssl x509 -req -in "$work/$1.csr" -signkey "$key" -days "$2" -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}
certificate good 2 codeSigning
certificate expired 0 codeSigning
certificate server 2 serverAuth
certificate other-key 2 codeSigning
sleep 1  # the expired certificate's last second passes

# The release, signed.
sign_env=(TUVREN_GPG_KEY=release@studioquarn.invalid TUVREN_SIGN_CERT="$work/good.pem" TUVREN_SIGN_KEY="$work/good.key")
env "${sign_env[@]}" bash "$repo/scripts/package.sh" --allow-dirty --out "$signed" >"$work/package.log" 2>&1 \
    || { tail -n 30 "$work/package.log" >&2; die "packaging with keys failed (log: $work/package.log)"; }
gpg --batch --verify "$signed/SHA256SUMS.asc" "$signed/SHA256SUMS" >"$work/verify.log" 2>&1 \
    && grep -q 'Good signature from "XR Tuvren release test' "$work/verify.log" \
    || die "SHA256SUMS.asc does not verify: $(cat "$work/verify.log")"
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) || die "the signed release's SHA256SUMS does not match it"

mkdir -p "$work/zip" "$work/unsigned-zip"
unzip -q "$signed/XR-Tuvren-$version-windows-x64.zip" -d "$work/zip"
unzip -q "$unsigned/XR-Tuvren-$version-windows-x64.zip" -d "$work/unsigned-zip"
for module in "XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3" "XR Tuvren.clap"; do
    file=$work/zip/XR-Tuvren-$version-windows-x64/$module
    osslsigncode verify -CAfile "$work/good.pem" -in "$file" >"$work/verify.log" 2>&1 \
        || die "the signed zip's $module does not verify: $(tail -n 5 "$work/verify.log")"
    rm -f "$work/stripped"
    osslsigncode remove-signature -in "$file" -out "$work/stripped" >/dev/null 2>&1 \
        && cmp -s "$work/stripped" "$work/unsigned-zip/XR-Tuvren-$version-windows-x64/$module" \
        || die "the signed $module is not the unsigned one with a signature added"
done
osslsigncode verify -CAfile "$work/good.pem" -in "$signed/XR-Tuvren-$version-windows-x64-installer.exe" >"$work/verify.log" 2>&1 \
    || die "the signed installer does not verify: $(tail -n 5 "$work/verify.log")"
for file in "$unsigned"/*; do
    name=$(basename "$file")
    case $name in
        *windows-x64.zip|*installer.exe|*.cdx.json|SHA256SUMS) ;;
        *) cmp -s "$file" "$signed/$name" || die "signing changed $name, which holds nothing it signs" ;;
    esac
done
[ ! -e "$unsigned/SHA256SUMS.asc" ] || die "the release made without keys has a signature"
python3 "$repo/tests/package/check_sbom.py" --dist "$signed" --work "$build_dir/packages/sbom-schema" \
    || die "the signed release's bill of materials does not hold"
echo "signed: SHA256SUMS.asc, the Windows modules and the installer verify; nothing else changed"

# Keys that cannot sign: one line naming each, before anything is built, and the output left.
before=$(cd "$signed" && sha256sum -- *)
for case in "TUVREN_GPG_KEY=nobody@studioquarn.invalid|the GPG key 'nobody@studioquarn.invalid' cannot sign: skipped" \
            "TUVREN_GPG_KEY=expired@studioquarn.invalid|Unusable secret key" \
            "TUVREN_SIGN_CERT=$work/missing.pem TUVREN_SIGN_KEY=$work/good.key|$work/missing.pem does not exist" \
            "TUVREN_SIGN_CERT=$work/expired.pem TUVREN_SIGN_KEY=$work/expired.key|$work/expired.pem has expired" \
            "TUVREN_SIGN_CERT=$work/server.pem TUVREN_SIGN_KEY=$work/server.key|$work/server.pem is not for code signing" \
            "TUVREN_SIGN_CERT=$work/good.pem TUVREN_SIGN_KEY=$work/other-key.key|$work/other-key.key is not the key of" \
            "TUVREN_SIGN_CERT=$work/good.pem|TUVREN_SIGN_CERT and TUVREN_SIGN_KEY go together"; do
    settings=${case%%|*} expected=${case#*|}
    read -r -a variables <<<"$settings"
    if env "${variables[@]}" bash "$repo/scripts/package.sh" --allow-dirty --out "$signed" >"$work/bad.log" 2>&1; then
        die "package.sh signed with $settings"
    fi
    [ "$(wc -l <"$work/bad.log")" -eq 1 ] && grep -qF "$expected" "$work/bad.log" \
        || die "package.sh with $settings did not stop with one line saying '$expected': $(cat "$work/bad.log")"
    [ "$(cd "$signed" && sha256sum -- *)" = "$before" ] || die "package.sh with $settings changed its output"
done
echo "keys that cannot sign stop the release at once, named, with nothing written"
