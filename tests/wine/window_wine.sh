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
#                  <test tools folder>
# Without a window manager Wine draws no title bar: the X window is the client area, where the
# layout tool's positions apply as they are.
set -uo pipefail
setup=$1
layout_tool=$2
probe=$3
inprocess=$4
product=$5
screenshots=$6
tools=$7
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
screenshot_prefix=windows-
. "$(dirname "$0")/wine_prefix.sh"
. "$(dirname "$0")/../e2e/window_cases.sh"
require_tools wine wineboot wineserver lnkinfo xvfb-run xdotool import compare python3
# The font that the prefix links the interface font to, for the check mark of the outcome.
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] ||
    skip "DejaVu Sans is missing (fonts-dejavu-core; scripts/setup-windows-toolchain.sh installs it)"
require_title
[ -n "${OV_NI_OWN_DISPLAY:-}" ] || OV_NI_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"

start_prefix
use_display yes
# Run as downloaded: a copy in a folder of the test's own, started from the test's working folder.
downloads=$work/downloads
mkdir -p "$downloads"
cp "$setup" "$downloads/ov_ni-setup.exe"
downloaded_setup=$downloads/ov_ni-setup.exe
setup=$downloaded_setup
mkdir -p "$screenshots"
failures=0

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

# Starts the installer with the given arguments ($installer) and finds its window ($window): the
# size of the layout, an option checked, the headline's text drawn. False when no window opens.
open_installer() {
    start_wine "$work/stdout" "$work/stderr" "$setup" "$@"
    installer=$started
    open_window
}

reset_case() {
    reset_installation
    driver_hold=
    setup=$downloaded_setup
}
start_case() { open_installer "$@" && expect_main_icon; }

# The preparations of the cases.
prepare_nothing() { :; }
# The driver setup waits until the test lets it go on: the window stays in its installing state.
prepare_held_driver() {
    driver_hold=$work/release-driver
    rm -f "$driver_hold"
}
# The installer started through a link to its folder, which the system reports as a reparse point,
# as Windows reports a junction or a folder link: Wine reports a Unix link to a folder so, which
# tools/reparse_point.cpp reads back. The elevated child is started by that path.
prepare_linked_folder() {
    ln -sfn "$downloads" "$work/linked"
    setup=$work/linked/ov_ni-setup.exe
    run_wine "$tools/reparse_point.exe" "$(windows_path "$work/linked")" >"$work/reparse" 2>&1 ||
        echo "NOTE [$case_name]: this Wine does not report the linked folder as a reparse point" \
            "($(tr -d '\r' <"$work/reparse")); the case starts the installer through a plain link"
}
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
expect_all_users_program() {
    cmp -s "$program_files/ov_ni/ov_ni.exe" "$product" || fail "C:\\Program Files\\ov_ni\\ov_ni.exe is not the product"
    expect_link "$common_programs/ov_ni.lnk" 'C:\Program Files\ov_ni\ov_ni.exe'
    expect_link "$public_desktop/ov_ni.lnk" 'C:\Program Files\ov_ni\ov_ni.exe'
    [ ! -e "$user_programs/ov_ni" ] && [ ! -e "$user_start_menu/ov_ni.lnk" ] && [ ! -e "$user_desktop/ov_ni.lnk" ] ||
        fail "something went to the user's own folders"
}
# The elevated child starts the driver setup working in its launch folder.
expect_all_users() {
    expect_all_users_program
    expect_driver_run_in "$(elevated_launch_folder)"
}
expect_nothing_installed() {
    [ "$(installed_files)" = "$user_programs/ov_ni" ] && [ "$(cat "$user_programs/ov_ni")" = "in the way" ] ||
        fail "files were installed: $(installed_files)"
}

# The command line of each process of this prefix that installs for all users, one a line: Wine
# shows a program that a Windows program started by the Windows path and the arguments it was
# given, blank-separated.
elevated_children() {
    local child
    for child in $(prefix_processes 'ov_ni-setup\.exe.-installglobal'); do
        tr '\0' ' ' <"/proc/$child/cmdline" | sed 's/ *$//'
        echo
    done
}

