# The release's signatures, when the maintainer gives keys (scripts/package.sh):
#
#   TUVREN_GPG_KEY=ID               SHA256SUMS.asc, an armoured detached signature of SHA256SUMS,
#                                   by that secret key of gpg's keyring (GNUPGHOME, as gpg has it)
#   TUVREN_SIGN_CERT=CERT.pem       an Authenticode signature on the Windows modules, on the
#   TUVREN_SIGN_KEY=KEY.pem         uninstaller inside the installer and on the installer, by
#                                   that code-signing certificate and its key (osslsigncode)
#   TUVREN_SIGN_TIMESTAMP_URL=URL   a timestamp for those signatures from that RFC 3161 server
#
# Without them nothing is signed, and nothing else changes. The Authenticode signatures carry
# the release commit's time as their signing time, so that the same key signs the same
# bytes; a timestamp from a server carries the time it was made.
# shellcheck shell=bash

signs_gpg() { [ -n "${TUVREN_GPG_KEY:-}" ]; }
signs_authenticode() { [ -n "${TUVREN_SIGN_CERT:-}${TUVREN_SIGN_KEY:-}" ]; }

# check_signing_keys: every key given can sign, or one line that names the one that cannot.
check_signing_keys() {
    if signs_gpg; then
        command -v gpg >/dev/null || die "TUVREN_GPG_KEY is given, but gpg is missing (apt-get install gnupg)"
        local log
        log=$(mktemp)
        if ! echo "trial" | gpg --batch --no-tty --local-user "$TUVREN_GPG_KEY" --armor --detach-sign >/dev/null 2>"$log"; then
            local reason
            reason=$(grep -m1 -E 'gpg: (skipped|signing failed|no default secret key|.*expired|.*revoked)' "$log" | sed 's/^gpg: //' || true)
            rm -f "$log"
            die "the GPG key '$TUVREN_GPG_KEY' cannot sign: ${reason:-no such secret key}"
        fi
        rm -f "$log"
    fi
    if signs_authenticode; then
        local cert=${TUVREN_SIGN_CERT:-} key=${TUVREN_SIGN_KEY:-}
        [ -n "$cert" ] && [ -n "$key" ] || die "TUVREN_SIGN_CERT and TUVREN_SIGN_KEY go together: both are needed to sign"
        command -v osslsigncode >/dev/null || die "a code-signing certificate is given, but osslsigncode is missing (apt-get install osslsigncode)"
        [ -f "$cert" ] || die "the code-signing certificate $cert does not exist"
        [ -f "$key" ] || die "the code-signing key $key does not exist"
        openssl x509 -in "$cert" -noout 2>/dev/null || die "$cert is not a certificate (PEM)"
        openssl x509 -in "$cert" -noout -checkend 0 >/dev/null 2>&1 \
            || die "the code-signing certificate $cert has expired ($(openssl x509 -in "$cert" -noout -enddate))"
        openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | grep -q "Code Signing" \
            || die "the certificate $cert is not for code signing (its extended key usage lacks Code Signing)"
        [ "$(openssl pkey -in "$key" -pubout 2>/dev/null)" = "$(openssl x509 -in "$cert" -noout -pubkey)" ] \
            || die "$key is not the key of the code-signing certificate $cert"
    fi
}

# authenticode_sign FILE: FILE signed in place (SHA-256, the release's time as the signing time).
authenticode_sign() {
    local file=$1 timestamp=()
    [ -n "${TUVREN_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$TUVREN_SIGN_TIMESTAMP_URL")
    osslsigncode sign -certs "$TUVREN_SIGN_CERT" -key "$TUVREN_SIGN_KEY" -h sha256 -n "XR Tuvren" \
        -time "${SOURCE_DATE_EPOCH:?}" "${timestamp[@]}" -in "$file" -out "$file.signed" >"$file.sign.log" 2>&1 \
        || { cat "$file.sign.log" >&2; rm -f "$file.signed" "$file.sign.log"; die "osslsigncode could not sign $file"; }
    mv "$file.signed" "$file"
    rm -f "$file.sign.log"
}
