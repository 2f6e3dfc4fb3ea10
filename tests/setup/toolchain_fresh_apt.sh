#!/bin/bash
# The Windows toolchain script as it runs on a fresh machine: apt has never fetched an index, and
# the source entries that the script adds are not there yet. Inside a private mount namespace, empty
# folders lie over apt's lists and cache, and a copy of sources.list.d without the script's own
# files over the real one. The toolkit cache is a folder of the test whose build entry links to the
# toolkit already built, so nothing is rebuilt. The script must fetch the indexes itself, print the
# toolkit's prefix last and exit 0. The test's folder is made in the working folder that ctest
# gives it, and the namespace has a /tmp and /var/tmp of its own, where apt writes its temporary
# files. Needs root and the package registry.
#   toolchain_fresh_apt.sh <source tree> <toolkit prefix>
set -uo pipefail
tree=$1 prefix=$2

[ "$(id -u)" = 0 ] || { echo "SKIPPED: needs root for apt-get and a private mount namespace"; exit 77; }
command -v unshare >/dev/null || { echo "SKIPPED: unshare (util-linux) is missing"; exit 77; }
[ -f "$prefix/.ov_ni-complete" ] || { echo "FAIL: no finished toolkit at $prefix"; exit 1; }

work=$(mktemp -d "$PWD/toolchain_fresh_apt.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists" "$work/apt-cache" "$work/sources.list.d" "$work/cache"
cp -a /etc/apt/sources.list.d/. "$work/sources.list.d/"
rm -f "$work/sources.list.d"/ov_ni-src.*
build_id=$(basename "$(readlink -f "$prefix")")
ln -s "$(readlink -f "$prefix")" "$work/cache/$build_id"

# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --propagation private bash -c '
    set -e
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mount -t tmpfs -o mode=1777 tmpfs /var/tmp
    mount --bind "$1/lists" /var/lib/apt/lists
    mount --bind "$1/apt-cache" /var/cache/apt
    mount --bind "$1/sources.list.d" /etc/apt/sources.list.d
    if apt-cache showsrc --only-source wxwidgets3.2 >/dev/null 2>&1; then
        echo "the fresh machine still has source indexes" >&2
        exit 99
    fi
    OV_NI_CACHE="$1/cache" bash "$2/scripts/setup-windows-toolchain.sh"
    ls "$1/lists" >"$1/lists.txt"
' bash "$work" "$tree" >"$work/out" 2>"$work/err"
code=$?

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$code" = 0 ] || fail "the script exited with $code"
last=$(tail -n 1 "$work/out")
[ "$last" = "$work/cache/$build_id" ] || fail "last line of its output is '$last', not the prefix $work/cache/$build_id"
[ "$(readlink "$work/cache/wxmsw-current")" = "$build_id" ] || fail "wxmsw-current does not link to $build_id"
grep -q '^Types: deb-src' "$work/sources.list.d/ov_ni-src.sources" 2>/dev/null ||
    fail "no deb-src entries written to the private sources.list.d"
grep -q '_Sources' "$work/lists.txt" 2>/dev/null || fail "no source index was fetched into the empty lists"
if [ "$failures" -gt 0 ]; then
    echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"
    exit 1
fi
echo "fresh apt: indexes fetched, prefix printed, nothing rebuilt"