# While the driver setup is held, one elevated child runs, started by the path that the installer
# runs from with the switches of the case's options (all users, the USB driver, the desktop icon);
# a close request is refused and the driver setup still runs. The rest of the installing state is
# read inside the window's process by installing_state.exe: Wine tells neither the X server nor
# other processes that the close button is greyed, and the driver stand-in, a console program,
# gets a console window that hides the installer's pixels.
expect_installing() {
    wait_for driver_setup_running || fail "the driver setup never started"
    [ "$(elevated_children)" = "$(windows_path "$setup") -installglobal -usbdriver -desktopicon" ] ||
        fail "the elevated child is not the installer's own file with the options' switches: $(elevated_children)"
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

before_install() { :; }
release_driver() { touch "$driver_hold"; }
# The stand-in writes its record last: the outcome must not come before the driver setup ended.
expect_finished() {
    [ -z "$driver_hold" ] || [ "$(driver_runs)" = 1 ] || fail "the outcome came before the driver setup had ended"
}
standard_output() { tr -d '\r' <"$work/stdout"; }

# The keys: from "Install", which has the focus at start, Tab goes to "Create desktop icon", then
# into the radio group at its selected member, then to "Install FTDI USB driver", then "Install".
to_usb_by_keys="key:Tab key:Tab key:Down key:Tab"

# name | arguments | preparation | input, the last step presses "Install" | options the input
# clears | outcome | standard output | check | screenshots
cases=(
    "current user, defaults | | nothing                | button | | green | | current_user | ready finished-success"
    "switches do not count  | -usbdriver | nothing     | button | | green | | current_user |"
    "all users, USB driver  | | held_driver            | allUsersNote usbDriver button | currentUser | green | | all_users |"
    "all users, linked folder | | linked_folder        | allUsersNote usbDriver button | currentUser | green | | all_users |"
    "unwritable folder      | | blocked_program_folder | button | | red | Unable to write to target folder | nothing_installed | finished-failure"
    "keys: Enter installs   | | nothing                | key:Return | | green | | current_user |"
    "keys: all users, USB   | | nothing                | $to_usb_by_keys key:space key:Tab key:space | | green | | all_users |"
    "keys: no desktop icon  | | nothing                | key:Tab key:space key:shift+Tab key:space | | green | | no_desktop_icon |"
)
run_window_cases

# The default colours, measured in the first case's screenshots; the window is pixel for pixel the
# picture in docs/.
case_name="default colours"
scheme=default
shot="$screenshots/windows-ready.png"
measure ready "$contrast_ready"
shot="$screenshots/windows-finished-success.png"
measure "finished, success" "$contrast_finished"
difference=$(compare -metric AE "$shot" "$source_dir/docs/window-windows-finished.png" null: 2>&1)
[ "$difference" = 0 ] || fail "$(basename "$shot") differs from docs/window-windows-finished.png in $difference pixels"

# What a screen reader reads through the system's entry point: the options and the headline, in
# the window's order, at start, after keys, after default actions and after the installation that
# disables them. From another process, as a screen reader asks; where this Wine cannot carry that
# (its oleacc answers E_NOINTERFACE across processes), in the window's own process instead.
case_name="screen reader"
names="^($title|Create desktop icon|Install for current user only|Install for all users|Install FTDI USB driver)[|]"
all_users_note="Requires admin rights during initial installation as well as installation of updates."
usb_note="Requires admin rights. Only necessary if the PC is not connected to the internet when the ov_ni USB port is connected for the first time; otherwise the driver will be installed automatically."
headline="$title|static text|read-only||"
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
wait_for shows desktopIcon green || fail "the window shows no checked option"
read_aloud
if [ "$probe_status" = 0 ]; then
    expect_reading 0 "$work/probe"
    act key:Tab
    act key:space
    wait_for shows desktopIcon none
    read_aloud
    expect_reading 1 "$work/probe"
    act key:Tab
    act key:Down
    wait_for shows allUsers green
    default_action "Create desktop icon"
    default_action "Install FTDI USB driver"
    wait_for shows usbDriver green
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
normal_symbol=("${layout_desktopIcon[3]}")
stop_wine
run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    fail "LogPixels could not be set"
stop_wine
run_layout_tool
scaled() { [ $(($2 * 100 / $1)) -ge 140 ] && [ $(($2 * 100 / $1)) -le 160 ]; }
scaled "${normal_size[0]}" "${layout_window[2]}" && scaled "${normal_size[1]}" "${layout_window[3]}" ||
    fail "the window is ${layout_window[2]}x${layout_window[3]} at 144 DPI, ${normal_size[0]}x${normal_size[1]} at 96"
scaled "${normal_symbol[0]}" "${layout_desktopIcon[3]}" ||
    fail "an option is ${layout_desktopIcon[3]} pixels high at 144 DPI, ${normal_symbol[0]} at 96"
reset_installation
if open_installer; then
    screenshot dpi144-ready
    end_process "$installer"
fi
echo "window at 96 DPI: ${normal_size[0]}x${normal_size[1]}, at 144 DPI: ${layout_window[2]}x${layout_window[3]}"

# Inverted system colours, as high-contrast users set them (black window, white text), in the
# prefix's registry: the window keeps its white design, every text and symbol readable. Then the
# high-contrast flag too, which the window follows where the system reports it. Measured from
# screenshots ready, with the focus on an option and after an installation.
set_colours() {
    local pair
    for pair in "$@"; do
        run_wine reg add 'HKCU\Control Panel\Colors' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1 ||
            fail "the system colour ${pair%%=*} could not be set"
    done
}
open_in_scheme() {
    start_wine "$work/stdout" "$work/stderr" "$setup"
    installer=$started
    window=
    wait_for window_opened "$installer"
    [ -n "$window" ] || { fail "no window: $(cat "$work/stderr")"; end_process "$installer"; return 1; }
}
# measure_in_scheme <name> <screenshot name>: sets $panel, the window's colour at its corner.
measure_in_scheme() {
    scheme=$1
    case_name=$1
    screenshot_prefix="windows-scheme-$2-"
    stop_wine
    run_layout_tool
    reset_installation
    panel=
    open_in_scheme || return
    capture ready "$contrast_ready"
    measure ready "$contrast_ready"
    panel=$(convert "$shot" -crop 1x1+2+2 -depth 8 txt:- | sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p')
    measure_focus
    install_and_measure success
}
run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1 ||
    fail "LogPixels could not be set back"
set_colours "Window=0 0 0" "WindowText=255 255 255" "ButtonFace=0 0 0" "ButtonText=255 255 255" \
    "GrayText=63 242 63" "Highlight=26 235 255" "HighlightText=0 0 0"
measure_in_scheme "inverted colours" inverted
[ "$panel" = "#FFFFFF" ] || fail "the window is $panel, not white"

run_wine reg add 'HKCU\Control Panel\Accessibility\HighContrast' /v Flags /t REG_SZ /d 127 /f >/dev/null 2>&1 ||
    fail "the high-contrast flag could not be set"
stop_wine
high_contrast=$(run_wine "$tools/high_contrast.exe" | tr -d '\r')
measure_in_scheme "inverted colours, high contrast" high-contrast
if [ "$high_contrast" = on ]; then
    [ "$panel" = "#000000" ] || fail "the system reports high contrast, and the window is $panel, not its black"
else
    echo "high contrast: this Wine reports none (SPI_GETHIGHCONTRAST: $high_contrast) with the flag set in" \
        "the registry; the window keeps its white design there"
    [ "$panel" = "#FFFFFF" ] || fail "without high contrast the window is $panel, not white"
fi

[ $failures = 0 ] && echo "all window cases passed under Wine; screenshots in $screenshots"
[ $failures = 0 ]
