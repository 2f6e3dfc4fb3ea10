#!/bin/bash
# The Windows installer's silent mode under Wine, in a prefix of its own: each command line
# against its exit code and what it leaves in the prefix, the shortcuts read with lnkinfo and the
# driver setup's folder's access list with the system's calls. Then a reinstallation, an
# unattended installation with an unknown switch on a desktop, a report larger than an unread
# standard error pipe, unusable TEMP values, a program folder that cannot be made, the wait for
# the driver setup, a running driver setup without elevation, repeated driver setups with and
# without elevation, concurrent installations (also while another program holds a mutex or an
# event named Global\ov_ni-installation), the installed program running, killed runs beside a
# person's copies of earlier versions, the program file's writer on its own, and DLLs planted
# beside the installer. The silent runs have no display but that one; command lines that are not the silent
# mode open the window, which the test sees on its own virtual display and ends.
#   silent_wine.sh <ov_ni-setup.exe> <product executable> <driver setup stand-in>
#                  <test tools folder> <the DLLs loaded on first use, blank-separated>
set -uo pipefail
setup=$1
product=$2
driver=$3
tools=$4
read -r -a delay_loaded <<<"$5"
. "$(dirname "$0")/wine_prefix.sh"
require_tools wine wineboot wineserver lnkinfo xvfb-run xdotool
require_title
[ -n "${OV_NI_OWN_DISPLAY:-}" ] || OV_NI_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"

start_prefix
failures=0
program='C:\Program Files\ov_ni\ov_ni.exe'

run_setup() { run_wine "$setup" "$@" >"$work/stdout" 2>"$work/stderr"; }
# The same without elevation, with the limited token of the administrator's log-on.
run_setup_unelevated() {
    run_wine "$tools/run_unelevated.exe" "$(windows_path "$setup")" "$@" >"$work/stdout" 2>"$work/stderr"
}

# Checks the prefix against what a case expects: program, desktop shortcut, driver runs.
expect_installation() {
    local installed=$1 desktop=$2 runs=$3
    if [ "$installed" = yes ]; then
        cmp -s "$program_files/ov_ni/ov_ni.exe" "$product" || fail "ov_ni.exe is not the product"
        [ "$(ls -A "$program_files/ov_ni")" = ov_ni.exe ] || fail "stray files beside ov_ni.exe: $(ls -A "$program_files/ov_ni")"
        [ "$(lnk_target "$common_programs/ov_ni.lnk")" = "$program" ] ||
            fail "Start-menu shortcut missing or pointing at '$(lnk_target "$common_programs/ov_ni.lnk")'"
        expect_only_target "$common_programs/ov_ni.lnk"
    else
        [ -z "$(installed_files)" ] || fail "something was installed: $(installed_files)"
    fi
    if [ "$desktop" = yes ]; then
        [ "$(lnk_target "$public_desktop/ov_ni.lnk")" = "$program" ] ||
            fail "desktop shortcut missing or pointing at '$(lnk_target "$public_desktop/ov_ni.lnk")'"
        expect_only_target "$public_desktop/ov_ni.lnk"
    else
        [ ! -e "$public_desktop/ov_ni.lnk" ] || fail "unexpected desktop shortcut"
    fi
    [ ! -e "$user_programs/ov_ni" ] && [ ! -e "$user_start_menu/ov_ni.lnk" ] && [ ! -e "$user_desktop/ov_ni.lnk" ] ||
        fail "something went to the user's own folders"
    [ "$(driver_runs)" = "$runs" ] || fail "the driver setup ran $(driver_runs) times, expected $runs"
    [ "$runs" != 1 ] || expect_driver_launch_folder
}

