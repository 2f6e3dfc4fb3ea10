#!/bin/bash
# The test command's check that a run leaves the machine as it found it (scripts/machine_trace.sh),
# against a machine made of folders in the test's own folder: for each change made between the two
# snapshots, exactly what the check names.
#   machine_trace.sh <scripts/machine_trace.sh>
set -uo pipefail
# shellcheck source=scripts/machine_trace.sh
. "$1"
work=$(mktemp -d "$PWD/machine_trace.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

root=$work/machine home=$work/home
# A machine as the snapshot meets it: files and folders in the temporary folders, the user
# database, a home with a cache of others' and the toolkit's cache.
reset_machine() {
    rm -rf "$root" "$home"
    mkdir -p "$root/tmp/.X11-unix" "$root/var/tmp" "$root/etc" "$home/.cache/fontconfig" "$home/.config"
    echo "earlier" >"$root/tmp/earlier file"
    for file in passwd group shadow gshadow; do echo "root:x:0:0::/root:/bin/bash" >"$root/etc/$file"; done
}

# <name>|<commands that change the machine>|<what the check names, lines joined with ";">
cases=(
    "nothing changed|:|"
    "a new file and a new folder in /tmp|touch \$root/tmp/ov_ni-left; mkdir \$root/tmp/.X99-lock|/tmp/.X99-lock;/tmp/ov_ni-left"
    "a new entry in /var/tmp|mkdir \$root/var/tmp/tmp.x|/var/tmp/tmp.x"
    "a name with a space in a folder that was there|touch \"\$root/tmp/.X11-unix/X 1\" \"\$root/tmp/a b\"|/tmp/a b"
    "entries there at the start removed or changed|rm \$root/tmp/'earlier file'; rmdir \$root/tmp/.X11-unix; echo more >>\$root/tmp/x|/tmp/x"
    "a user added|echo 'labadmin:x:4000:4000::/:/bin/false' >>\$root/etc/passwd|/etc/passwd changed"
    "a group changed at the same size|echo 'root:x:0:1::/root:/bin/bash' >\$root/etc/group|/etc/group changed"
    "shadow and gshadow changed|echo x >>\$root/etc/shadow; echo x >>\$root/etc/gshadow|/etc/gshadow changed;/etc/shadow changed"
    "the home: new entries, a prefix and other caches|mkdir \$home/.ansible \$home/.wine \$home/.cache/pip; touch \$home/.config/new|~/.ansible;~/.cache/pip;~/.wine"
    "the toolkit's cache made on purpose|mkdir -p \$home/.cache/ov_ni/build|"
    "the toolkit's cache in a new .cache|rm -rf \$home/.cache; mkdir -p \$home/.cache/ov_ni|"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r case_name change expected <<<"$entry"
    reset_machine
    machine_snapshot "$root" "$home" >"$work/before" || fail "no snapshot"
    eval "$change"
    left=$(machine_left "$root" "$home" "$work/before" | paste -sd ';')
    [ "$left" = "$expected" ] || fail "named '$left', expected '$expected'"
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all cases passed"
