#!/bin/bash
# The payload embedding tool: a gzip member of the required form, headers that compile back to
# the very bytes, and clear failures for inputs that cannot be payloads.
#   embed_tool.sh <ov_ni-embed> <c++ compiler>
set -uo pipefail
embed=$1
unset SOURCE_DATE_EPOCH # the cases below set it themselves
cxx=$2
work=$(mktemp -d /tmp/ov_ni-embed-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every byte value, including the ones that need escapes, and digits right after escapes.
for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done >"$work/all-bytes"
printf '\0000123456789?"\\' >>"$work/all-bytes"
for round in $(seq 40); do cat "$work/all-bytes"; done >"$work/product"
touch -d @1700000000 "$work/product"

"$embed" gzip "$work/product" "$work/ov_ni.exe.gz" ov_ni.exe "$work/size.h" ov_ni_unzipped_size ||
    fail "gzip mode failed"
header=$(od -An -tx1 -N20 "$work/ov_ni.exe.gz" | tr -d ' \n')
# ID1 ID2 CM FLG(FNAME) MTIME(0: no SOURCE_DATE_EPOCH, the file's date plays no part) XFL(2) OS(3) "ov_ni.exe\0"
[ "$header" = "1f8b08080000000002036f765f6e692e65786500" ] || fail "gzip header is $header"
gunzip -c "$work/ov_ni.exe.gz" | cmp -s - "$work/product" || fail "gzip member does not inflate to the input"
[ "$(gzip -l "$work/ov_ni.exe.gz" 2>/dev/null | awk 'NR==2{print $2}')" = "$(stat -c %s "$work/product")" ] ||
    fail "gzip length field wrong"
grep -q "^const uint32_t ov_ni_unzipped_size = $(stat -c %s "$work/product");$" "$work/size.h" ||
    fail "size header: $(cat "$work/size.h")"

# The stored time is SOURCE_DATE_EPOCH, before or after the file's date (1700000000) alike, so
# that the same bytes give the same member whatever date their copy has; 0 without it.
# SOURCE_DATE_EPOCH | exit code | MTIME bytes (little-endian) or message
times=(
    "1600000000|0|00105e5f"
    "1800000000|0|00d2496b"
    "|0|00000000"
    "17e8|1|SOURCE_DATE_EPOCH is not a number"
    "-5|1|SOURCE_DATE_EPOCH is not a number"
    "4294967296|1|SOURCE_DATE_EPOCH is not a number"
)
for row in "${times[@]}"; do
    IFS='|' read -r epoch code expected <<<"$row"
    rm -f "$work/timed.gz"
    SOURCE_DATE_EPOCH=$epoch "$embed" gzip "$work/product" "$work/timed.gz" ov_ni.exe "$work/size.h" n 2>"$work/stderr"
    status=$?
    [ $status = "$code" ] || fail "SOURCE_DATE_EPOCH='$epoch': exit code $status"
    if [ "$code" = 0 ]; then
        mtime=$(od -An -tx1 -j4 -N4 "$work/timed.gz" | tr -d ' \n')
        [ "$mtime" = "$expected" ] || fail "SOURCE_DATE_EPOCH='$epoch': MTIME bytes $mtime, not $expected"
    else
        grep -q "$expected" "$work/stderr" || fail "SOURCE_DATE_EPOCH='$epoch': message $(cat "$work/stderr")"
        [ ! -e "$work/timed.gz" ] || fail "SOURCE_DATE_EPOCH='$epoch': left an output behind"
    fi
done

"$embed" header "$work/product" components_CDM212364_Setup_exe "$work/payload.h" || fail "header mode failed"
cat >"$work/dump.cpp" <<'CPP'
#include <cstdint>
#include <cstdio>
#include "payload.h"
int main()
{
    std::fwrite(components_CDM212364_Setup_exe, 1, size_t(components_CDM212364_Setup_exe_size), stdout);
    return sizeof components_CDM212364_Setup_exe == size_t(components_CDM212364_Setup_exe_size) + 1 ? 0 : 1;
}
CPP
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$work" "$work/dump.cpp" -o "$work/dump" || fail "generated header does not compile cleanly"
"$work/dump" | cmp -s - "$work/product" || fail "generated header does not hold the input bytes"

: >"$work/empty"
mkdir "$work/folder"
# input | expected message
cases=(
    "$work/missing|payload file not found"
    "$work/empty|payload file is empty"
    "$work/folder|payload is not a regular file"
)
for row in "${cases[@]}"; do
    IFS='|' read -r input message <<<"$row"
    for mode in gzip header; do
        if [ $mode = gzip ]; then
            "$embed" gzip "$input" "$work/out.gz" ov_ni.exe "$work/out.h" n 2>"$work/stderr"
        else
            "$embed" header "$input" name "$work/out.h" 2>"$work/stderr"
        fi
        status=$?
        [ $status = 1 ] || fail "$mode $input: exit code $status"
        grep -q "$message" "$work/stderr" || fail "$mode $input: message $(cat "$work/stderr")"
        [ ! -e "$work/out.h" ] || fail "$mode $input: left an output behind"
    done
done

[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "embedding tool passed"