# The elevated installer writes the driver setup into a new folder under the Windows folder's
# Temp, with a random name and an access list that lets only Administrators and SYSTEM write, and
# starts it from there, working in that folder.
expect_driver_launch_folder() {
    local copies=("$system_temp"/ov_ni-*/CDM212364_Setup.exe)
    [ ${#copies[@]} = 1 ] && cmp -s "${copies[0]}" "$driver" ||
        fail "the driver setup is not kept once in a new folder under the Windows Temp: ${copies[*]}"
    local folder=${copies[0]%/*}
    [[ ${folder##*/} =~ ^ov_ni-[0-9a-f]{32}$ ]] || fail "the folder's name is not random: ${folder##*/}"
    expect_driver_run_in "$(elevated_launch_folder)"
    [ -z "$(ls -d "$temp_folder"/ov_ni-* "$temp_folder/CDM212364_Setup.exe" 2>/dev/null)" ] ||
        fail "the driver setup went to the user's temporary folder"
    if [ "$access_lists_kept" = yes ]; then
        run_wine "$tools/folder_acl.exe" "$(windows_path "$folder")" >"$work/acl" 2>&1 ||
            fail "the folder's access list is not the protected one: $(tr -d '\r' <"$work/acl")"
    else
        # Wine turns the list into the folder's mode: nobody but the owner may write, others
        # may not even look in, where a folder made without a list is open to all for reading.
        [[ $(stat -c %A "$folder") = d????-?--- ]] ||
            fail "the folder was not made with the protected list: mode $(stat -c %A "$folder")"
    fi
}

# Whether the system keeps a folder's access list: a control folder made with a protected list is
# read back. Wine 8 keeps none: it turns the list into the folder's Unix mode and reports a list
# made up from that mode.
run_wine "$tools/folder_acl.exe" --create "$(windows_path "$work/acl-control")" >"$work/acl" 2>&1 &&
    access_lists_kept=yes || access_lists_kept=no
[ "$access_lists_kept" = yes ] ||
    echo "NOTE: this Wine keeps no access lists (a folder made with a protected one reads back as" \
        "$(tr -d '\r' <"$work/acl" | tr '\n' ' ')); the driver folder's list is checked through the mode Wine makes of it"

# A shortcut holds its target and nothing else: every other field that lnkinfo knows is absent.
expect_only_target() {
    local fields
    fields=$(lnkinfo "$1" 2>/dev/null | grep -E '^[[:space:]]*(Description|Relative path|Working directory|Command line arguments|Icon location|Environment variables location)[[:space:]]*:')
    [ -z "$fields" ] || fail "$1 holds more than its target: $fields"
}

# Window mode: a visible window of the installer's process that is not the installer's window
# is the parser's report about an unknown switch, which is answered with Escape (a Return that
# reached the installer's window after the report had gone would press "Install"); then the
# installer's window opens. Sets $window, and $report to yes when there was a report.
window_of() {
    local process=$1 candidate
    for candidate in $(xdotool search --onlyvisible --pid "$process" 2>/dev/null); do
        if [ "$(xdotool getwindowname "$candidate")" = "$title" ]; then
            window=$candidate
            return 0
        fi
        # Answered again only when it is still there after a while.
        report=yes
        if [ $SECONDS -ge $((answered + 2)) ]; then
            answered=$SECONDS
            xdotool key --window "$candidate" Escape 2>/dev/null
        fi
    done
    ! kill -0 "$process" 2>/dev/null
}

# Which arguments count and the exact reports are the table in tests/unit/commandline_test.cpp;
# these rows show how the real installer acts on them.
# name | arguments | exit code (W: the window opens) | program | desktop shortcut | driver runs
# | parser's report (window mode)
cases=(
    "alone                 | -installglobal                         | 0 | yes | no  | 0 |"
    "all, another order    | -desktopicon -usbdriver -installglobal | 0 | yes | yes | 1 |"
    "slash switches        | /installglobal /usbdriver /desktopicon | 0 | yes | yes | 1 |"
    "wrong case            | -InstallGlobal -desktopicon            | W | no  | no  | 0 | yes"
    "switches without mode | -usbdriver -desktopicon                | W | no  | no  | 0 | no"
)

