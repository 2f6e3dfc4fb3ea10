#!/bin/bash
# The installer's Authenticode signature: osslsigncode accepts it against the signer's
# certificate; it covers the final bytes (one changed byte anywhere in the signed file and the
# check fails); and taking it off gives back exactly the unsigned build, which is how anyone
# compares a published installer with their own build.
#   signature.sh <ov_ni-setup.exe> <certificate (PEM) to check against, empty: the system's CAs>
set -uo pipefail
exe=$1 ca=${2:-}
unsigned=${exe%.exe}.unsigned.exe
[ -f "$unsigned" ] || { echo "SKIPPED: the installer is not signed in this build (OV_NI_SIGN_PKCS12 is empty)"; exit 77; }
command -v osslsigncode >/dev/null || { echo "FAIL: osslsigncode is missing"; exit 1; }
work=$(mktemp -d "$PWD/signature.XXXXXX") # in the working folder that ctest gives it
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
verify() { osslsigncode verify ${ca:+-CAfile "$ca"} -in "$1" >"$work/verify.txt" 2>&1; }

verify "$exe" || { cat "$work/verify.txt"; fail "osslsigncode verify rejects the signed installer"; }
grep -qi 'sha256' "$work/verify.txt" || fail "the signature's digest is not SHA-256: $(grep -i digest "$work/verify.txt")"

# One byte changed in the middle of the code, and one just before the signature.
size=$(stat -c %s "$unsigned")
for offset in $((size / 2)) $((size - 1)); do
    cp "$exe" "$work/changed.exe"
    byte=$(od -An -tu1 -j"$offset" -N1 "$work/changed.exe" | tr -d ' ')
    printf "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
    if verify "$work/changed.exe"; then fail "a changed byte at offset $offset still verifies"; fi
done

osslsigncode remove-signature -in "$exe" -out "$work/stripped.exe" >/dev/null 2>&1 || fail "remove-signature failed"
cmp -s "$work/stripped.exe" "$unsigned" || fail "without its signature the installer differs from the unsigned build"

[ "$failures" = 0 ] || exit 1
echo "signature verified, covers the final bytes, and comes off to the unsigned build"
