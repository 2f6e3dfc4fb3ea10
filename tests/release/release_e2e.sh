#!/bin/bash
# The release command end to end, from a clone of the checkout's last commit (a release refuses
# changes not committed), with real programs as payloads: Wine's notepad.exe as the Windows product
# and its hostname.exe as the driver setup (the installer runs it: it ends by itself), hostname and
# a driver setup that waits for a person as the Linux ones; a throw-away signer and a time-stamp authority on 127.0.0.1.
#   1. refusals before any build: changes not committed, a v* tag of another version, a half pair
#      of payloads, a Windows release with no signing;
#   2. release A: both platforms, signed with a key file and time-stamped, checked against the
#      signer's and the authority's certificates: the folder and what it holds;
#   3. the installer signed by hand (as with a token): one built from a changed byte is refused
#      after the build, with nothing written;
#   4. release B: payload copies of other names, folders and dates, the hand-signed installer
#      taken with --signed: the same Linux installer bytes as A's, and the Windows installer's
#      record rewritten for the hand-signed file;
#   5. the version bumped in a copy of the checkout: the version test passes with no other edit.
#   release_e2e.sh <folder of the test's own> <Windows toolkit prefix>
set -uo pipefail
root=$1 toolkit=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
case_name=release
# wait_for and fail (which counts $failures).
. "$source_dir/tests/e2e/helpers.sh"
skip() { echo "SKIPPED: $*"; exit 77; }
wine_programs=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
for tool in osslsigncode openssl wine xvfb-run xdotool git; do
    command -v $tool >/dev/null || skip "$tool is missing"
done
[ -f $wine_programs/notepad.exe ] && [ -f $wine_programs/hostname.exe ] || skip "Wine's notepad.exe and hostname.exe are missing"
[ "$(id -u)" = 0 ] || skip "the release's Linux check needs root for its private mount namespace"

rm -rf "$root"
mkdir -p "$root/t" "$root/a" "$root/b/other folder"
# Every temporary folder of the release (its builds, the Wine prefix) goes below the test's own.
export TMPDIR=$root/t
cd "$root" || exit 1
git clone -q "$source_dir" src || { echo "git clone of $source_dir failed"; exit 1; }

# The signer, and an RFC 3161 authority whose certificate may only time-stamp.
bash "$source_dir/tests/release/make_test_signer.sh" "$root/signer" || exit 1
mkdir tsa && (
    cd tsa || exit 1
    echo 01 >serial
    openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=ov_ni test time-stamp authority" \
        -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=critical,timeStamping" -keyout tsa.key -out tsa.pem 2>/dev/null
    printf '%s\n' '[ tsa ]' 'default_tsa = tsa_config' '[ tsa_config ]' 'serial = ./serial' \
        'signer_cert = ./tsa.pem' 'certs = ./tsa.pem' 'signer_key = ./tsa.key' 'signer_digest = sha256' \
        'default_policy = 1.2.3.4.1' 'digests = sha256, sha384, sha512' 'ess_cert_id_alg = sha256' >tsa.cnf
) || { echo "the time-stamp authority's certificate could not be made"; exit 1; }
python3 "$source_dir/tests/release/time_stamp_authority.py" "$root/tsa" "$root/tsa/port" 2>"$root/tsa/log" &
authority=$!
trap 'kill $authority 2>/dev/null' EXIT
wait_for test -s "$root/tsa/port" || { cat "$root/tsa/log"; echo "the time-stamp authority did not start"; exit 1; }
tsa_url=http://127.0.0.1:$(cat "$root/tsa/port")
cat "$root/signer/signer.pem" "$root/tsa/tsa.pem" >"$root/trusted.pem"

# Release A's payloads: copies dated 2001.
cp $wine_programs/notepad.exe a/product.exe && cp $wine_programs/hostname.exe a/driver.exe
# The Linux driver setup waits for a person, as a vendor's does: the release's check ends it.
cp /usr/bin/hostname a/product && printf '#!/bin/sh\n# waits for a person\nwhile :; do sleep 1; done\n' >a/driver &&
    chmod +x a/driver
touch -d 2001-01-01 a/*
version=$(sed -n 's/^project(ov_ni_installer VERSION \([0-9.]*\) .*/\1/p' src/CMakeLists.txt)
[ -n "$version" ] || { echo "no version in the project() line"; exit 1; }
windows_payloads=(--windows-product "$root/a/product.exe" --windows-driver "$root/a/driver.exe")
linux_payloads=(--linux-product "$root/a/product" --linux-driver "$root/a/driver")
key=(--pkcs12 "$root/signer/signer.p12" --password-file "$root/signer/password")