for row in "${cases[@]}"; do
    IFS='|' read -r case_name arguments code installed desktop runs expected_report <<<"$row"
    # Without the blanks around the columns.
    for column in case_name code installed desktop runs expected_report; do
        declare "$column=$(echo ${!column})"
    done
    reset_installation
    if [ "$code" = W ]; then
        use_display yes
        # shellcheck disable=SC2086
        start_wine "$work/stdout" "$work/stderr" "$setup" $arguments
        installer=$started
        window=
        report=no
        answered=-2
        wait_for window_of "$installer"
        [ -n "$window" ] || fail "no installer window: $(cat "$work/stderr")"
        [ "$report" = "$expected_report" ] || fail "the parser's report shown: $report, expected $expected_report"
        end_process "$installer"
    else
        use_display no
        # shellcheck disable=SC2086
        run_setup $arguments
        status=$?
        [ "$status" = "$code" ] || fail "exit code $status"
        [ ! -s "$work/stdout" ] || fail "the silent mode printed: $(cat "$work/stdout")"
    fi
    expect_installation "$installed" "$desktop" "$runs"
done

# An unattended installation on a desktop, as from a deployment tool or a scheduled task: the
# report of an unknown switch goes to standard error, or nowhere when there is none, and never
# waits for a person. The installer ends by itself, installs, and shows no window of its own. The
# report shows an argument's own text, in UTF-8 (Wine takes the arguments from a UTF-8 locale).
for stderr_kind in file none; do
    case_name="unknown switch, unattended on a desktop, standard error: $stderr_kind"
    use_display yes
    reset_installation
    (
        wine_environment
        export LC_ALL=C.UTF-8
        if [ "$stderr_kind" = file ]; then exec wine "$setup" -installglobal -bogus é 2>"$work/stderr"; fi
        exec wine "$setup" -installglobal -bogus é 2>&-
    ) >"$work/stdout" &
    installer=$!
    shown=no
    watch_installer() {
        [ -z "$(xdotool search --onlyvisible --pid "$installer" 2>/dev/null)" ] || shown=yes
        process_ended "$installer"
    }
    if wait_for watch_installer; then
        wait "$installer"
        status=$?
        [ "$status" = 0 ] || fail "exit code $status"
    else
        fail "still running after two minutes"
        end_process "$installer"
    fi
    [ "$shown" = no ] || fail "a window of the installer appeared"
    [ ! -s "$work/stdout" ] || fail "the silent mode printed: $(cat "$work/stdout")"
    if [ "$stderr_kind" = file ]; then
        [ "$(tr -d '\r' <"$work/stderr")" = "$(printf "Unknown option 'bogus'\nUnexpected parameter '\xc3\xa9'")" ] ||
            fail "the report on standard error: $(cat "$work/stderr")"
    fi
    expect_installation yes no 0
done

# The report of unknown arguments never waits: standard error a pipe that nobody reads, with a
# report far larger than the pipe holds. The installer installs and ends by itself with exit code
# 0, read whole by the launcher; what the pipe took is whole lines of the report, in order.
case_name="report larger than an unread standard error pipe"
use_display no
reset_installation
unknown=()
for i in $(seq 300); do unknown+=("-unknown-switch-$i"); done
start_wine "$work/stdout" "$work/stderr" "$tools/launch.exe" --unread-stderr "$(windows_path "$setup")" -installglobal "${unknown[@]}"
launcher=$started
if wait_for process_ended "$launcher"; then
    wait "$launcher"
    tr -d '\r' <"$work/stdout" >"$work/launched"
    [ "$(head -n 1 "$work/launched")" = "exit code 0x00000000" ] || fail "$(head -n 1 "$work/launched"), expected 0"
    reported=$(tail -n +2 "$work/launched")
    lines=$(printf '%s\n' "$reported" | grep -c .)
    [ "$lines" -gt 0 ] && [ "$reported" = "$(for i in $(seq "$lines"); do echo "Unknown option 'unknown-switch-$i'"; done)" ] ||
        fail "the pipe holds no report, or not its whole first lines: $(head -c 300 <<<"$reported")"
else
    fail "the installer hangs on its report"
    end_process "$launcher"
fi
expect_installation yes no 0

