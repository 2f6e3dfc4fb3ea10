#!/bin/bash
# The real installer's window, driven with the mouse or the keyboard on a virtual display inside a
# private mount namespace with empty machine-wide folders: each case clicks or types its way
# through the options to "Install", waits for the outcome that the window shows, checks the files,
# standard output and exit code after "Exit", and keeps screenshots of the states.
#   window_linux.sh <ov_ni-setup> <window_layout> <product stand-in> <screenshot folder>
# Run it through run_isolated.sh system-folders and xvfb-run.
set -uo pipefail
setup=$1
layout_tool=$2
product=$3
screenshots=$4
[ "${OV_NI_PRIVATE_SYSTEM_FOLDERS:-}" = 1 ] || { echo "run me through run_isolated.sh system-folders"; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "run me through xvfb-run"; exit 2; }

. "$(dirname "$0")/helpers.sh"
. "$(dirname "$0")/window_cases.sh"
require_title
work=$(mktemp -d /tmp/ov_ni-window-XXXXXX)
# Root's driver setup goes into a new folder in /tmp: the test checks and removes the one of its own
# installer, found while the setup is held.
driver_folder=
trap 'rm -rf "$work" ${driver_folder:+"$driver_folder"}' EXIT
mkdir -p "$screenshots"
failures=0

# Where the window puts each control.
env HOME="$work" "$layout_tool" >"$work/layout" || { echo "the layout tool failed"; exit 1; }
read_layout "$work/layout"

# Finds the installer's window; gives up at once when the installer has ended.
window_opened() {
    window=$(xdotool search --name "^$title\$" | head -n 1)
    [ -n "$window" ] || process_ended "$1"
}

