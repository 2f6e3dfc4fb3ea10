#!/bin/bash
# What the release checks in an installer before it ships it, touching nothing of the machine:
# its window opens with the installer's title, and a silent all-users installation with the
# driver setup exits 0 and leaves exactly the given program and exactly the given driver setup.
#   check_installer.sh linux|windows <installer> <product> <driver setup> <title>
# Linux runs in private mount namespaces (tests/e2e/run_isolated.sh: empty /opt, /usr/local/share,
# /etc/skel and, for the installation, /tmp, where root's driver setup goes); Windows in a Wine
# prefix of its own (tests/wine/wine_prefix.sh), both on a virtual display in a private /tmp. The
# driver setup runs as in any installation with -usbdriver, and is ended once it runs from its
# complete file, so that a setup that waits for a person does not hold the check.
set -uo pipefail
platform=$1 installer=$2 product=$3 driver=$4
# The helpers (and the Wine ones) take the title from here, as the tests take it from the build.
export OV_NI_INSTALLER_TITLE=$5
tests=$(cd "$(dirname "$0")/../tests" && pwd)
isolated=$tests/e2e/run_isolated.sh
display_server=(xvfb-run -a -s "-screen 0 1280x1024x24")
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
# Waits for the silent installation started in the background as $1. Once its driver setup runs
# from the complete file in its launch folder (<pattern>, one of them), the setup is ended: a
# vendor's setup waits for a person, and the installation does not read its outcome. The launch
# folder's random name, in the setup's command line, tells its process from any other.
finish_installation() { # <installation> <launch folders' pattern> <driver setup>
    local installation=$1 pattern=$2 given=$3
    setup_ended() {
        process_ended "$installation" && return 0
        local files=($pattern/CDM212364_Setup.exe)
        [ ${#files[@]} = 1 ] && cmp -s "${files[0]}" "$given" || return 1
        local folder=${files[0]%/*}
        pkill -f -- "${folder##*/}"
    }
    wait_for setup_ended || fail "still running after 120 s, with no driver setup to end"
    wait_for process_ended "$installation" || { fail "still running after 120 s"; kill -9 "$installation"; }
    wait "$installation"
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
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$installer" -installglobal -usbdriver &
    installation=$!
    finish_installation $installation "/tmp/ov_ni-??????" "$driver"
    status=$?
    [ $status = 0 ] || fail "exit code $status"
    expect_only_file /opt/ov_ni ov_ni "$product"
    [ -f /usr/local/share/applications/ov_ni.desktop ] || fail "no Start-menu entry"
    launch=(/tmp/ov_ni-??????)
    [ ${#launch[@]} = 1 ] && [ -d "${launch[0]}" ] || fail "not exactly one launch folder in /tmp: ${launch[*]}"
    expect_only_file "${launch[0]}" CDM212364_Setup.exe "$driver"
    finish
    ;;
windows)
    # The display server and the prefix (with the wineserver's socket, whose path must be short)
    # in a private /tmp, as the Wine tests run.
    isolation "$isolated" temp-folder env -u TMPDIR "${display_server[@]}" "$0" windows-prefix "${@:2}"
    exit
    ;;
windows-prefix)
    . "$tests/wine/wine_prefix.sh"
    require_tools wine wineboot wineserver xdotool
    start_prefix
    case_name="windows silent all-users installation"
    use_display no
    start_wine "$work/stdout" "$work/stderr" "$installer" -installglobal -usbdriver
    finish_installation "$started" "$system_temp/ov_ni-*" "$driver"
    status=$?
    [ $status = 0 ] || fail "exit code $status: $(cat "$work/stderr")"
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