# An elevated installation does not use the user's TEMP, so no value of it fails one; without
# elevation a TEMP that cannot be used fails the driver setup.
# TEMP | elevated | exit code
temp_cases=(
    "long    | yes | 0x00000000"
    "file    | yes | 0x00000000"
    "control | yes | 0x00000000"
    "long    | no  | 0x00000001"
)
for row in "${temp_cases[@]}"; do
    IFS='|' read -r temp_kind elevated expected_code <<<"$row"
    for column in temp_kind elevated expected_code; do declare "$column=$(echo ${!column})"; done
    case_name="TEMP unusable ($temp_kind), elevated: $elevated"
    use_display no
    reset_installation
    launch=("$tools/launch.exe" --temp "$temp_kind")
    [ "$elevated" = yes ] || launch+=("$(windows_path "$tools/run_unelevated.exe")")
    run_wine "${launch[@]}" "$(windows_path "$setup")" -installglobal -usbdriver >"$work/stdout" 2>"$work/stderr"
    [ "$(tr -d '\r' <"$work/stdout")" = "exit code $expected_code" ] ||
        fail "$(tr -d '\r' <"$work/stdout"), expected $expected_code: $(cat "$work/stderr")"
    [ "$elevated" = no ] || expect_installation yes no 1
done

case_name="reinstall over an existing installation"
use_display no
reset_installation
run_setup -installglobal -desktopicon || fail "the first installation failed"
for file in "$program_files/ov_ni/ov_ni.exe" "$common_programs/ov_ni.lnk" "$public_desktop/ov_ni.lnk"; do
    echo damaged >"$file"
done
run_setup -installglobal -desktopicon || fail "the second installation failed with $?"
expect_installation yes yes 0

# The folder is made read-only in a mount namespace of the case's own. Wine's file operations
# happen in the wineserver as well as in the program, so both start inside it.
case_name="program folder cannot be made"
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    use_display no
    reset_installation
    stop_wine
    unshare --mount --propagation private /bin/bash -c '
        mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 99
        asked=$2
        shift 2
        "$@"
        status=$?
        # Asked for, the reason comes as one line on standard error.
        OV_NI_REPORT_FAILURE=1 "$@" 2>"$asked"
        wineserver -k; wineserver -w
        exit $status' read-only "$program_files" "$work/stderr-asked" \
        env -u DISPLAY OV_NI_DRIVER_RECORD="$driver_record_windows" wine "$setup" -installglobal -usbdriver -desktopicon \
        >"$work/stdout" 2>"$work/stderr"
    status=$?
    [ "$status" = 1 ] || fail "exit code $status, expected 1: $(cat "$work/stderr")"
    [ ! -s "$work/stdout" ] && [ ! -s "$work/stderr" ] || fail "the failure printed: $(cat "$work/stdout" "$work/stderr")"
    [ "$(tr -d '\r' <"$work/stderr-asked")" = "Unable to create target folder" ] ||
        fail "the reason asked for: $(cat "$work/stderr-asked")"
    expect_installation no no 0
else
    echo "SKIPPED [$case_name]: needs root and unshare for a read-only mount of its own"
fi

# Without elevation nothing needs protecting from the user's own processes: the driver setup is
# written to the user's temporary folder itself.
case_name="without elevation"
use_display no
reset_installation
run_setup_unelevated -installglobal -usbdriver
status=$?
[ "$status" = 0 ] || fail "exit code $status: $(cat "$work/stderr")"
cmp -s "$temp_folder/CDM212364_Setup.exe" "$driver" || fail "the driver setup is not in the user's temporary folder"
[ -z "$(ls -d "$system_temp"/ov_ni-* 2>/dev/null)" ] || fail "a folder was made under the Windows Temp"
expect_driver_run_in "$profile_windows\\Temp"

