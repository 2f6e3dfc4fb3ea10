#!/bin/bash
# The Windows installer's window under Wine, driven with the mouse or the keyboard on a virtual
# display of the test's own, in a Wine prefix of its own: each case clicks or types its way
# through the options to "Install", waits for the outcome that the window shows, presses "Exit"
# and checks the exit code, standard output and the files, the shortcuts read with lnkinfo. Then
# the options are read as a screen reader reads them, through AccessibleObjectFromWindow from
# another process, or in the window's own one where Wine cannot carry the call. Screenshots of
# the states go to the given folder.
#   window_wine.sh <ov_ni-setup.exe> <window_layout.exe> <accessibility_probe.exe>
#                  <accessibility_inprocess.exe> <product executable> <screenshot folder>
# Without a window manager Wine draws no title bar: the X window is the client area, where the
# layout tool's positions apply as they are.
set -uo pipefail
setup=$1
layout_tool=$2
probe=$3
inprocess=$4
product=$5
screenshots=$6
. "$(dirname "$0")/wine_prefix.sh"
require_tools wine wineboot wineserver lnkinfo xvfb-run xdotool import
[ -n "${OV_NI_OWN_DISPLAY:-}" ] || OV_NI_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"

start_prefix
use_display yes
mkdir -p "$screenshots"
failures=0
title="ov_ni 2.8 Software Installer"

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# Where the window puts each control: layout_<name>=(x y width height).
run_wine "$layout_tool" >"$work/layout" 2>"$work/layout-errors" || { cat "$work/layout-errors"; echo "the layout tool failed"; exit 1; }
while read -r name x y width height; do
    declare -a "layout_${name//-/_}=($x $y $width $height)"
done < <(tr -d '\r' <"$work/layout")
[ -n "${layout_button:-}" ] || { cat "$work/layout"; echo "the layout tool printed no button"; exit 1; }

