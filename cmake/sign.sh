#!/bin/bash
# Signs the Windows installer in place with Authenticode (SHA-256) through osslsigncode; a build
# step of ov_ni-setup when OV_NI_SIGN_PKCS12 names the signing key and certificate.
#   sign.sh <PKCS#12 file> <installer.exe> <unsigned copy> <description> [RFC 3161 time-stamp server URL]
# The password comes from the environment of the build, never from its command line:
# OV_NI_SIGN_PASSWORD_FILE names a file that holds it, or OV_NI_SIGN_PASSWORD holds it. It
# reaches osslsigncode through a pipe. The unsigned file is kept as <unsigned copy>, to compare
# builds with: in a folder of its own, not beside the signed one, where it could be handed out.
set -euo pipefail
pkcs12=$1 exe=$2 unsigned=$3 description=$4 timestamp=${5:-}
fail() { echo "sign.sh: $*" >&2; exit 1; }

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
[ -f "$pkcs12" ] || fail "no PKCS#12 file at $pkcs12"
if [ -n "${OV_NI_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$OV_NI_SIGN_PASSWORD_FILE" ] || fail "cannot read the password file OV_NI_SIGN_PASSWORD_FILE=$OV_NI_SIGN_PASSWORD_FILE"
    password() { cat "$OV_NI_SIGN_PASSWORD_FILE"; }
elif [ -n "${OV_NI_SIGN_PASSWORD+set}" ]; then
    password() { printf '%s' "$OV_NI_SIGN_PASSWORD"; }
else
    fail "no password: set OV_NI_SIGN_PASSWORD_FILE (a file holding it) or OV_NI_SIGN_PASSWORD in the build's environment"
fi

signed=$exe.signing
mkdir -p "$(dirname "$unsigned")"
cp -f "$exe" "$unsigned"
rm -f "$signed"
options=(-pkcs12 "$pkcs12" -readpass /dev/stdin -h sha256 -n "$description")
[ -z "$timestamp" ] || options+=(-ts "$timestamp")
if ! password | osslsigncode sign "${options[@]}" -in "$unsigned" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "osslsigncode could not sign $exe (wrong password, or not a code-signing key?)"
fi
rm -f "$signed.log"
chmod --reference="$unsigned" "$signed"
mv -f "$signed" "$exe"