# The elevated driver setup works in its launch folder, whatever folder the installer was started
# from: here a shared download folder, where other users can put the DLLs and files that a setup
# looks up by a relative name.
case_name="driver setup started from a shared download folder, elevated"
use_display no
reset_installation
shared_downloads="${public_desktop%/*}/Downloads/dl"
mkdir -p "$shared_downloads"
cp "$setup" "$shared_downloads/ov_ni-setup.exe"
(cd "$shared_downloads" && run_wine "$shared_downloads/ov_ni-setup.exe" -installglobal -usbdriver) >"$work/stdout" 2>"$work/stderr" ||
    fail "exit code $?: $(cat "$work/stderr")"
expect_installation yes no 1
rm -rf "$shared_downloads"

# The installation ends only after the driver setup has ended: held, the setup keeps the silent
# installation waiting, without its record; let go, it records its run and the installation ends.
# Whether this prefix runs that many driver setup processes, and no ended one waits to be reaped
# (whichever prefix it was of: an ended process no longer names one): Wine frees an ended
# program's file only then.
driver_setups_are() { [ "$(prefix_processes CDM212364_Setup.exe | wc -l)" = "$1" ] && ! pgrep -r Z CDM212364_Setup >/dev/null; }

# Starts an installation with the driver setup, which waits until $driver_hold exists, once the
# setups of earlier cases are gone; $installer is its process. The arguments start the installer:
# "$setup" itself, or a program that starts it.
start_with_held_driver_setup() {
    wait_for driver_setups_are 0 || fail "earlier driver setups do not end"
    driver_hold=$work/release-driver
    rm -f "$driver_hold"
    start_wine "$work/stdout" "$work/stderr" "$@" -installglobal -usbdriver
    installer=$started
    wait_for driver_setup_running || fail "the driver setup never started"
}
case_name="the installation waits for the driver setup"
use_display no
reset_installation
start_with_held_driver_setup "$setup"
process_ended "$installer" && fail "the installation ended while the driver setup ran"
touch "$driver_hold"
wait "$installer"
status=$?
driver_hold=
[ "$status" = 0 ] || fail "exit code $status"
expect_installation yes no 1

# Without elevation the driver setup goes into the user's temporary folder itself, where a copy
# that still runs is not replaced: an installation started meanwhile fails with exit code 1 and the
# driver step's text, and the running copy's file stays, with nothing of the installation's beside it.
case_name="without elevation, a driver setup still running"
use_display no
reset_installation
start_with_held_driver_setup "$tools/run_unelevated.exe" "$(windows_path "$setup")"
OV_NI_REPORT_FAILURE=1 run_wine "$tools/run_unelevated.exe" "$(windows_path "$setup")" -installglobal -usbdriver \
    >"$work/stdout-second" 2>"$work/stderr-second"
status=$?
[ "$status" = 1 ] || fail "exit code $status while a driver setup runs, expected 1"
[ "$(tr -d '\r' <"$work/stderr-second")" = "Unable to write to temp directory" ] ||
    fail "the reason given: $(cat "$work/stderr-second")"
cmp -s "$temp_folder/CDM212364_Setup.exe" "$driver" || fail "the running driver setup's file changed"
[ "$(ls -A "$temp_folder" | grep -c CDM212364_Setup)" = 1 ] ||
    fail "left beside the running driver setup: $(ls -A "$temp_folder" | xargs)"
touch "$driver_hold"
wait "$installer" || fail "the first installation failed with $?"
driver_hold=

# Nothing removes an earlier run's driver setup. Each elevated run writes its own into a new
# launch folder and leaves it there, and the folders of earlier runs stay as they were, with what
# their setups unpacked beside themselves. Without elevation every run writes the setup to the same
# file in the user's temporary folder: a later run replaces the earlier run's file with a new one,
# which stays in place after the run.
case_name="repeated driver setups, elevated"
use_display no
reset_installation
earlier_folders=()
for run in 1 2 3; do
    run_setup -installglobal -usbdriver || fail "run $run: exit code $?"
    new_folders=$(ls -d "$system_temp"/ov_ni-* | grep -vxF -f <(printf '%s\n' "${earlier_folders[@]}" ""))
    [ "$(echo "$new_folders" | grep -c .)" = 1 ] ||
        fail "run $run made the launch folders '$(echo $new_folders)', expected one"
    for folder in "${earlier_folders[@]}"; do
        [ "$(ls -A "$folder" | xargs)" = "CDM212364_Setup.exe driver.inf" ] && cmp -s "$folder/CDM212364_Setup.exe" "$driver" &&
            [ "$(cat "$folder/driver.inf")" = "unpacked beside the setup in ${folder##*/}" ] ||
            fail "run $run changed the launch folder of an earlier run: ${folder##*/} holds $(ls -A "$folder" | xargs)"
    done
    for folder in $new_folders; do
        echo "unpacked beside the setup in ${folder##*/}" >"$folder/driver.inf"
        earlier_folders+=("$folder")
    done
