#!/bin/bash
# The Windows installer's window under Wine, driven with the mouse on a virtual display of the
# test's own, in a Wine prefix of its own: each case clicks its options and "Install", waits for
# the outcome that the window shows, presses "Exit" and checks the exit code, standard output and
# the files, the shortcuts read with lnkinfo. Screenshots of the states go to the given folder.
#   window_wine.sh <ov_ni-setup.exe> <window_layout.exe> <product executable> <screenshot folder>
#                  <test tools folder>
# Without a window manager Wine draws no title bar: the X window is the client area, where the
# layout tool's positions apply as they are.
set -uo pipefail
setup=$1
layout_tool=$2
product=$3
screenshots=$4
tools=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
screenshot_prefix=windows-
. "$(dirname "$0")/wine_prefix.sh"
require_tools wine wineboot wineserver lnkinfo xvfb-run xdotool import
[ -n "${OV_NI_OWN_DISPLAY:-}" ] || OV_NI_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"

start_prefix
use_display yes
mkdir -p "$screenshots"
failures=0
title="ov_ni 2.8 Software Installer"

# Where the window puts each control.
run_layout_tool() {
    run_wine "$layout_tool" >"$work/layout" 2>"$work/layout-errors" ||
        { cat "$work/layout-errors"; echo "the layout tool failed"; exit 1; }
    read_layout "$work/layout"
}
run_layout_tool