# Prepares the machine for a case: empty machine-wide folders, a fresh home with its desktop
# named in user-dirs.dirs, and the driver setup's record.
reset_case() {
    rm -rf /opt/* /usr/local/share/* /etc/skel/* "$work/home" "$work/tmp" "$work/driver-record"
    mkdir -p "$work/home/.config" "$work/tmp"
    echo 'XDG_DESKTOP_DIR="$HOME/Arbeitsfläche"' >"$work/home/.config/user-dirs.dirs"
}

start_case() {
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/home" TMPDIR="$work/tmp" \
        OV_NI_DRIVER_RECORD="$work/driver-record" "$setup" "$@" >"$work/stdout" 2>"$work/stderr" &
    installer=$!
    open_window
}

# The preparations of the cases.
prepare_nothing() { :; }
# The driver setup records into a pipe and waits there until the test reads it: the window stays
# in its installing state meanwhile.
prepare_held_driver() { mkfifo "$work/driver-record"; }
prepare_blocked_program_folder() {
    mkdir -p "$work/home/.local/share"
    echo "in the way" >"$work/home/.local/share/ov_ni"
}

before_install() {
    close_button_enabled || fail "the close button is disabled before the installation"
}
expect_installing() {
    wait_for close_button_disabled || fail "the close button stays enabled while installing"
    wait_for shows desktopIcon none || fail "the options stay enabled while installing"
    shows statusSymbol none || fail "an outcome is shown while the driver setup runs"
    wait_for held_driver_found || fail "no held driver setup started by the installer's elevated child"
}
# The held driver setup, the installer's grandchild (through the elevated child), runs from its
# launch folder: $driver_folder.
held_driver_found() {
    local child grandchild
    for child in $(pgrep -P "$installer"); do
        for grandchild in $(pgrep -P "$child"); do
            driver_folder=$(dirname "$(readlink "/proc/$grandchild/exe")")
            [[ $driver_folder = /tmp/ov_ni-?????? ]] && return
        done
    done
    driver_folder=
    return 1
}
# Reading the record lets the driver setup go on.
release_driver() {
    timeout 60 cat "$work/driver-record" >"$work/driver-record.txt" || fail "the driver setup never ran"
}
expect_finished() {
    close_button_enabled || fail "the close button is disabled after the installation"
}
standard_output() { cat "$work/stdout"; }

# The checks of the cases.
expect_entry() {
    grep -qx "Exec=\"$2\"" "$1" 2>/dev/null || fail "$1 missing or not starting $2"
}
expect_current_user_without_desktop_icon() {
    local program=$work/home/.local/share/ov_ni/ov_ni
    cmp -s "$program" "$product" || fail "$program is not the product"
    expect_entry "$work/home/.local/share/applications/ov_ni.desktop" "$program"
    [ -z "$(find /opt /usr/local/share /etc/skel -type f)" ] || fail "something went to the machine-wide folders"
    [ ! -e "$work/driver-record" ] || fail "the driver setup ran"
}
expect_current_user() {
    expect_current_user_without_desktop_icon
    expect_entry "$work/home/Arbeitsfläche/ov_ni.desktop" "$work/home/.local/share/ov_ni/ov_ni"
}
expect_no_desktop_icon() {
    expect_current_user_without_desktop_icon
    [ -z "$(find "$work/home/Arbeitsfläche" -type f 2>/dev/null)" ] || fail "a desktop shortcut was made"
}
expect_all_users() {
    cmp -s /opt/ov_ni/ov_ni "$product" || fail "/opt/ov_ni/ov_ni is not the product"
    expect_entry /usr/local/share/applications/ov_ni.desktop /opt/ov_ni/ov_ni
    expect_entry /etc/skel/Desktop/ov_ni.desktop /opt/ov_ni/ov_ni
    [ ! -e "$work/home/.local/share/ov_ni" ] || fail "something went to the user's folders"
    # Started once, without arguments, from a new folder in /tmp that only root may enter, and not
    # from TMPDIR; the folder stays (until the test removes it).
    [ "$(grep -c '^cwd=' "$work/driver-record.txt")" = 1 ] && [ "$(sed -n 2p "$work/driver-record.txt")" = argc=0 ] ||
        fail "the driver setup did not run once without arguments: $(cat "$work/driver-record.txt")"
    [ "$(stat -c '%a %U' "$driver_folder" 2>&1)" = "700 root" ] &&
        [ "$(ls -A "$driver_folder")" = CDM212364_Setup.exe ] ||
        fail "the launch folder '$driver_folder': $(stat -c '%a %U' "$driver_folder" 2>&1), holding $(ls -A "$driver_folder" 2>&1)"
    [ -z "$(ls -A "$work/tmp")" ] || fail "root wrote into TMPDIR: $(ls -A "$work/tmp")"
    rm -rf "$driver_folder"
    driver_folder=
}
expect_nothing_installed() {
    [ -z "$(find /opt /usr/local/share /etc/skel "$work/home" -type f ! -name user-dirs.dirs \
            ! -path "$work/home/.local/share/ov_ni")" ] || fail "files were installed"
}

# The keys: from "Install", which has the focus at start, Tab goes to "Create desktop icon", then
# into the radio group at its selected member, then to "Install FTDI USB driver", then "Install".
to_usb_by_keys="key:Tab key:Tab key:Down key:Tab"

# name | arguments | preparation | input, the last step presses "Install" | options the input
# clears | outcome | standard output | check | screenshots
cases=(
    "defaults              |           | nothing                | button | | green | | current_user | ready finished-success"
    "switches do not count | -usbdriver | nothing               | button | | green | | current_user |"
    "all users, USB driver |           | held_driver            | allUsersNote usbDriverNote button | currentUser | green | | all_users | installing"
    "unwritable folder     |           | blocked_program_folder | button | | red | Unable to write to target folder | nothing_installed | finished-failure"
    "keys: Enter installs  |           | nothing                | key:Return | | green | | current_user |"
    "keys: all users, USB  |           | held_driver            | $to_usb_by_keys key:space key:Tab key:space | | green | | all_users |"
    "keys: no desktop icon |           | nothing                | key:Tab key:space key:shift+Tab key:space | | green | | no_desktop_icon |"
)

run_window_cases

[ $failures = 0 ] && echo "all window cases passed; screenshots in $screenshots"
[ $failures = 0 ]