done
[ "$(driver_runs)" = 3 ] || fail "the driver setup ran $(driver_runs) times, expected 3"

case_name="repeated driver setups, without elevation"
reset_installation
for run in 1 2 3; do
    # Wine lets go of an ended program's file only once the program is reaped.
    wait_for driver_setups_are 0 || fail "run $run: an earlier driver setup has not ended"
    run_setup_unelevated -installglobal -usbdriver || fail "run $run: exit code $?: $(cat "$work/stderr")"
    cmp -s "$temp_folder/CDM212364_Setup.exe" "$driver" || fail "run $run: the driver setup is not in the user's temporary folder"
    [ "$(ls -A "$temp_folder" | grep CDM212364_Setup)" = CDM212364_Setup.exe ] ||
        fail "run $run: left beside the driver setup: $(ls -A "$temp_folder" | xargs)"
    # A second name for the earlier run's file tells it from a new file under the same name.
    [ "$run" = 1 ] || ! [ "$temp_folder/CDM212364_Setup.exe" -ef "$work/earlier-setup" ] ||
        fail "run $run: the earlier run's file was not replaced"
    ln -f "$temp_folder/CDM212364_Setup.exe" "$work/earlier-setup"
done
[ "$(driver_runs)" = 3 ] || fail "the driver setup ran $(driver_runs) times, expected 3"
[ -z "$(ls -d "$system_temp"/ov_ni-* 2>/dev/null)" ] || fail "a folder was made under the Windows Temp"
rm -f "$work/earlier-setup"

# Installations started at once all succeed, round after round, and none waits for ever: not
# while another program of any user holds the name "Global\ov_ni-installation" as a mutex for
# good, nor when it is taken by an event (tools/take_name.cpp).
# name taken by | installations
concurrent_rounds=(
    "nobody | 12"
    "mutex  | 12"
    "event  | 12"
)
use_display no
for round in "${concurrent_rounds[@]}"; do
    IFS='|' read -r taken_by count <<<"$round"
    for column in taken_by count; do declare "$column=$(echo ${!column})"; done
    case_name="concurrent installations, the name taken by $taken_by"
    reset_installation
    taker=
    if [ "$taken_by" != nobody ]; then
        rm -f "$work/taken"
        start_wine "$work/take.out" "$work/take.err" "$tools/take_name.exe" "$taken_by" "$(windows_path "$work/taken")"
        taker=$started
        wait_for test -e "$work/taken" || fail "the name was not taken: $(cat "$work/take.err")"
    fi
    installers=()
    for i in $(seq "$count"); do
        start_wine "$work/stdout-$i" "$work/stderr-$i" "$setup" -installglobal -desktopicon
        installers+=("$started")
    done
    for i in "${!installers[@]}"; do
        if wait_for process_ended "${installers[$i]}"; then
            wait "${installers[$i]}"
            status=$?
            [ "$status" = 0 ] || fail "installation $((i + 1)) of $count: exit code $status"
        else
            fail "installation $((i + 1)) of $count still runs after two minutes"
            end_process "${installers[$i]}"
        fi
    done
    [ -z "$taker" ] || end_process "$taker"
    expect_installation yes yes 0
done

