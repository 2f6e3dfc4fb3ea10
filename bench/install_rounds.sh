#!/bin/bash
# The silent all-users installation against its baselines, in rounds that interleave them.
# bench/run.sh starts this inside a private mount namespace (unshare --mount), as root:
#   install_rounds.sh <work folder> <rounds> <measure> <ov_ni-setup> <ov_ni.exe.gz> <driver> <trivial_wx>
# The machine-wide folders become folders of <work folder> (bind mounts, so everything lands on
# the same disk as the baselines' output); HOME and TMPDIR are there too. Prints one line per run:
#   <kind> <wall ms> <peak resident KiB> <exit code>
# with the kinds
#   install      ov_ni-setup -installglobal -usbdriver
#   gunzip_sync  gunzip -c <gz> > /opt/ov_ni/ov_ni, cp <driver> to TMPDIR, sync of both files
#   gunzip       the same without the sync
#   fail_early   ov_ni-setup -installglobal -usbdriver with /opt read-only: exits 1 after the
#                folder lookups, before any payload byte is read
#   trivial_wx   a program linked against the same toolkit libraries that returns at once
set -euo pipefail
work=$1 rounds=$2 measure=$3 setup=$4 gz=$5 driver=$6 trivial=$7

[ "$(id -u)" = 0 ] || { echo "install_rounds.sh: needs root" >&2; exit 2; }
# Refuse to run where the bind mounts would change the machine's own folders.
[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] ||
    { echo "install_rounds.sh: run me inside unshare --mount --propagation private" >&2; exit 2; }

mkdir -p "$work"/{opt,share,skel,home,tmp}
mount --bind "$work/opt" /opt
mount --bind "$work/share" /usr/local/share
mount --bind "$work/skel" /etc/skel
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
    "$measure" "$setup" -installglobal -usbdriver
    mount -o remount,bind,rw /opt
}

one_round() {
    echo "install $(install)"
    echo "gunzip_sync $(baseline yes)"
    echo "gunzip $(baseline no)"
    echo "fail_early $(fail_early)"
    echo "trivial_wx $("$measure" "$trivial")"
}

# One round to warm the page cache, not reported.
one_round >/dev/null
for _ in $(seq "$rounds"); do
    one_round
done
clean
