#!/bin/bash
# What the release checks in an installer before it ships it, touching nothing of the machine:
# its window opens with the installer's title, and a silent all-users installation with the
# driver setup exits 0 and leaves exactly the given program and exactly the given driver setup.
#   check_installer.sh linux|windows <installer> <product> <driver setup> <title>
# Linux runs in private mount namespaces (tests/e2e/run_isolated.sh: empty /opt, /usr/local/share,
# /etc/skel and, for the installation, /tmp, where root's driver setup goes); Windows in a Wine
# prefix of its own (tests/wine/wine_prefix.sh) in a private /tmp, on a virtual display. The driver setup runs, as in
# any installation with -usbdriver: one that waits for a person fails the check after two minutes.
set -uo pipefail
platform=$1 installer=$2 product=$3 driver=$4
# The helpers (and the Wine ones) take the title from here, as the tests take it from the build.
export OV_NI_INSTALLER_TITLE=$5
tests=$(cd "$(dirname "$0")/../tests" && pwd)
isolated=$tests/e2e/run_isolated.sh
display_server=(xvfb-run -a -s "-screen 0 1280x1024x24")
limit=120
failures=0
case_name=$platform
. "$tests/e2e/helpers.sh"
require_title

# The installer's process and its window with exactly the title; false when it ends without one.
window_opened() {
    window=$(xdotool search --all --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || process_ended "$1"
}
expect_window() {
    wait_for window_opened "$1" && [ -n "$window" ] ||
        fail "no window titled \"$title\" opened: $(xdotool search --onlyvisible --pid "$1" --name . getwindowname %@ 2>/dev/null | paste -sd'|')"
    [ -z "$window" ] || echo "$case_name: the window is titled \"$(xdotool getwindowname "$window")\""
}
# The folder holds exactly one file, of that name, with the bytes of the given one.
expect_only_file() { # <folder> <name> <expected bytes>
    [ "$(ls -A "$1" 2>/dev/null)" = "$2" ] || fail "$1 holds '$(ls -A "$1" 2>/dev/null | paste -sd' ')', not $2 alone"
    cmp -s "$1/$2" "$3" || fail "$1/$2 is not the given file"
}
# A run whose isolation is impossible here is a failure of the check, not a skip.
# Runs a command that isolates the check.
isolation() {
    "$@"
    local status=$?
    [ $status != 77 ] || echo "$case_name: this machine cannot isolate the check (above)"
    return $status
}
finish() {
    [ "$failures" = 0 ] || { echo "check_installer.sh: $failures failure(s) in the $platform installer"; exit 1; }
    echo "$case_name: passed"
    exit 0
}

case $platform in
linux)
    isolation "$isolated" system-folders "${display_server[@]}" "$0" linux-window "${@:2}" || failures=$((failures + 1))
    isolation "$isolated" system-and-temp-folders "$0" linux-silent "${@:2}" || failures=$((failures + 1))
    finish
    ;;
linux-window)
    home=$(mktemp -d "${TMPDIR:-/tmp}/ov_ni-check-XXXXXX")
    trap 'rm -rf "$home"' EXIT
    case_name="linux window"
    env -u WAYLAND_DISPLAY HOME="$home" "$installer" >"$home/stdout" 2>&1 &
    expect_window $!
    end_process $!
    finish
    ;;
linux-silent)
    home=$(mktemp -d "${TMPDIR:-/tmp}/ov_ni-check-XXXXXX")
    trap 'rm -rf "$home"' EXIT
    case_name="linux silent all-users installation"
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" timeout "$limit" "$installer" -installglobal -usbdriver
    status=$?
    [ $status = 0 ] || fail "exit code $status$([ $status != 124 ] || echo ": still running after $limit s")"
    expect_only_file /opt/ov_ni ov_ni "$product"
    [ -f /usr/local/share/applications/ov_ni.desktop ] || fail "no Start-menu entry"
    launch=(/tmp/ov_ni-??????)
    [ ${#launch[@]} = 1 ] && [ -d "${launch[0]}" ] || fail "not exactly one launch folder in /tmp: ${launch[*]}"
    expect_only_file "${launch[0]}" CDM212364_Setup.exe "$driver"
    finish
    ;;
windows)
    # The display server keeps the machine's /tmp, where it picks its number by the other servers'
    # files; the prefix (and the wineserver's socket, whose path must be short) gets a private one.
    isolation "${display_server[@]}" "$0" windows-display "${@:2}"
    exit
    ;;
windows-display)
    # The display's authority file, named last, stays reachable in the private /tmp.
    exec "$isolated" temp-folder env -u TMPDIR "$0" windows-prefix "${@:2}" "$XAUTHORITY"
    ;;
windows-prefix)
    . "$tests/wine/wine_prefix.sh"
    require_tools wine wineboot wineserver xdotool
    start_prefix
    case_name="windows silent all-users installation"
    use_display no
    (wine_environment && exec timeout "$limit" wine "$installer" -installglobal -usbdriver)
    status=$?
    [ $status = 0 ] || fail "exit code $status$([ $status != 124 ] || echo ": still running after $limit s")"
    stop_wine
    expect_only_file "$program_files/ov_ni" ov_ni.exe "$product"
    [ -f "$common_programs/ov_ni.lnk" ] || fail "no Start-menu shortcut"
    launch=("$system_temp"/ov_ni-*)
    [ ${#launch[@]} = 1 ] && [ -d "${launch[0]}" ] || fail "not exactly one launch folder in the Windows Temp: ${launch[*]}"
    expect_only_file "${launch[0]}" CDM212364_Setup.exe "$driver"
    case_name="windows window"
    use_display yes
    start_wine "$work/stdout" "$work/stderr" "$installer"
    expect_window "$started"
    end_process "$started"
    stop_wine
    finish
    ;;
esac
echo "check_installer.sh: unknown platform '$platform'" >&2
exit 2