# Windows replaces no running program's file, and the installation does not move it aside either:
# with a program running from ov_ni.exe (one that waits), the installation fails with exit code 1
# and the step's text, the old file stays byte for byte, and nothing of the installation's is left
# beside it. Once the program has ended, the next installation replaces it.
case_name="installed program running"
use_display no
reset_installation
mkdir -p "$program_files/ov_ni"
cp "$tools/move_into_place_test.exe" "$program_files/ov_ni/ov_ni.exe"
start_wine /dev/null /dev/null "$program" --wait
running=$started
runs_program() { [ -n "$(prefix_processes 'ov_ni\.exe --wait')" ]; }
if wait_for runs_program; then
    OV_NI_REPORT_FAILURE=1 run_setup -installglobal
    status=$?
    [ "$status" = 1 ] || fail "exit code $status while the program runs, expected 1"
    [ "$(tr -d '\r' <"$work/stderr")" = "Unable to write to target folder" ] ||
        fail "the reason given: $(cat "$work/stderr")"
    cmp -s "$program_files/ov_ni/ov_ni.exe" "$tools/move_into_place_test.exe" || fail "the running program's file changed"
    [ "$(ls -A "$program_files/ov_ni")" = ov_ni.exe ] || fail "left beside the running program: $(ls -A "$program_files/ov_ni")"
    runs_program || fail "the running program has gone"
    end_process "$running"
    run_setup -installglobal || fail "the installation after the program ended failed with $?"
    expect_installation yes no 0
else
    fail "the program at ov_ni.exe does not run"
    end_process "$running"
fi

# Killed runs left their marked temporary files beside every file that an installation writes,
# and a person keeps copies of earlier versions there under names of their own. Each file's writer
# removes the marked files beside its own target, just before it writes it, and nothing else: a
# run removes those beside the desktop shortcut only when it makes the desktop shortcut, and those
# beside the driver setup in the user's temporary folder only when it writes the setup there. A
# person's files stay, whatever their names look like. Each row starts from the same leftovers.
# how the run starts | its switches | the files whose marked leftovers it removes
leftover_runs=(
    "elevated   | -installglobal                          | program start_menu"
    "elevated   | -installglobal -desktopicon             | program start_menu desktop"
    "unelevated | -installglobal -usbdriver               | program start_menu driver"
)
declare -A leftover_targets=(
    [program]="$program_files/ov_ni/ov_ni.exe"
    [start_menu]="$common_programs/ov_ni.lnk"
    [desktop]="$public_desktop/ov_ni.lnk"
    [driver]="$temp_folder/CDM212364_Setup.exe"
)
look_alikes=(.2.7.old .backup.tmp .1-2.tmp .~ov_ni-5e0c7a91~1234.tmp)
killed_run=.~ov_ni-5e0c7a91~1234-5678.tmp
use_display no
for row in "${leftover_runs[@]}"; do
    IFS='|' read -r how arguments removed <<<"$row"
    for column in how arguments removed; do declare "$column=$(echo ${!column})"; done
    case_name="killed runs beside a person's copies of earlier versions, $how $arguments"
    reset_installation
    mkdir -p "$program_files/ov_ni"
    for target in "${leftover_targets[@]}"; do
        echo "cut short" >"$target$killed_run"
        for ending in "${look_alikes[@]}"; do echo "a person's copy" >"$target$ending"; done
    done
    [ "$how" = elevated ] && run=run_setup || run=run_setup_unelevated
    # shellcheck disable=SC2086
    "$run" $arguments || fail "exit code $?: $(cat "$work/stderr")"
    for name in "${!leftover_targets[@]}"; do
        target=${leftover_targets[$name]}
        if [[ " $removed " = *" $name "* ]]; then
            [ ! -e "$target$killed_run" ] || fail "the leftover beside ${target##*/} ($name) was kept"
        else
            [ "$(cat "$target$killed_run" 2>/dev/null)" = "cut short" ] ||
                fail "the leftover beside ${target##*/} ($name) was removed by a run that does not write it"
        fi
        for ending in "${look_alikes[@]}"; do
            [ "$(cat "$target$ending" 2>/dev/null)" = "a person's copy" ] || fail "${target##*/}$ending was not kept"
        done
        rm -f "$target$killed_run" "${look_alikes[@]/#/$target}"
    done
