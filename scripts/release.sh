#!/bin/bash
# Makes a release of the committed checkout from the vendor's payloads, in folders of its own:
# builds each installer once, signs the Windows one (or takes one signed elsewhere), checks what it
# ships and writes <out>/ov_ni-<version>/ whole or not at all. docs/releasing.md is its manual.
#   release.sh [--windows-product F --windows-driver F] [--linux-product F --linux-driver F]
#              [--pkcs12 F --password-file F | --signed F | --unsigned] [--ca F]
#              [--timestamp-url URL] [--out DIR]
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

step_name="the command line"
work="" partial=""
fail() { echo "release.sh: $step_name: $*" >&2; exit 1; }
step() {
    step_name=$1
    printf '\n== %s (%s)\n' "$1" "$(date +%T)"
}
finish() {
    local status=$?
    [ -z "$work" ] || rm -rf "$work"
    [ -z "$partial" ] || rm -rf "$partial"
    [ "$status" = 0 ] || echo "release.sh: the release failed in step '$step_name'; no release folder was written" >&2
}
trap finish EXIT
# Runs a command with its output in a log of the release's work folder; on failure shows its end.
logged() {
    local name=$1
    shift
    log=$work/$name.log
    "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "'$*' failed (the end of its output is above)"; }
}

usage() {
    sed -n '2,/^# shellcheck/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}
declare -A given=()
while [ $# -gt 0 ]; do
    case $1 in
    --windows-product | --windows-driver | --linux-product | --linux-driver | --pkcs12 | \
        --password-file | --ca | --timestamp-url | --signed | --out)
        [ $# -ge 2 ] || fail "$1 needs a value"
        given[${1#--}]=$2
        shift 2
        ;;
    --unsigned) given[unsigned]=yes && shift ;;
    -h | --help) usage ;;
    *) echo "release.sh: unknown argument '$1'" >&2 && usage ;;
    esac
done
value() { printf '%s' "${given[$1]:-}"; }

# Each platform is released when both its payloads are given.
platforms=()
for platform in windows linux; do
    if [ -n "$(value $platform-product)" ] && [ -n "$(value $platform-driver)" ]; then
        platforms+=("$platform")
    elif [ -n "$(value $platform-product)$(value $platform-driver)" ]; then
        fail "--$platform-product and --$platform-driver go together"
    fi
done
[ ${#platforms[@]} -gt 0 ] || fail "no payloads: give --windows-product and --windows-driver, --linux-product and --linux-driver, or both pairs"
releases() { [[ " ${platforms[*]} " = *" $1 "* ]]; }
signing=none
if releases windows; then
    modes=$( (for option in pkcs12 signed unsigned; do [ -z "$(value $option)" ] || echo "--$option"; done) | paste -sd' ')
    case $modes in
    --pkcs12) signing=key ;;
    --signed) signing=signed ;;
    --unsigned) signing=unsigned ;;
    "") fail "a Windows release is signed: give --pkcs12 and --password-file, or --signed with an installer signed elsewhere, or --unsigned" ;;
    *) fail "choose one of $modes" ;;
    esac
    [ "$signing" != key ] || [ -n "$(value password-file)" ] || fail "--pkcs12 needs --password-file (a file that holds its password)"
    [ -z "$(value timestamp-url)" ] || [ "$signing" = key ] || fail "--timestamp-url goes with --pkcs12"
else
    [ -z "$(value pkcs12)$(value signed)$(value unsigned)$(value timestamp-url)" ] || fail "the signing options are for a Windows release"
fi
for option in windows-product windows-driver linux-product linux-driver pkcs12 password-file ca signed; do
    file=$(value $option)
    [ -n "$file" ] || continue
    [ -f "$file" ] && [ -r "$file" ] || fail "--$option: '$file' is not a readable file"
    [ -s "$file" ] || fail "--$option: '$file' is empty"
    given[$option]=$(realpath "$file")
done
out=$(value out)
out=$(realpath -m "${out:-$source_dir/dist}")

step "the checkout"
cd "$source_dir"
changes=$(git status --porcelain) || fail "$source_dir is not a git checkout"
[ -z "$changes" ] || fail "the checkout has changes not committed; commit or stash them first:
$changes"
commit=$(git rev-parse HEAD)
# The time stored in the product's gzip member: the commit's, never a payload file's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
echo "commit $commit, source date $(date -u -d "@$SOURCE_DATE_EPOCH" +%FT%TZ) ($SOURCE_DATE_EPOCH)"
work=$(mktemp -d "${TMPDIR:-/tmp}/ov_ni-release-XXXXXX")
mkdir "$work/payloads" "$work/release"

