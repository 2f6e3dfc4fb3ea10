#!/bin/bash
# The silent all-users installation against its baselines, in rounds that interleave them.
# bench/run.sh starts this inside a private mount namespace (unshare --mount), as root:
#   install_rounds.sh <work folder> <rounds> <measure> <ov_ni-setup> <ov_ni.exe.gz> <driver> <trivial_wx> [callgrind]
# The machine-wide folders and /tmp become folders of <work folder> (bind mounts, so everything
# lands on the same disk as the baselines' output); HOME and TMPDIR are there too. Prints one line per run:
#   <kind> <wall ms> <peak resident KiB> <exit code> <CPU ms>
# with the kinds
#   install      ov_ni-setup -installglobal -usbdriver
#   gunzip_sync  gunzip -c <gz> > /opt/ov_ni/ov_ni, cp <driver> to TMPDIR, sync of both files
#   gunzip       the same without the sync
#   fail_early   ov_ni-setup -installglobal -usbdriver with /opt read-only: exits 1 after the
#                folder lookups, before any payload byte is read
#   trivial_wx   a program linked against the same toolkit libraries that returns at once
# (the last two five times a round, as they are short). With "callgrind", it ends with the
# instructions that fail_early and trivial_wx execute, by stage, counted by valgrind:
#   instructions <kind> <total> <loading and relocation> <library constructors> <main and exit>
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/../scripts/strict.sh"
work=$1 rounds=$2 measure=$3 setup=$4 gz=$5 driver=$6 trivial=$7 profile=${8:-}

[ "$(id -u)" = 0 ] || { echo "install_rounds.sh: needs root" >&2; exit 2; }
# Refuse to run where the bind mounts would change the machine's own folders.
[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] ||
    { echo "install_rounds.sh: run me inside unshare --mount --propagation private" >&2; exit 2; }

mkdir -p "$work"/{opt,share,skel,home,tmp}
mount --bind "$work/opt" /opt
mount --bind "$work/share" /usr/local/share
mount --bind "$work/skel" /etc/skel
# Root's driver setup goes under /tmp whatever TMPDIR says: the bench's own there too.
mount --bind "$work/tmp" /tmp
export HOME=$work/home TMPDIR=$work/tmp
unset DISPLAY WAYLAND_DISPLAY OV_NI_DRIVER_RECORD

clean() {
    rm -rf /opt/* /usr/local/share/* /etc/skel/* "$TMPDIR"/*
    sync
}

baseline() {
    local sync_files=$1
    clean
    mkdir -p /opt/ov_ni "$TMPDIR/ov_ni-base"
    sync
    # shellcheck disable=SC2016
    "$measure" /bin/sh -c 'gunzip -c "$1" > "$2" && cp "$3" "$4" && if [ "$5" = yes ]; then sync "$2" "$4"; fi' \
        sh "$gz" /opt/ov_ni/ov_ni "$driver" "$TMPDIR/ov_ni-base/CDM212364_Setup.exe" "$sync_files"
}

install() {
    clean
    "$measure" "$setup" -installglobal -usbdriver
    cmp -s /opt/ov_ni/ov_ni <(gunzip -c "$gz") || { echo "install_rounds.sh: the installed program is wrong" >&2; exit 1; }
}

fail_early() {
    clean
    mount -o remount,bind,ro /opt
    # Its reason ("Unable to create target folder") is known; the rows are the measure's alone.
    "$measure" "$setup" -installglobal -usbdriver 2>/dev/null
    mount -o remount,bind,rw /opt
}

one_round() {
    echo "install $(install)"
    echo "gunzip_sync $(baseline yes)"
    echo "gunzip $(baseline no)"
    for _ in 1 2 3 4 5; do
        echo "fail_early $(fail_early)"
        echo "trivial_wx $("$measure" "$trivial")"
    done
}

# Inclusive instruction counts from callgrind: the whole run, the dynamic loader's start
# (loading and relocating the libraries), the libraries' constructors, the program's main
# with what runs at its exit.
instructions() {
    local kind=$1
    shift
    local profile=$work/callgrind-$kind.out
    valgrind --tool=callgrind --callgrind-out-file="$profile" "$@" >/dev/null 2>&1 || true
    callgrind_annotate --inclusive=yes --threshold=100 "$profile" 2>/dev/null | awk -v kind="$kind" '
        function count(text) { gsub(",", "", text); return text + 0 }
        /PROGRAM TOTALS/ { total = count($1) }
        / ([^ ]*:)?_dl_start / && !start { start = count($1) }
        /:_dl_init / && !init { init = count($1) }
        /\(below main\)/ && !below { below = count($1) }
        END { print "instructions", kind, total, start, init, below }'
}

# One round to warm the page cache, not reported.
one_round >/dev/null
for _ in $(seq "$rounds"); do
    one_round
done
if [ "$profile" = callgrind ]; then
    clean
    mount -o remount,bind,ro /opt
    instructions fail_early "$setup" -installglobal -usbdriver
    mount -o remount,bind,rw /opt
    instructions trivial_wx "$trivial"
fi
clean