done

# The program file's writer on its own, against what can be at its target, and the leftovers of
# earlier installations.
case_name="move into place"
use_display no
mkdir -p "$work/move"
run_wine "$tools/move_into_place_test.exe" "$(windows_path "$work/move")" >"$work/stdout" 2>&1 ||
    fail "$(tr -d '\r' <"$work/stdout")"

# A DLL planted beside the installer under the name of a DLL that it loads on first use must not
# load: Windows' search order, the program's folder first, is imitated by preferring native DLLs.
# The first control, a program that imports the same DLLs the ordinary way, loads every planted
# one. The second, a program that imports only user32, loads the ones that Wine's own user32 loads
# before any program code runs (on Windows user32 is a known DLL and loads none from the program's
# folder): the installer may load those and no others.
# name | program | arguments (W: the window, ended once shown) | planted DLLs expected to load
# (wine: those of the second control)
planted_cases=(
    "ordinary imports    | static_imports.exe |   | ${delay_loaded[*]}"
    "user32 alone        | user32_only.exe    |   | wine"
    "silent installation | ov_ni-setup.exe    | -installglobal -usbdriver -desktopicon | wine"
    "window              | ov_ni-setup.exe    | W | wine"
)
downloads=$work/downloads
overrides=$WINEDLLOVERRIDES
for dll in "${delay_loaded[@]}"; do overrides+=";$dll=n,b"; done
for row in "${planted_cases[@]}"; do
    IFS='|' read -r case_name program_name arguments expected <<<"$row"
    for column in case_name program_name arguments expected; do
        declare "$column=$(echo ${!column})"
    done
    case_name="planted DLLs, $case_name"
    reset_installation
    rm -rf "$downloads" "$work/marker"
    mkdir -p "$downloads"
    cp "$tools"/planted/*.dll "$downloads/"
    if [ "$program_name" = ov_ni-setup.exe ]; then cp "$setup" "$downloads/"; else cp "$tools/$program_name" "$downloads/"; fi
    export OV_NI_DLL_MARKER
    OV_NI_DLL_MARKER=$(windows_path "$work/marker")
    if [ "$arguments" = W ]; then
        use_display yes
        WINEDLLOVERRIDES=$overrides start_wine "$work/stdout" "$work/stderr" "$downloads/$program_name"
        installer=$started
        window=
        report=no
        answered=-2
        wait_for window_of "$installer"
        [ -n "$window" ] || fail "no installer window"
        end_process "$installer"
    else
        use_display no
        # shellcheck disable=SC2086
        WINEDLLOVERRIDES=$overrides run_wine "$downloads/$program_name" $arguments >"$work/stdout" 2>"$work/stderr" ||
            fail "exit code $?"
    fi
    unset OV_NI_DLL_MARKER
    loaded=$(cat "$work/marker" 2>/dev/null | tr -d '\r' | sed 's/.*\\//; s/\.dll$//I' | tr 'A-Z' 'a-z' | sort | xargs)
    if [ "$program_name" = user32_only.exe ]; then
        loaded_by_wine=$loaded
        [ -z "$loaded" ] || echo "NOTE: Wine's own user32 loads these planted DLLs from the program's folder: $loaded"
    fi
    if [ "$expected" = wine ]; then
        # Those that Wine's own user32 loads may be loaded, no others.
        [ -z "$(comm -23 <(printf '%s\n' $loaded) <(printf '%s\n' ${loaded_by_wine-unknown}))" ] ||
            fail "planted DLLs loaded: '${loaded}', expected no others than '${loaded_by_wine-unknown}'"
    else
        [ "$loaded" = "$(printf '%s\n' $expected | sort | xargs)" ] ||
            fail "planted DLLs loaded: '${loaded}', expected '${expected}'"
    fi
done

if [ "$failures" != 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all silent-mode cases passed under Wine"