# The payloads are copied under fixed names, so that nothing of where they came from reaches a build.
installer_name() { if [ "$1" = windows ]; then echo ov_ni-setup.exe; else echo ov_ni-setup; fi; }
declare -A product=() driver=()
for platform in "${platforms[@]}"; do
    mkdir "$work/payloads/$platform"
    cp "$(value $platform-product)" "$work/payloads/$platform/ov_ni"
    cp "$(value $platform-driver)" "$work/payloads/$platform/CDM212364_Setup.exe"
    product[$platform]=$work/payloads/$platform/ov_ni driver[$platform]=$work/payloads/$platform/CDM212364_Setup.exe
done

if releases windows; then
    step "the Windows toolkit"
    toolkit=$(bash "$source_dir/scripts/setup-windows-toolchain.sh" | tail -n 1)
    [ -f "$toolkit/bin/wx-config" ] || fail "no toolkit prefix from scripts/setup-windows-toolchain.sh: '$toolkit'"
    echo "$toolkit"
fi

# The version and the title as the build has them: the project's version is written only once.
read_define() { sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$2"; }
for platform in "${platforms[@]}"; do
    step "configuring the $platform build"
    options=(-B "$work/$platform" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
        -DOV_NI_PRODUCT_EXECUTABLE="${product[$platform]}" -DOV_NI_DRIVER_SETUP="${driver[$platform]}")
    if [ "$platform" = windows ]; then
        options+=(-DOV_NI_WXMSW_PREFIX="$toolkit")
        [ "$signing" != key ] || options+=(-DOV_NI_SIGN_PKCS12="$(value pkcs12)" -DOV_NI_SIGN_TIMESTAMP_URL="$(value timestamp-url)")
    fi
    logged "configure-$platform" cmake --preset "$platform" "${options[@]}"
    grep -E '^-- (OV_NI_|Signing)' "$log" || true
    header=$work/$platform/generated/ov_ni_version.h
    version=$(read_define OV_NI_VERSION "$header") title=$(read_define OV_NI_INSTALLER_TITLE "$header")
    [ -n "$version" ] && [ -n "$title" ] || fail "the build wrote no version into $header"
    echo "version $version, title \"$title\""
done

step "the version and the tag"
for tag in $(git tag --points-at HEAD --list 'v*'); do
    [ "$tag" = "v$version" ] || fail "the commit is tagged $tag, but the project's version is $version (CMakeLists.txt, project())"
done
[[ $title = *" $version "* ]] || fail "the installer's title \"$title\" does not carry the version $version"
release=ov_ni-$version
[ ! -e "$out/$release" ] || fail "$out/$release exists already; move it away first"
echo "$release"

for platform in "${platforms[@]}"; do
    step "building the $platform installer"
    if [ "$platform" = windows ] && [ "$signing" = key ]; then
        OV_NI_SIGN_PASSWORD_FILE=$(value password-file) logged "build-$platform" cmake --build "$work/$platform" -j"$jobs" --target ov_ni-setup
    else
        logged "build-$platform" cmake --build "$work/$platform" -j"$jobs" --target ov_ni-setup
    fi
    cp "$work/$platform/$(installer_name "$platform")" "$work/release/"
    sha256sum "$work/release/$(installer_name "$platform")"
done

if releases windows && [ "$signing" != unsigned ]; then
    step "the signature"
    exe=$work/release/ov_ni-setup.exe
    if [ "$signing" = key ]; then
        unsigned=$work/windows/unsigned/ov_ni-setup.exe
    else
        unsigned=$work/windows/ov_ni-setup.exe
        cp "$(value signed)" "$exe"
    fi
    ca=$(value ca)
    verify=(osslsigncode verify -in "$exe")
    [ -z "$ca" ] || verify+=(-CAfile "$ca" -TSA-CAfile "$ca")
    "${verify[@]}" >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "osslsigncode verify rejects the signature${ca:+ against $ca}"; }
    # The signer as Windows shows it: the form of the record and of ov_ni_windows_signer.
    signer=$(bash "$source_dir/scripts/record.sh" --signer "$exe" 2>"$work/signer.log") && [ -n "$signer" ] ||
        { cat "$work/signer.log" >&2; fail "no signer in the signature"; }
    stamp=$(sed -n 's/^[[:space:]]*Timestamp time: *//p' "$work/verify.log" | head -n 1)
    if [ -n "$(value timestamp-url)" ] || [ -n "$stamp" ]; then
        [ -n "$stamp" ] && grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
            { cat "$work/verify.log" >&2; fail "the signature carries no time stamp that verifies${ca:+ against $ca}"; }
    fi
    # The signed installer less its signature must be this build's installer byte for byte.
    osslsigncode remove-signature -in "$exe" -out "$work/stripped.exe" >"$work/remove.log" 2>&1 ||
        { cat "$work/remove.log" >&2; fail "osslsigncode cannot take the signature off $exe"; }
    cmp -s "$work/stripped.exe" "$unsigned" ||
        fail "without its signature the installer differs from this build's (not this commit's and these payloads' installer, or changed beyond its signature)"
    echo "signer: $signer"
    echo "time stamp: ${stamp:-none}"