# release <name> <options>: runs the clone's release.sh into out-<name>; $status, out-<name>.log.
release() {
    local name=$1
    shift
    echo "-- release $name"
    local started=$SECONDS
    bash src/scripts/release.sh --out "$root/out-$name" "$@" >"out-$name.log" 2>&1
    status=$?
    echo "   exit code $status after $((SECONDS - started)) s"
}
expect_refused() { # <name> <step> <text>
    [ "$status" != 0 ] || fail "release $1 was not refused"
    grep -qF "$2" "out-$1.log" || { tail -n 20 "out-$1.log"; fail "release $1 does not name the step '$2'"; }
    grep -qF "$3" "out-$1.log" || { tail -n 20 "out-$1.log"; fail "release $1 does not say '$3'"; }
    [ -z "$(ls -A "out-$1" 2>/dev/null)" ] || fail "release $1 left $(ls -A "out-$1")"
}

# 1. Refusals that need no build: a table of name | change to the clone | options | step | text.
refusals=(
    "dirty|echo changed >>src/README.md|windows+key|the checkout|changes not committed"
    "tag|git -C src tag v0.0-other|windows+key|the version and the tag|tagged v0.0-other"
    "half|:|half|the command line|go together"
    "unsigned|:|windows|the command line|a Windows release is signed"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name change payloads step text <<<"$row"
    eval "$change"
    case $payloads in
    windows+key) release "$name" "${windows_payloads[@]}" "${key[@]}" ;;
    windows) release "$name" "${windows_payloads[@]}" ;;
    half) release "$name" --linux-product "$root/a/product" ;;
    esac
    expect_refused "$name" "$step" "$text"
    git -C src checkout -q -- . && git -C src tag -d v0.0-other >/dev/null 2>&1
done

# 2. Release A, tagged with its own version.
git -C src tag "v$version"
release a "${windows_payloads[@]}" "${linux_payloads[@]}" "${key[@]}" --ca "$root/trusted.pem" --timestamp-url "$tsa_url"
folder=out-a/ov_ni-$version
if [ "$status" != 0 ]; then
    tail -n 40 out-a.log
    fail "release A failed"