# Finds the installer's window; gives up at once when the installer has ended.
window_opened() {
    window=$(xdotool search --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || process_ended "$1"
}

# Without a window manager nobody gives the clicked window the focus; Wine then activates it on
# the click itself, and a click right after another process's window has come and gone (the
# elevated child, the driver setup) can be lost in that activation. The focus is given first,
# as a window manager would.
click() {
    local -n rect="layout_${1//-/_}"
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool mousemove --window "$window" $((rect[0] + rect[2] / 2)) $((rect[1] + rect[3] / 2)) click 1
}

# One step of a case's input: "key:<name>" types a key into the window, anything else is a click
# on the control of that name.
act() {
    if [[ $1 = key:* ]]; then
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key "${1#key:}"
    else
        click "$1"
    fi
}

# The accent colour that a control shows: "green" (the checked options, the check mark), "red"
# (the X) or "none" (black, grey and white only).
colour_of() {
    local -n rect="layout_${1//-/_}"
    import -window "$window" -crop "${rect[2]}x${rect[3]}+${rect[0]}+${rect[1]}" -depth 8 txt:- 2>/dev/null |
        awk 'NR > 1 {
                # "x,y: (r,g,b)  #RRGGBB  name"
                sub(/^[^(]*\(/, ""); split($0, c, /[,)]/)
                r = c[1] + 0; g = c[2] + 0; b = c[3] + 0
                if (g > r + 60 && g > b + 60) green++
                if (r > g + 60 && r > b + 60) red++
            }
            END { print (green > 3 ? "green" : red > 3 ? "red" : "none") }'
}
shows() { [ "$(colour_of "$1")" = "$2" ]; }
shows_outcome() { ! shows status-symbol none; }

screenshot() { import -window "$window" "$screenshots/windows-$1.png" || fail "no screenshot $1"; }

# The preparations of the cases.
prepare_nothing() { :; }
prepare_blocked_program_folder() {
    mkdir -p "$user_programs"
    echo "in the way" >"$user_programs/ov_ni"
}

# The checks of the cases.
expect_link() {
    [ "$(lnk_target "$1")" = "$2" ] || fail "$1 missing or pointing at '$(lnk_target "$1")'"
}
user_program="$profile_windows\\AppData\\Local\\Programs\\ov_ni\\ov_ni.exe"
expect_current_user_without_desktop_icon() {
    cmp -s "$user_programs/ov_ni/ov_ni.exe" "$product" || fail "the user's ov_ni.exe is not the product"
    expect_link "$user_start_menu/ov_ni.lnk" "$user_program"
    [ ! -e "$program_files/ov_ni" ] && [ ! -e "$common_programs/ov_ni.lnk" ] && [ ! -e "$public_desktop/ov_ni.lnk" ] ||
        fail "something went to the machine-wide folders"
    [ "$(driver_runs)" = 0 ] || fail "the driver setup ran"
}
expect_current_user() {
    expect_current_user_without_desktop_icon
    expect_link "$user_desktop/ov_ni.lnk" "$user_program"
}
expect_no_desktop_icon() {
    expect_current_user_without_desktop_icon
    [ ! -e "$user_desktop/ov_ni.lnk" ] || fail "a desktop shortcut was made"
}
expect_all_users() {
    cmp -s "$program_files/ov_ni/ov_ni.exe" "$product" || fail "C:\\Program Files\\ov_ni\\ov_ni.exe is not the product"
    expect_link "$common_programs/ov_ni.lnk" 'C:\Program Files\ov_ni\ov_ni.exe'
    expect_link "$public_desktop/ov_ni.lnk" 'C:\Program Files\ov_ni\ov_ni.exe'
    [ ! -e "$user_programs/ov_ni" ] && [ ! -e "$user_start_menu/ov_ni.lnk" ] && [ ! -e "$user_desktop/ov_ni.lnk" ] ||
        fail "something went to the user's own folders"
    [ "$(driver_runs)" = 1 ] && [ "$(driver_record_text | grep '^arg')" = argc=0 ] ||
        fail "the driver setup did not run once without arguments: $(driver_record_text)"
}
expect_nothing_installed() {
    [ "$(installed_files)" = "$user_programs/ov_ni" ] && [ "$(cat "$user_programs/ov_ni")" = "in the way" ] ||
        fail "files were installed: $(installed_files)"
}

# The keys: from "Install", which has the focus at start, Tab goes to "Create desktop icon", then
# into the radio group at its selected member, then to "Install FTDI USB driver", then "Install".
to_usb_by_keys="key:Tab key:Tab key:Down key:Tab"

# name | preparation | input up to "Install" | outcome | standard output | check | screenshots
cases=(
    "current user, defaults | nothing                | button | green | | current_user | ready finished-success"
    "all users, USB driver  | nothing                | all-users-note usb-driver button | green | | all_users |"
    "unwritable folder      | blocked_program_folder | button | red | Unable to write to target folder | nothing_installed | finished-failure"
    "keys: Enter installs   | nothing                | key:Return | green | | current_user |"
    "keys: all users, USB   | nothing                | $to_usb_by_keys key:space key:Tab key:space | green | | all_users |"
    "keys: no desktop icon  | nothing                | key:Tab key:space key:shift+Tab key:space | green | | no_desktop_icon |"
)

for row in "${cases[@]}"; do
    IFS='|' read -r case_name preparation input outcome output check shots <<<"$row"
    # Without the blanks around the columns.
    for column in case_name preparation outcome output check; do
        declare "$column=$(echo ${!column})"
    done
    reset_installation
    "prepare_$preparation"
    start_wine "$work/stdout" "$work/stderr" "$setup"
    installer=$started
    window=
    wait_for window_opened "$installer"
    if [ -z "$window" ]; then
        fail "no window: $(cat "$work/stderr")"
        end_process "$installer"
        continue
    fi
    read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
    [ "$width $height" = "${layout_window[2]} ${layout_window[3]}" ] ||
        fail "the window is ${width}x$height, the layout ${layout_window[2]}x${layout_window[3]}"
    wait_for shows desktop-icon green || fail "the window shows no checked option"
    [[ " $shots " = *" ready "* ]] && screenshot ready

    for step in $input; do
        act "$step"
        # A note works like its option.
        [[ $step = key:* || $step = button ]] || wait_for shows "${step%-note}" green ||
            fail "clicking $step did not check ${step%-note}"
    done
    wait_for shows_outcome || fail "no outcome shown"
    wait_for shows status-symbol "$outcome" || fail "the outcome is $(colour_of status-symbol), expected $outcome"
    for shot in $shots; do [[ $shot = finished-* ]] && screenshot "$shot"; done

    click button
    if ! wait_for process_ended "$installer"; then
        fail "\"Exit\" did not end the installer (screenshot not-ended)"
        screenshot not-ended
        end_process "$installer"
    fi
    wait "$installer"
    status=$?
    [ "$status" = 0 ] || fail "exit code $status"
    [ "$(tr -d '\r' <"$work/stdout")" = "$output" ] || fail "standard output: '$(cat "$work/stdout")'"
    "expect_$check"
done

# What a screen reader reads through the system's entry point: the options and the headline, in
# the window's order, at start, after keys, after default actions and after the installation that
# disables them. From another process, as a screen reader asks; where this Wine cannot carry that
# (its oleacc answers E_NOINTERFACE across processes), in the window's own process instead.
case_name="screen reader"
names='^(ov_ni 2.8 Software Installer|Create desktop icon|Install for current user only|Install for all users|Install FTDI USB driver)[|]'
all_users_note="Requires admin rights during initial installation as well as installation of updates."
usb_note="Requires admin rights. Only necessary if the PC is not connected to the internet when the ov_ni USB port is connected for the first time; otherwise the driver will be installed automatically."
headline="ov_ni 2.8 Software Installer|static text|read-only||"
steps=("at start" "after Tab and Space" "after Tab, Down and two default actions" "after the installation")
expected_0=("$headline"
    "Create desktop icon|check box|checked focusable|Uncheck|"
    "Install for current user only|radio button|checked focusable|Select|"
    "Install for all users|radio button|focusable|Select|$all_users_note"
    "Install FTDI USB driver|check box|focusable|Check|$usb_note")
expected_1=("$headline"
    "Create desktop icon|check box|focusable focused|Check|"
    "${expected_0[@]:2}")
expected_2=("$headline"
    "Create desktop icon|check box|checked focusable|Uncheck|"
    "Install for current user only|radio button|focusable|Select|"
    "Install for all users|radio button|checked focusable focused|Select|$all_users_note"
    "Install FTDI USB driver|check box|checked focusable|Uncheck|$usb_note")
expected_3=("$headline"
    "Create desktop icon|check box|checked unavailable|Uncheck|"
    "Install for current user only|radio button|unavailable|Select|"
    "Install for all users|radio button|checked unavailable|Select|$all_users_note"
    "Install FTDI USB driver|check box|checked unavailable|Uncheck|$usb_note")

# Compares the options read at step number $1 (lines in file $2) with what is expected then.
expect_reading() {
    local -n expected="expected_$1"
    local read
    read=$(grep -E "$names" "$2")
    [ "$read" = "$(printf '%s\n' "${expected[@]}")" ] ||
        fail "${steps[$1]}: read $read; expected $(printf '%s\n' "${expected[@]}")"
}
read_aloud() {
    run_wine "$probe" "$title" "$@" 2>"$work/probe-errors" | tr -d '\r' >"$work/probe"
    probe_status=${PIPESTATUS[0]}
    [ "$probe_status" = 0 ] || [ "$probe_status" = 3 ] ||
        fail "the probe failed ($probe_status): $(cat "$work/probe" "$work/probe-errors")"
}
default_action() {
    read_aloud --default-action "$1"
    ! grep -q failed "$work/probe" || fail "the default action of $1: $(cat "$work/probe")"
}

reset_installation
start_wine "$work/stdout" "$work/stderr" "$setup"
installer=$started
window=
wait_for window_opened "$installer"
wait_for shows desktop-icon green || fail "the window shows no checked option"
read_aloud
if [ "$probe_status" = 0 ]; then
    expect_reading 0 "$work/probe"
    act key:Tab
    act key:space
    wait_for shows desktop-icon none
    read_aloud
    expect_reading 1 "$work/probe"
    act key:Tab
    act key:Down
    wait_for shows all-users green
    default_action "Create desktop icon"
    default_action "Install FTDI USB driver"
    wait_for shows usb-driver green
    read_aloud
    expect_reading 2 "$work/probe"
    click button
    wait_for shows_outcome || fail "no outcome shown"
    read_aloud
    expect_reading 3 "$work/probe"
    read_aloud --default-action "Create desktop icon"
    grep -q 'accDoDefaultAction failed' "$work/probe" || fail "a disabled option took its default action"
    expect_all_users
    click button
    wait_for process_ended "$installer" || { fail "\"Exit\" did not end the installer"; end_process "$installer"; }
    wait "$installer"
else
    echo "screen reader: this Wine cannot carry AccessibleObjectFromWindow across processes" \
        "($(cat "$work/probe")); the options are read in the window's own process"
    end_process "$installer"
    run_wine "$inprocess" 2>"$work/inprocess-errors" | tr -d '\r' >"$work/inprocess" ||
        fail "the in-process reading failed: $(cat "$work/inprocess-errors")"
    for step in 0 1 2 3; do
        sed -n "/^== ${steps[$step]}\$/,/^== /p" "$work/inprocess" >"$work/step"
        expect_reading "$step" "$work/step"
    done
    grep -q 'accDoDefaultAction failed: Create desktop icon' "$work/inprocess" ||
        fail "a disabled option took its default action"
fi

[ $failures = 0 ] && echo "all window cases passed under Wine; screenshots in $screenshots"
[ $failures = 0 ]
