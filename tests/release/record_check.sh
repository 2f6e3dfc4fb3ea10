#!/bin/bash
# The installer's record (scripts/record.sh): the build writes the same record as the script,
# with the product's SHA-256 and size, the installer's and the driver setup's SHA-256; a Windows
# installer's record names its signer's subject as Windows shows it (most specific first, ", "
# between, values quoted as .NET quotes them), the certificate that signed it and not a CA's in the
# signature; an unsigned or Linux installer's record has no signer.
#   record_check.sh <installer> <product file> <driver setup file> <version> <folder of its own>
set -uo pipefail
installer=$1 product=$2 driver=$3 version=$4 folder=$5
record_sh=$(cd "$(dirname "$0")/../../scripts" && pwd)/record.sh
mkdir -p "$folder"
work=$(mktemp -d "$folder/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sha() { sha256sum <"$1" | cut -d' ' -f1; }
field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], "(none)"))' "$1" "$2"; }

# expect_record <record> <installer> <signer, or "(none)">: every field as the files have it.
expect_record() {
    local record=$1 of=$2 signer=$3 name expected
    declare -A want=([product]=ov_ni [version]=$version [sha256]=$(sha "$product") [size]=$(stat -c %s "$product")
        [installer_sha256]=$(sha "$of") [driver_sha256]=$(sha "$driver") [signer]=$signer)
    for name in "${!want[@]}"; do
        expected=${want[$name]}
        [ "$(field "$record" "$name")" = "$expected" ] || fail "$record: $name is '$(field "$record" "$name")', expected '$expected'"
    done
    [ "$(wc -l <"$record")" = 1 ] || fail "$record is not one line"
}

# The build's record is the script's.
bash "$record_sh" "$installer" "$product" "$driver" "$version" "$work/record.json" || fail "record.sh failed"
cmp -s "$work/record.json" "$installer.product.json" ||
    fail "the build's record differs from record.sh's: $(cat "$installer.product.json") / $(cat "$work/record.json")"
# A build that signs keeps its unsigned installer in unsigned/, away from the signed one.
unsigned=$(dirname "$installer")/unsigned/$(basename "$installer")
if [ "${installer%.exe}" = "$installer" ]; then
    expect_record "$work/record.json" "$installer" "(none)"
    [ "$failures" = 0 ] || exit 1
    echo "the Linux installer's record: the build's is record.sh's, with the driver setup's SHA-256 and no signer"
    exit 0
fi

if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
    echo "SKIPPED: osslsigncode and openssl are needed to sign test installers"
    exit 77
fi
[ -f "$unsigned" ] || unsigned=$installer
if bash "$record_sh" --signer "$unsigned" >/dev/null 2>&1; then
    fail "$unsigned is taken as signed"
fi