else
    grep -E '^== ' out-a.log | sed 's/^/   /'
    expected="SHA256SUMS ov_ni-setup ov_ni-setup.cdx.json ov_ni-setup.exe ov_ni-setup.exe.cdx.json ov_ni-setup.exe.product.json ov_ni-setup.product.json release-note.md"
    [ "$(ls "$folder" | paste -sd' ')" = "$expected" ] || fail "release A holds: $(ls -A "$folder")"
    (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
    [ "$(ls -A out-a)" = "ov_ni-$version" ] || fail "out-a holds more than the release: $(ls -A out-a)"
    osslsigncode verify -CAfile trusted.pem -TSA-CAfile trusted.pem -in "$folder/ov_ni-setup.exe" >verify-a.txt 2>&1 &&
        grep -q 'Timestamp Server Signature verification: ok' verify-a.txt ||
        fail "the released installer's signature or time stamp does not verify: $(grep -i 'verification' verify-a.txt)"
    for record in ov_ni-setup.exe:product.exe ov_ni-setup:product; do
        grep -q "\"sha256\": \"$(sha256sum <"a/${record#*:}" | cut -d' ' -f1)\"" "$folder/${record%%:*}.product.json" &&
            grep -q "\"installer_sha256\": \"$(sha256sum <"$folder/${record%%:*}" | cut -d' ' -f1)\"" "$folder/${record%%:*}.product.json" &&
            grep -q "\"version\": \"$version\"" "$folder/${record%%:*}.product.json" ||
            fail "${record%%:*}.product.json does not describe the product and the installer: $(cat "$folder/${record%%:*}.product.json")"
    done
    for line in "commit: $(git -C src rev-parse HEAD)" "$(sha256sum <a/product.exe | cut -d' ' -f1)" \
        "$(sha256sum <a/driver | cut -d' ' -f1)" "signer: CN=ov_ni test signer" "SOURCE_DATE_EPOCH=$(git -C src log -1 --format=%ct)"; do
        grep -qF "$line" "$folder/release-note.md" || fail "the release note lacks '$line'"
    done
    grep -q 'time stamp: none' "$folder/release-note.md" && fail "the release note says there is no time stamp"
    [ "$(grep -cF "window: the window is titled \"ov_ni $version Software Installer\"" out-a.log)" = 2 ] ||
        fail "the release did not find both installers' windows with the title: $(grep 'window' out-a.log)"
fi

# 3. The installer signed by hand, as a token would sign it: A's installer less its signature.
# One changed byte before signing gives a valid signature over another installer: refused.
osslsigncode remove-signature -in "$folder/ov_ni-setup.exe" -out unsigned.exe >/dev/null 2>&1 || fail "remove-signature failed"
sign_by_hand() { osslsigncode sign -pkcs12 signer/signer.p12 -readpass signer/password -h sha256 -ts "$tsa_url" -in "$1" -out "$2" >/dev/null 2>&1; }
sign_by_hand unsigned.exe hand-signed.exe || fail "signing by hand failed"
cp unsigned.exe changed.exe
offset=$(($(stat -c %s changed.exe) / 2))
printf '\x5a' | cmp -s - <(dd if=changed.exe bs=1 skip=$offset count=1 status=none) && byte='\x5b' || byte='\x5a'
printf "$byte" | dd of=changed.exe bs=1 seek=$offset conv=notrunc status=none
sign_by_hand changed.exe changed-signed.exe || fail "signing the changed installer failed"
release changed "${windows_payloads[@]}" --signed "$root/changed-signed.exe" --ca "$root/trusted.pem"
expect_refused changed "the signature" "differs from this build's"

# 4. Release B from copies of other names, folders and dates; the hand-signed installer taken.
cp a/product.exe "b/other folder/notepad copy.exe" && cp a/driver.exe "b/other folder/setup.exe"
cp a/product b/hostname-copy && cp a/driver b/setup-copy
touch -d 2024-06-01 b/* "b/other folder"/*
release b --windows-product "$root/b/other folder/notepad copy.exe" --windows-driver "$root/b/other folder/setup.exe" \
    --linux-product "$root/b/hostname-copy" --linux-driver "$root/b/setup-copy" --signed "$root/hand-signed.exe" --ca "$root/trusted.pem"
if [ "$status" != 0 ]; then
    tail -n 40 out-b.log
    fail "release B failed"
else
    cmp -s "out-b/ov_ni-$version/ov_ni-setup" "$folder/ov_ni-setup" || fail "the two releases' Linux installers differ"
    cmp -s "out-b/ov_ni-$version/ov_ni-setup.exe" hand-signed.exe || fail "release B does not ship the hand-signed installer as it was"
    grep -q "\"installer_sha256\": \"$(sha256sum <hand-signed.exe | cut -d' ' -f1)\"" "out-b/ov_ni-$version/ov_ni-setup.exe.product.json" ||
        fail "release B's record does not describe the hand-signed installer: $(cat "out-b/ov_ni-$version/ov_ni-setup.exe.product.json")"
fi

# 5. The version bumped in a copy: only the project() line changes, the version test follows it.
git clone -q src bumped
sed -i "s/^project(ov_ni_installer VERSION $version /project(ov_ni_installer VERSION 9.7.3 /" bumped/CMakeLists.txt
[ "$(git -C bumped diff --stat | tail -n 1 | sed 's/ //g')" = "1filechanged,1insertion(+),1deletion(-)" ] || fail "the bump is not one line"
(cd bumped && cmake --preset windows -B "$root/bumped-build" -DOV_NI_WXMSW_PREFIX="$toolkit" >"$root/bumped.log" 2>&1 &&
    cmake --build "$root/bumped-build" -j2 --target ov_ni-setup >>"$root/bumped.log" 2>&1 &&
    cd "$root/bumped-build" && ctest -R '^version_info$' -V >>"$root/bumped.log" 2>&1) ||
    { tail -n 30 "$root/bumped.log"; fail "the version test fails after the bump"; }
grep -q 'ProductVersion=9.7.3' "$root/bumped.log" && grep -q 'FileDescription=ov_ni 9.7.3 Software Installer' "$root/bumped.log" ||
    fail "the bumped build does not carry 9.7.3: $(grep 'version information' "$root/bumped.log")"

[ "$(ls -A "$TMPDIR")" = "" ] || fail "the releases left temporary folders: $(ls -A "$TMPDIR")"
[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
rm -rf "$root"
echo "release end to end passed"