# Finds the installer's window; gives up at once when the installer has ended.
window_opened() {
    window=$(xdotool search --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || process_ended "$1"
}

# Starts the installer ($installer) and finds its window ($window): the size of the layout, an
# option checked, the headline's text drawn. False when no window opens.
open_installer() {
    start_wine "$work/stdout" "$work/stderr" "$setup"
    installer=$started
    window=
    wait_for window_opened "$installer"
    if [ -z "$window" ]; then
        fail "no window: $(cat "$work/stderr")"
        end_process "$installer"
        return 1
    fi
    local width height
    read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
    [ "$width $height" = "${layout_window[2]} ${layout_window[3]}" ] ||
        fail "the window is ${width}x$height, the layout ${layout_window[2]}x${layout_window[3]}"
    wait_for shows desktop-icon green || fail "the window shows no checked option"
    shows_text headline || fail "the headline shows no text"
}

# The preparations of the cases.
prepare_nothing() { :; }
# The driver setup waits until the test lets it go on: the window stays in its installing state.
prepare_held_driver() {
    driver_hold=$work/release-driver
    rm -f "$driver_hold"
}
prepare_blocked_program_folder() {
    mkdir -p "$user_programs"
    echo "in the way" >"$user_programs/ov_ni"
}

# The checks of the cases.
expect_link() {
    [ "$(lnk_target "$1")" = "$2" ] || fail "$1 missing or pointing at '$(lnk_target "$1")'"
}
expect_current_user() {
    cmp -s "$user_programs/ov_ni/ov_ni.exe" "$product" || fail "the user's ov_ni.exe is not the product"
    local program="$profile_windows\\AppData\\Local\\Programs\\ov_ni\\ov_ni.exe"
    expect_link "$user_start_menu/ov_ni.lnk" "$program"
    expect_link "$user_desktop/ov_ni.lnk" "$program"
    [ ! -e "$program_files/ov_ni" ] && [ ! -e "$common_programs/ov_ni.lnk" ] && [ ! -e "$public_desktop/ov_ni.lnk" ] ||
        fail "something went to the machine-wide folders"
    [ "$(driver_runs)" = 0 ] || fail "the driver setup ran"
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

# While the driver setup is held, a close request is refused and the driver setup still runs.
# The rest of the installing state is read inside the window's process by installing_state.exe:
# Wine tells neither the X server nor other processes that the close button is greyed, and the
# driver stand-in, a console program, gets a console window that hides the installer's pixels.
expect_installing_state() {
    wait_for driver_setup_running || fail "the driver setup never started"
    run_wine "$tools/post_close.exe" "$title" || fail "the close request did not reach the window"
    process_ended "$installer" && fail "a close request ended the installer while installing"
    driver_setup_running || fail "the driver setup ended while it was held"
}

# The window's icon as the desktop gets it (_NET_WM_ICON, its largest image) against the
# resource MAINICON (res/ov_ni.ico, corners black as the system draws them). Both are reduced to
# 8x8 pixels, as the system's own reduction of the 128-pixel image is cruder than ImageMagick's:
# the same picture differs by about 0.12 (RMSE) then, another picture by 0.5 and more.
expect_main_icon() {
    local icon=$work/window-icon.ppm size difference
    # The property holds images one after another: width, height, then width*height ARGB values.
    size=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | tr -d ',=' | tr ' ' '\n' |
        grep -E '^[0-9]+$' | awk -v out="$icon" '
            { v[n++] = $1 }
            END {
                for (i = 0; i + 2 <= n; i += 2 + v[i] * v[i + 1])
                    if (v[i] * v[i + 1] > width * height) { width = v[i]; height = v[i + 1]; start = i + 2 }
                if (!width) exit
                print "P3", width, height, 255 > out
                for (j = 0; j < width * height; j++) {
                    p = v[start + j]
                    print int(p / 65536) % 256, int(p / 256) % 256, p % 256 > out
                }
                print width "x" height
            }')
    [ -n "$size" ] || { fail "the window has no icon"; return; }
    difference=$(compare -metric RMSE \( "$icon" -resize '8x8!' \) \
        \( "$source_dir/res/ov_ni.ico" -background black -alpha remove -resize '8x8!' \) null: 2>&1 |
        sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
    awk -v d="${difference:-1}" 'BEGIN { exit !(d < 0.25) }' ||
        fail "the window's $size icon is not MAINICON (difference ${difference:-unknown})"
}

# name | preparation | clicks before "Install" | options the clicks clear | outcome | standard output
# | check | screenshots
cases=(
    "current user, defaults | nothing                | | | green | | current_user | ready finished-success"
    "all users, USB driver  | held_driver            | all-users-note usb-driver | current-user | green | | all_users |"
    "unwritable folder      | blocked_program_folder | | | red | Unable to write to target folder | nothing_installed | finished-failure"
)

for row in "${cases[@]}"; do
    IFS='|' read -r case_name preparation clicks cleared outcome output check shots <<<"$row"
    # Without the blanks around the columns.
    for column in case_name preparation outcome output check; do
        declare "$column=$(echo ${!column})"
    done
    reset_installation
    driver_hold=
    "prepare_$preparation"
    open_installer || continue
    expect_main_icon
    [[ " $shots " = *" ready "* ]] && screenshot ready

    for name in $cleared; do shows "$name" green || fail "$name is not checked before the clicks"; done
    for name in $clicks; do
        click "$name"
        # A note works like its option.
        wait_for shows "${name%-note}" green || fail "clicking $name did not check ${name%-note}"
    done
    for name in $cleared; do wait_for shows "$name" none || fail "the clicks did not visibly clear $name"; done
    click button
    if [ -n "$driver_hold" ]; then
        expect_installing_state
        touch "$driver_hold"
    fi
    wait_for shows_outcome || fail "no outcome shown"
    # The stand-in writes its record last: the outcome must not come before the driver setup ended.
    [ -z "$driver_hold" ] || [ "$(driver_runs)" = 1 ] || fail "the outcome came before the driver setup had ended"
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

# The installing state read inside the window's process: the close button greyed in the system
# menu, a close request refused and the status symbol blank until the outcome, which comes only
# after the driver setup has ended.
case_name="installing state, inside the window's process"
reset_installation
driver_hold=$work/release-driver
rm -f "$driver_hold"
run_wine "$tools/installing_state.exe" >"$work/stdout" 2>"$work/stderr" ||
    fail "$(tr -d '\r' <"$work/stdout") $(cat "$work/stderr")"
driver_hold=

# At 144 DPI the whole window, its fonts, gaps and symbols, scales by about 1.5: the installer is
# DPI aware for the system's DPI, which Windows fixes at log-on (Wine: LogPixels in the registry).
case_name="144 DPI"
normal_size=("${layout_window[2]}" "${layout_window[3]}")
normal_symbol=("${layout_desktop_icon[3]}")
stop_wine
run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    fail "LogPixels could not be set"
stop_wine
run_layout_tool
scaled() { [ $(($2 * 100 / $1)) -ge 140 ] && [ $(($2 * 100 / $1)) -le 160 ]; }
scaled "${normal_size[0]}" "${layout_window[2]}" && scaled "${normal_size[1]}" "${layout_window[3]}" ||
    fail "the window is ${layout_window[2]}x${layout_window[3]} at 144 DPI, ${normal_size[0]}x${normal_size[1]} at 96"
scaled "${normal_symbol[0]}" "${layout_desktop_icon[3]}" ||
    fail "an option is ${layout_desktop_icon[3]} pixels high at 144 DPI, ${normal_symbol[0]} at 96"
reset_installation
if open_installer; then
    screenshot dpi144-ready
    end_process "$installer"
fi
echo "window at 96 DPI: ${normal_size[0]}x${normal_size[1]}, at 144 DPI: ${layout_window[2]}x${layout_window[3]}"

[ $failures = 0 ] && echo "all window cases passed under Wine; screenshots in $screenshots"
[ $failures = 0 ]