fi

step "what the installers carry"
for platform in "${platforms[@]}"; do
    if [ "$platform" = windows ]; then
        # Debian's python3, which has the PE reader (python3-pefile).
        logged version-info /usr/bin/python3 "$source_dir/tests/release/version_info.py" "$work/release/ov_ni-setup.exe" "$version" "$title"
        cat "$log"
    fi
    logged "check-$platform" bash "$source_dir/scripts/check_installer.sh" "$platform" \
        "$work/release/$(installer_name "$platform")" "${product[$platform]}" "${driver[$platform]}" "$title"
    cat "$log"
done

step "records and bills of materials"
# The record beside each installer: what deployments check the installer and the installed program with.
write_record() { # <installer> <product> <driver> <version> <record>
    bash "$source_dir/scripts/record.sh" "$@"
}
write_sbom() { # <platform> <installer> <product> <driver> <version> <bill of materials>
    local toolkit_option=()
    [ "$1" != windows ] || toolkit_option=(--toolkit-prefix "$toolkit")
    python3 "$source_dir/scripts/sbom.py" --platform "$1" --installer "$2" --product "$3" --driver "$4" \
        --version "$5" "${toolkit_option[@]}" --out "$6"
}
for platform in "${platforms[@]}"; do
    installer=$work/release/$(installer_name "$platform")
    logged "record-$platform" write_record "$installer" "${product[$platform]}" "${driver[$platform]}" "$version" "$installer.product.json"
    logged "sbom-$platform" write_sbom "$platform" "$installer" "${product[$platform]}" "${driver[$platform]}" "$version" "${installer}.cdx.json"
    cat "$installer.product.json"
done

step "the release note"
first_line() { "$@" 2>&1 | head -n 1; }
{
    echo "# ov_ni $version"
    echo
    echo "- commit: $commit"
    echo "- source date: $(date -u -d "@$SOURCE_DATE_EPOCH" +%FT%TZ) (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
    for platform in "${platforms[@]}"; do
        echo "- $platform product: sha256 $(sha256sum <"${product[$platform]}" | cut -d' ' -f1), $(stat -c %s "${product[$platform]}") bytes"
        echo "- $platform driver setup: sha256 $(sha256sum <"${driver[$platform]}" | cut -d' ' -f1), $(stat -c %s "${driver[$platform]}") bytes"
    done
    case $signing in
    key | signed) echo "- signer: $signer; time stamp: ${stamp:-none}" ;;
    unsigned) echo "- signer: none (released with --unsigned)" ;;
    esac
    echo "- toolchain: Debian $(cat /etc/debian_version), $(first_line cmake --version)"
    releases linux && echo "- linux: $(first_line g++ --version), wxWidgets $(first_line wx-config --version)"
    releases windows && echo "- windows: $(first_line x86_64-w64-mingw32-g++-posix --version), wxWidgets $(first_line "$toolkit/bin/wx-config" --version) (static), $(first_line osslsigncode --version | sed 's/, using:$//')"
    echo
    echo "To check a copy: sha256sum -c SHA256SUMS. To rebuild it: docs/releasing.md."
} >"$work/release/release-note.md"
cat "$work/release/release-note.md"

step "writing $out/$release"
(cd "$work/release" && sha256sum -- * >SHA256SUMS)
mkdir -p "$out"
partial=$(mktemp -d "$out/.$release.partial-XXXXXX")
cp -p "$work/release"/* "$partial/"
chmod 755 "$partial"
# One rename puts the whole folder in place: it is there complete, or not at all.
mv -T "$partial" "$out/$release" || fail "cannot rename the folder into $out/$release"
partial=""
ls -l "$out/$release"
step "released"
