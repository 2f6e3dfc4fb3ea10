#!/bin/bash
# The Windows layer names the program's own executable for the elevated start only while the
# file under that name is the one that runs: not after the running file was moved aside and
# another put in its place, as a new download over a running installer does.
#   own_executable_wine.sh <own_executable.exe>
set -uo pipefail
tool=$1
. "$(dirname "$0")/wine_prefix.sh"
require_tools wine wineboot wineserver
start_prefix
use_display no
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

folder="$WINEPREFIX/drive_c/setup"
mkdir -p "$folder"
# case | argument | expected answer
cases=(
    "unchanged | | found C:\\setup\\own_executable.exe"
    "swapped   | swap | not found"
)
for row in "${cases[@]}"; do
    IFS='|' read -r case_name argument expected <<<"$row"
    case_name=$(echo $case_name)
    rm -f "$folder"/*
    cp "$tool" "$folder/own_executable.exe"
    # shellcheck disable=SC2086
    answer=$(run_wine 'C:\setup\own_executable.exe' $argument 2>&1 | tr -d '\r')
    [ "$answer" = "$(echo $expected)" ] || fail "answer '$answer', expected '$(echo $expected)'"
done

if [ "$failures" != 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "the own executable is found only while it is the running file"
