#!/bin/bash
# Makes a throw-away code-signing identity for one test run, in a new private folder:
#   make_test_signer.sh <folder>
# leaves <folder>/signer.p12 (key and certificate), <folder>/password (its random password) and
# <folder>/signer.pem (the certificate, to check signatures against). The private key exists only
# inside the PKCS#12 file.
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
chmod 700 "$folder"
cd "$folder"
umask 077
openssl rand -hex 24 >password
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=ov_ni test signer (throw-away)" \
    -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=critical,codeSigning" -keyout key.pem -out signer.pem 2>/dev/null ||
    { echo "make_test_signer.sh: openssl could not make the certificate" >&2; exit 1; }
openssl pkcs12 -export -inkey key.pem -in signer.pem -out signer.p12 -passout file:password ||
    { echo "make_test_signer.sh: openssl could not write signer.p12" >&2; exit 1; }
rm -f key.pem