# make_identity <name> <subject> [<issuer name>]: a key and certificate for code signing in $work,
# self-signed, or issued by the identity named.
make_identity() {
    local name=$1 subject=$2 issuer=${3:-}
    local extensions=(-addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature"
        -addext "extendedKeyUsage=critical,codeSigning")
    if [ -z "$issuer" ]; then
        openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -utf8 -subj "$subject" "${extensions[@]}" \
            -keyout "$work/$name.key" -out "$work/$name.pem" 2>/dev/null
    else
        openssl req -new -newkey rsa:2048 -nodes -utf8 -subj "$subject" -keyout "$work/$name.key" -out "$work/$name.csr" 2>/dev/null &&
            openssl x509 -req -in "$work/$name.csr" -CA "$work/$issuer.pem" -CAkey "$work/$issuer.key" -days 2 -sha256 \
                -extfile <(printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,codeSigning\n') \
                -out "$work/$name.pem" 2>/dev/null
    fi || fail "openssl could not make the identity $name"
}
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/C=GB/O=Example Lab Software Ltd/CN=ov_ni test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null || fail "openssl could not make the CA"

# <identity>|<subject as openssl takes it>|<issuer, empty: self-signed>|<the subject as Windows shows it>
identities=(
    "plain|/C=DE/O=Example/CN=ov_ni test signer (throw-away)||CN=ov_ni test signer (throw-away), O=Example, C=DE"
    "quoted|/C=DE/ST=Bavaria/L=München/O=Example, Inc./OU=Tools \"QA\"/CN=ov_ni test signer||CN=ov_ni test signer, OU=\"Tools \"\"QA\"\"\", O=\"Example, Inc.\", L=München, S=Bavaria, C=DE"
    "spaces|/C=US/O=a\\+b=c; d/CN= leading space/emailAddress=signer@example.org||E=signer@example.org, CN=\" leading space\", O=\"a+b=c; d\", C=US"
    "ev|/jurisdictionC=GB/businessCategory=Private Organization/serialNumber=01234567/C=GB/O=Example Lab Software Ltd/CN=Example Lab Software Ltd||CN=Example Lab Software Ltd, O=Example Lab Software Ltd, C=GB, SERIALNUMBER=01234567, OID.2.5.4.15=Private Organization, OID.1.3.6.1.4.1.311.60.2.1.3=GB"
    "issued|/C=GB/O=Example Lab Software Ltd/CN=ov_ni leaf signer|ca|CN=ov_ni leaf signer, O=Example Lab Software Ltd, C=GB"
)
for identity in "${identities[@]}"; do
    IFS='|' read -r name subject issuer expected <<<"$identity"
    make_identity "$name" "$subject" "$issuer"
    certificates=$work/$name.pem
    # An issued certificate travels in the signature with its CA's, which must not be taken for the signer's.
    [ -z "$issuer" ] || { cat "$work/$name.pem" "$work/$issuer.pem" >"$work/$name-chain.pem"; certificates=$work/$name-chain.pem; }
    osslsigncode sign -certs "$certificates" -key "$work/$name.key" -h sha256 -in "$unsigned" -out "$work/$name.exe" \
        >"$work/sign.log" 2>&1 || { fail "$name: osslsigncode could not sign: $(cat "$work/sign.log")"; continue; }
    [ -z "$issuer" ] || [ "$(osslsigncode extract-signature -in "$work/$name.exe" -out "$work/$name.p7" >/dev/null 2>&1 &&
        openssl pkcs7 -inform DER -in "$work/$name.p7" -print_certs | grep -c '^subject=')" = 2 ] ||
        fail "$name: the signature does not carry both certificates"
    bash "$record_sh" "$work/$name.exe" "$product" "$driver" "$version" "$work/$name.json" || fail "$name: record.sh failed"
    expect_record "$work/$name.json" "$work/$name.exe" "$expected"
    [ "$(bash "$record_sh" --signer "$work/$name.pem")" = "$expected" ] ||
        fail "$name: record.sh --signer of the certificate says '$(bash "$record_sh" --signer "$work/$name.pem")'"
done

# The build's own installer: signed when the build signs (its unsigned twin in unsigned/), and then
# by the certificate that openssl finds in its signature.
bash "$record_sh" "$unsigned" "$product" "$driver" "$version" "$work/unsigned.json" || fail "record.sh failed on $unsigned"
expect_record "$work/unsigned.json" "$unsigned" "(none)"
if [ "$unsigned" != "$installer" ]; then
    osslsigncode extract-signature -in "$installer" -out "$work/build.p7" >/dev/null 2>&1 || fail "no signature in $installer"
    build_signer=$(openssl pkcs7 -inform DER -in "$work/build.p7" -print_certs | sed -n 's/^subject=//p' | sed 's/ = /=/g')
    # openssl lists the least specific first, with ", " between, for a subject without quoting.
    windows_form=$(tr ',' '\n' <<<"$build_signer" | sed 's/^ *//' | tac | paste -sd ',' | sed 's/,/, /g')
    expect_record "$work/record.json" "$installer" "$windows_form"
fi

[ "$failures" = 0 ] || exit 1
echo "records: the build's is record.sh's; signers in the Windows form for ${#identities[@]} subjects, the signer's certificate and not its CA's; unsigned: no signer"
