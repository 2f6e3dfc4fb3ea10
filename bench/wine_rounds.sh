#!/bin/bash
# The Windows build under Wine, each subject in rounds that interleave it with its baseline, in
# one Wine prefix of the bench's own that stays warm (its wineserver and desktop process running)
# from the first run to the last: hold_desktop.exe keeps the desktop in use, which Wine otherwise
# ends one second after the last program that used it, so that a run after a longer pause (the
# checks of a 100 MB installation) would wait for it to start again. bench/run.sh starts this with
# DISPLAY set to its Xvfb:
#   wine_rounds.sh <work folder> <window rounds> <rounds> <large rounds> <measure> <mapwait>
#                  <installer build> <100 MB installer build> <baselines build>
# The builds are the bench's MinGW builds (ov_ni-setup.exe, standins/ov_ni-standin.exe,
# generated/ov_ni.exe.gz) and bench/windows' (exit_now.exe, ole_start.exe, hold_desktop.exe,
# inflate_baseline-<size>.exe, install_floor-<size>.exe). Prints one line per run:
#   <kind> <wall ms> <peak resident KiB> <exit code> <CPU ms>
# with the kinds
#   window_installer  the installer's window mapped with its title (mapwait; exit code 0)
#   window_standin    the same for the bare frame stand-in of the same build, titled
#                     $OV_NI_STANDIN_TITLE ("ov_ni" and the version)
#   install           ov_ni-setup.exe -installglobal, the 3.4 MB product
#   inflate           inflate_baseline-3.4MB.exe "C:\Program Files\ov_ni": the same gzip member
#                     inflated with zlib into the same folder and flushed, by a plain program
#   floor             install_floor-3.4MB.exe: COM started as the toolkit does, the same member
#                     inflated and flushed as by inflate, and the same Start-menu shortcut saved
#                     through IPersistFile; the least that the installation does
#   exit_now          a Windows program that returns at once: what starting any program costs
#   ole_start         a Windows program that starts COM as the toolkit does (OleInitialize) and returns
#   fail_early        ov_ni-setup.exe -installglobal with a file in the way of its program folder:
#                     exit code 1 after start-up and the folder lookups, before any payload byte
#   install_large, inflate_large, floor_large   the same three with the 100 MB product
# Wall time from fork to wait4 (to the map for the windows); peak resident size and CPU time of
# the Wine process as Linux counts them (wait4's ru_maxrss, user + system time).
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/../scripts/strict.sh"
work=$1 window_rounds=$2 rounds=$3 large_rounds=$4 measure=$5 mapwait=$6 build=$7 large_build=$8 baselines=$9

[ -n "${DISPLAY:-}" ] || { echo "wine_rounds.sh: needs DISPLAY" >&2; exit 2; }
mkdir -p "$work/home"
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all
# The wineserver makes its socket's folder in TMPDIR (a new /tmp/wine-XXXXXX otherwise, left
# behind): a short one of the bench's own, as a socket's path is limited to 107 bytes.
TMPDIR=$(mktemp -d /tmp/ov_ni-bench-wine-XXXXXX)
export TMPDIR
# The server ends with the script, and its folder goes (a server never started is no failure).
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$TMPDIR"' EXIT
# No menu entries in the home, no questions about Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR WINEARCH WINELOADER WINESERVER
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "wine_rounds.sh: wineboot failed" >&2; exit 1; }
# The server is started again to stay up between the runs, as Windows does.
wineserver -w
wineserver -p
# Ended with the server by the exit trap.
wine "$baselines/hold_desktop.exe" >/dev/null 2>&1 &

program_folder="$WINEPREFIX/drive_c/Program Files/ov_ni"
start_menu_link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ov_ni.lnk"
clean() {
    rm -rf "$program_folder" "$start_menu_link"
    sync
}

# run <kind> <command...>: one line of the output; a failing command ends the script.
run() {
    local kind=$1 result
    shift
    result=$("$@")
    echo "$kind $result"
}

# window <title> <program>: mapwait's "<ms> <KiB> <CPU ms>" with the exit code 0 put in.
window() {
    local shown rss cpu
    read -r shown rss cpu < <("$mapwait" "$1" wine "$2" 2>>"$work/mapwait-errors")
    [ -n "$cpu" ] || { echo "wine_rounds.sh: no window titled \"$1\" (see $work/mapwait-errors)" >&2; exit 1; }
    echo "$shown $rss 0 $cpu"
}

# installed <gz> <command...>: runs the command on a clean folder, then checks what it wrote.
installed() {
    local gz=$1
    shift
    clean
    "$measure" "$@"
    cmp -s "$program_folder/ov_ni.exe" <(gunzip -c "$gz") ||
        { echo "wine_rounds.sh: $* installed the wrong program" >&2; exit 1; }
}

# linked <gz> <command...>: the same as installed, and the Start-menu shortcut is there.
linked() {
    installed "$@"
    [ -s "$start_menu_link" ] || { echo "wine_rounds.sh: ${*:2} saved no Start-menu shortcut" >&2; exit 1; }
}

# Its reason ("Unable to create target folder") is known; the rows are the measure's alone.
failed_early() {
    clean
    echo "in the way" >"$program_folder"
    "$measure" wine "$build/ov_ni-setup.exe" -installglobal 2>/dev/null
}

window_round() {
    run window_standin window "$OV_NI_STANDIN_TITLE" "$build/standins/ov_ni-standin.exe"
    run window_installer window "$OV_NI_INSTALLER_TITLE" "$build/ov_ni-setup.exe"
}
install_round() {
    run install linked "$build/generated/ov_ni.exe.gz" wine "$build/ov_ni-setup.exe" -installglobal
    run inflate installed "$build/generated/ov_ni.exe.gz" wine "$baselines/inflate_baseline-3.4MB.exe" 'C:\Program Files\ov_ni'
    run floor linked "$build/generated/ov_ni.exe.gz" wine "$baselines/install_floor-3.4MB.exe"
    run exit_now "$measure" wine "$baselines/exit_now.exe"
    run ole_start "$measure" wine "$baselines/ole_start.exe"
    run fail_early failed_early
}
large_round() {
    run install_large linked "$large_build/generated/ov_ni.exe.gz" wine "$large_build/ov_ni-setup.exe" -installglobal
    run inflate_large installed "$large_build/generated/ov_ni.exe.gz" wine "$baselines/inflate_baseline-100MB.exe" 'C:\Program Files\ov_ni'
    run floor_large linked "$large_build/generated/ov_ni.exe.gz" wine "$baselines/install_floor-100MB.exe"
}

# One round of each to warm the prefix and the page cache, not reported.
{ window_round; install_round; large_round; } >/dev/null
for _ in $(seq "$window_rounds"); do window_round; done
for round in $(seq "$rounds"); do
    install_round
    [ "$round" -gt "$large_rounds" ] || large_round
done
clean
