#!/bin/bash
# The real installer's silent mode, run without a display inside a private mount namespace with
# empty machine-wide folders and an empty /tmp, where root's driver setup goes: each command line
# against its exit code and the files it leaves.
#   silent_linux.sh <ov_ni-setup> <product stand-in>
# Run it through run_isolated.sh system-and-temp-folders.
set -uo pipefail
setup=$1
product=$2
[ "${OV_NI_PRIVATE_SYSTEM_FOLDERS:-}" = 1 ] && [ "${OV_NI_PRIVATE_TEMP_FOLDER:-}" = 1 ] ||
    { echo "run me through run_isolated.sh system-and-temp-folders"; exit 2; }

work=$(mktemp -d /tmp/ov_ni-silent-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# Root's driver setup goes into a new folder in /tmp, "ov_ni-" and six letters or digits, whatever
# TMPDIR says; this /tmp is the test's own.
launch_folders() { find /tmp -mindepth 1 -maxdepth 1 -type d -name 'ov_ni-??????' | sort; }

reset_machine() {
    rm -rf /opt/* /usr/local/share/* /etc/skel/* "$work/home" "$work/tmp" "$work/driver-record"
    launch_folders | xargs -r rm -rf
    mkdir -p "$work/home" "$work/tmp"
}

# Runs the installer as a script or the elevated child would: no display, private home and temp.
run_setup() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp" \
        OV_NI_DRIVER_RECORD="$work/driver-record" "$setup" "$@" >"$work/stdout" 2>"$work/stderr"
}

# Checks the machine against what a case expects: program, desktop shortcut, driver runs.
expect_installation() {
    local program=$1 desktop=$2 driver_runs=$3
    if [ "$program" = yes ]; then
        cmp -s /opt/ov_ni/ov_ni "$product" || fail "/opt/ov_ni/ov_ni is not the product"
        [ "$(stat -c %a /opt/ov_ni/ov_ni)" = 755 ] || fail "program mode is not 755"
        grep -qx 'Exec="/opt/ov_ni/ov_ni"' /usr/local/share/applications/ov_ni.desktop ||
            fail "start menu entry missing or wrong"
        [ "$(ls -A /opt/ov_ni)" = ov_ni ] || fail "stray files in /opt/ov_ni: $(ls -A /opt/ov_ni)"
    else
        local installed
        installed=$(find /opt /usr/local/share /etc/skel -type f)
        [ -z "$installed" ] || fail "something was installed: $installed"
    fi
    if [ "$desktop" = yes ]; then
        grep -qx 'Exec="/opt/ov_ni/ov_ni"' /etc/skel/Desktop/ov_ni.desktop || fail "desktop entry missing or wrong"
    else
        [ ! -e /etc/skel/Desktop/ov_ni.desktop ] || fail "unexpected desktop entry"
    fi
    local runs=0 folder
    [ -f "$work/driver-record" ] && runs=$(grep -c '^cwd=' "$work/driver-record")
    [ "$runs" = "$driver_runs" ] || fail "driver setup ran $runs times, expected $driver_runs"
    [ "$runs" = 0 ] || [ "$(grep -cx 'argc=0' "$work/driver-record")" = "$runs" ] || fail "driver setup got arguments"
    [ "$(launch_folders | wc -l)" = "$driver_runs" ] || fail "launch folders in /tmp: $(launch_folders)"
    for folder in $(launch_folders); do
        [ "$(ls -A "$folder")" = CDM212364_Setup.exe ] || fail "$folder holds: $(ls -A "$folder")"
    done
    [ -z "$(ls -A "$work/tmp")" ] || fail "root wrote into TMPDIR: $(ls -A "$work/tmp")"
}

# Which arguments count and the exact reports are the table in tests/unit/commandline_test.cpp;
# these rows show how the real installer acts on them.
# name | arguments | exit code (W: the window mode) | program | desktop shortcut | driver runs
cases=(
    "alone                 | -installglobal                           | 0 | yes | no  | 0"
    "all, any order        | -desktopicon -usbdriver -installglobal   | 0 | yes | yes | 1"
    "slash switches        | /installglobal /desktopicon              | 0 | yes | yes | 0"
    "wrong case            | -InstallGlobal -desktopicon              | W | no  | no  | 0"
    "switches without mode | -usbdriver -desktopicon                  | W | no  | no  | 0"
)

for row in "${cases[@]}"; do
    IFS='|' read -r case_name arguments code program desktop driver_runs <<<"$row"
    case_name=$(echo $case_name)
    reset_machine
    # shellcheck disable=SC2086
    run_setup $arguments
    status=$?
    if [ "$(echo $code)" = W ]; then
        # Not the silent mode: the window would open, and without a display it says so in one line.
        [ "$status" != 0 ] || fail "window mode without a display ended with 0"
        grep -q "DISPLAY" "$work/stderr" || fail "no word about the display: $(cat "$work/stderr")"
    else
        [ "$status" = "$(echo $code)" ] || fail "exit code $status: $(cat "$work/stderr")"
        [ ! -s "$work/stdout" ] || fail "silent mode printed: $(cat "$work/stdout")"
    fi
    expect_installation $(echo $program) $(echo $desktop) $(echo $driver_runs)
done

# Every argument that is no switch is reported on standard error in the parser's words, each on
# its own line, with the argument's own bytes in any locale, and the installation runs as without
# it.
# report_case <name> <locale> <driver runs> <report> <arguments>...
report_case() {
    case_name="ignored arguments reported: $1"
    local locale=$2 runs=$3 report=$4 status
    shift 4
    reset_machine
    LC_ALL=$locale run_setup "$@"
    status=$?
    [ "$status" = 0 ] || fail "exit code $status"
    expect_installation yes no "$runs"
    [ "$(cat "$work/stderr")" = "$report" ] || fail "report on standard error: $(od -c "$work/stderr" | head -n 5)"
}
# Text that the C locale cannot show; bytes that are not UTF-8 in a UTF-8 locale, with switches
# after them that still count.
report_case "text in the C locale" C 0 $'Unknown option \'bogus\'\nUnexpected parameter \'\xc3\xa9\'' \
    -bogus $'\xc3\xa9' -installglobal
report_case "bytes that are not UTF-8" C.UTF-8 1 $'Unexpected parameter \'\xff\'\nUnknown option \'\xc3\'' \
    $'\xff' $'-\xc3' -installglobal -usbdriver

# The report never waits: standard error is a pipe that is held open but never read, and the
# report is larger than the pipe holds. The installer installs and ends by itself; what the pipe
# took is whole lines of the report, in order. (timeout only ends a hang.)
case_name="report larger than an unread standard error pipe"
reset_machine
mkfifo "$work/unread"
exec 8<>"$work/unread"
unknown=()
for i in $(seq 3000); do unknown+=("-unknown-switch-$i"); done
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp" \
    timeout 120 "$setup" -installglobal "${unknown[@]}" >"$work/stdout" 2>"$work/unread"
status=$?
[ "$status" = 0 ] || fail "exit code $status (124: it hung on its report)"
reported=$(dd bs=1M count=1 iflag=nonblock <&8 2>/dev/null)
exec 8<&-
lines=$(printf '%s\n' "$reported" | grep -c .)
[ "$lines" -gt 0 ] && [ "$reported" = "$(for i in $(seq "$lines"); do echo "Unknown option 'unknown-switch-$i'"; done)" ] ||
    fail "the pipe holds no report, or not its whole first lines: $(head -c 300 <<<"$reported")"
expect_installation yes no 0

# Wherever standard error leads, the report arrives as whole lines or not at all, and writing it
# neither ends nor stops the installer: it installs as without the arguments and ends with 0.
# Each way of standard error is a function that runs the installer with the arguments given and
# leaves its exit code in $work/status and what arrived in $work/arrived.
setup_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp")
# A pipe whose reader has gone after one byte, as with `2>&1 >/dev/null | head -c 1`.
to_closed_pipe() {
    "${setup_env[@]}" "$setup" "$@" 2>&1 >/dev/null | head -c 1 >"$work/arrived"
    echo "${PIPESTATUS[0]}" >"$work/status"
}
# A file that is already larger than the file-size limit, which the program still fits in.
to_file_beyond_size_limit() {
    truncate -s 2M "$work/stderr-file"
    (ulimit -f 1024 && "${setup_env[@]}" "$setup" "$@" 2>>"$work/stderr-file")
    echo $? >"$work/status"
    [ "$(stat -c %s "$work/stderr-file")" = $((2 * 1024 * 1024)) ] && : >"$work/arrived" ||
        tail -c +$((2 * 1024 * 1024 + 1)) "$work/stderr-file" >"$work/arrived"
}
# A socket, as a journal stream is one.
to_socket() {
    "${setup_env[@]}" python3 -c '
import socket, subprocess, sys
mine, theirs = socket.socketpair()
run = subprocess.Popen(sys.argv[3:], stdout=subprocess.DEVNULL, stderr=theirs)
theirs.close()
arrived = b""
while True:
    piece = mine.recv(65536)
    if not piece:
        break
    arrived += piece
open(sys.argv[1], "wb").write(arrived)
open(sys.argv[2], "w").write(str(run.wait()))' "$work/arrived" "$work/status" "$setup" "$@"
}
# A pipe that is read all the time.
to_read_pipe() {
    "${setup_env[@]}" "$setup" "$@" 2>&1 >/dev/null | cat >"$work/arrived"
    echo "${PIPESTATUS[0]}" >"$work/status"
}
# A terminal of the test's own (script) that stops background writers (stty tostop), with the
# installer run in the background by a shell with job control. A stopped installer is let go
# again and counted as such.
to_terminal_in_background() {
    cat >"$work/background.sh" <<EOF
stty tostop
$(printf '%q ' "${setup_env[@]}" "$setup" "$@") &
pid=\$!
for i in \$(seq 300); do
    case \$(ps -o stat= -p \$pid) in T*) echo stopped >"$work/status"; kill -CONT \$pid; break ;; "") break ;; esac
    sleep 0.1
done
wait \$pid
echo \$? >>"$work/status"
EOF
    : >"$work/status"
    script -qec "bash -m $work/background.sh" /dev/null | tr -d '\r' | grep -v '^$' >"$work/arrived"
}
# A terminal whose reader never reads (a pty of the test's own), which fills up halfway through the
# report. (The installer is ended after two minutes only if it hangs.)
to_unread_terminal() {
    "${setup_env[@]}" python3 -c '
import os, subprocess, sys
master, terminal = os.openpty()
run = subprocess.Popen(sys.argv[3:], stdout=subprocess.DEVNULL, stderr=terminal)
os.close(terminal)
try:
    status = run.wait(timeout=120)
except subprocess.TimeoutExpired:
    run.kill()
    status = "hung"
os.set_blocking(master, False)
arrived = b""
try:
    while piece := os.read(master, 65536):
        arrived += piece
except OSError:
    pass
open(sys.argv[1], "wb").write(arrived.replace(b"\r\n", b"\n"))
open(sys.argv[2], "w").write(str(status))' "$work/arrived" "$work/status" "$setup" "$@"
}
long_argument=-$(head -c 100000 /dev/zero | tr '\0' 'a')
thousand=()
for i in $(seq 1000); do thousand+=("-unknown-$i"); done
# name | way | arguments (a name below) | rounds | what must arrive: all, the first byte, nothing,
# whole lines (the report's first lines, each with its line end, or none)
report_destinations=(
    "a pipe whose reader has gone      | to_closed_pipe            | thousand | 10 | first byte"
    "a file beyond the file-size limit | to_file_beyond_size_limit | bogus    | 1  | nothing"
    "a socket                          | to_socket                 | bogus    | 1  | all"
    "a read pipe, a line longer than the pipe | to_read_pipe       | long     | 1  | all"
    "a terminal that stops background writers | to_terminal_in_background | bogus | 1 | nothing"
    "a terminal that is not read              | to_unread_terminal        | thousand | 1 | whole lines"
)
for row in "${report_destinations[@]}"; do
    IFS='|' read -r name way argument_set rounds arrives <<<"$row"
    case_name="report to $(echo $name)"
    case $(echo $argument_set) in
    thousand) arguments=("${thousand[@]}") ;;
    bogus) arguments=(-bogus) ;;
    long) arguments=("$long_argument" -bogus) ;;
    esac
    report=$(printf 'Unknown option %s\n' "${arguments[@]#-}" | sed "s/option \(.*\)$/option '\1'/")
    for ((round = 0; round < $(echo $rounds); round++)); do
        reset_machine
        $(echo $way) -installglobal "${arguments[@]}"
        [ "$(cat "$work/status")" = 0 ] || { fail "round $round: exit code $(cat "$work/status")"; break; }
        expect_installation yes no 0
        case $(echo $arrives) in
        all) [ "$(cat "$work/arrived")" = "$report" ] || fail "what arrived: $(head -c 300 "$work/arrived")" ;;
        "first byte") [ "$(cat "$work/arrived")" = U ] || fail "what arrived: $(head -c 300 "$work/arrived")" ;;
        nothing) [ ! -s "$work/arrived" ] || fail "what arrived: $(head -c 300 "$work/arrived")" ;;
        "whole lines")
            lines=$(grep -c . "$work/arrived")
            [ "$(cat "$work/arrived")" = "$(head -n "$lines" <<<"$report")" ] && [ -z "$(tail -c 1 "$work/arrived")" ] ||
                fail "not whole first lines of the report: $(tail -c 200 "$work/arrived" | od -c | tail -n 4)" ;;
        esac
    done
done

# Standard error, a pipe of the caller's, is opened again only for a report: not at all without
# one, and with one (the control that the trace sees the opening).
# arguments | opened: yes or no
for row in "-installglobal | no" "-installglobal -bogus | yes"; do
    IFS='|' read -r arguments opened <<<"$row"
    case_name="standard error opened for a report ($(echo $arguments)): $(echo $opened)"
    command -v strace >/dev/null || { echo "SKIPPED [$case_name]: strace is missing"; continue; }
    reset_machine
    # shellcheck disable=SC2086
    strace -f -qq -e trace=open,openat -o "$work/opened" "${setup_env[@]}" "$setup" $arguments 2>&1 >/dev/null | cat >/dev/null
    grep -q '"/proc/self/fd/2"' "$work/opened" && found=yes || found=no
    [ "$found" = "$(echo $opened)" ] || fail "standard error opened: $found"
    expect_installation yes no 0
done

case_name="reinstall over an existing installation"
reset_machine
run_setup -installglobal -desktopicon || fail "first install failed"
echo damaged >/opt/ov_ni/ov_ni
echo damaged >/etc/skel/Desktop/ov_ni.desktop
run_setup -installglobal -desktopicon || fail "second install failed with $?"
expect_installation yes yes 0

# A failed silent installation says nothing: exit code 1 alone, unless its caller asks for the
# reason with OV_NI_REPORT_FAILURE=1, which gets it as one line on standard error. The report of
# ignored arguments stays either way. Nothing is undone: the program folder that a first
# installation made stays when writing the program fails.
fail_read_only() { mount -o remount,ro /opt; run_setup "$@"; local status=$?; mount -o remount,rw /opt; return $status; }
fail_file_size() { (ulimit -f 20 && run_setup "$@"); }
# name | how it fails | OV_NI_REPORT_FAILURE (- unset) | further arguments | standard error | /opt afterwards
failure_cases=(
    "folder cannot be made          | fail_read_only | - | -desktopicon -usbdriver |                                 | "
    "folder cannot be made, asked   | fail_read_only | 1 | -desktopicon -usbdriver | Unable to create target folder  | "
    "asked with another value       | fail_read_only | 0 |                         |                                 | "
    "with an unknown argument       | fail_read_only | - | -bogus                  | Unknown option 'bogus'          | "
    "with an unknown argument, asked| fail_read_only | 1 | -bogus                  | Unknown option 'bogus'\\nUnable to create target folder | "
    "file-size limit                | fail_file_size | - |                         |                                 | ov_ni"
    "file-size limit, asked         | fail_file_size | 1 |                         | Unable to write to target folder | ov_ni"
)
for row in "${failure_cases[@]}"; do
    IFS='|' read -r case_name how asked arguments expected opt_after <<<"$row"
    case_name="silent failure: $(echo $case_name)"
    reset_machine
    if [ "$(echo $asked)" = - ]; then unset OV_NI_REPORT_FAILURE; else export OV_NI_REPORT_FAILURE=$(echo $asked); fi
    # shellcheck disable=SC2086
    $(echo $how) -installglobal $arguments
    status=$?
    unset OV_NI_REPORT_FAILURE
    [ "$status" = 1 ] || fail "exit code $status, expected 1"
    [ ! -s "$work/stdout" ] || fail "printed on standard output: $(cat "$work/stdout")"
    expected=$(printf '%b' "$(sed 's/^ *//; s/ *$//' <<<"$expected")")
    [ "$(cat "$work/stderr")" = "$expected" ] || fail "standard error: $(od -c "$work/stderr" | head -n 5)"
    [ "$(ls -A /opt)" = "$(echo $opt_after)" ] || fail "in /opt: $(ls -A /opt)"
    [ -z "$(find /opt /usr/local/share /etc/skel -type f)" ] || fail "files were installed: $(find /opt /usr/local/share /etc/skel -type f)"
done

# A failing installation beside a sound one, started at the same moment: the failing one (a
# file-size limit) makes the program folder and fails on the program while the sound one has
# found the folder there and is about to write into it. Nothing of the failing one's may take the
# folder from under the sound one. Plain rounds race as they come; in the stretched ones strace
# holds each installer at every call that looks for, makes or renames a folder called "ov_ni"
# (in /opt's descriptor): the failing one for 1 s after each, the sound one from 0.5 s before each
# until 1 s after it, so that the failing one ends between the sound one's finding the folder and
# its writing into it.
case_name="a failing installation beside a sound one"
plain_rounds=20
stretched_rounds=0
command -v strace >/dev/null && stretched_rounds=3
folder_calls=mkdirat,renameat2,newfstatat,statx
hold() { strace -f -qq -o /dev/null -P ov_ni -e trace=$folder_calls -e inject=$folder_calls:"$1" "${@:2}"; }
for ((round = 0; round < plain_rounds + stretched_rounds; round++)); do
    reset_machine
    failing_hold=() sound_hold=()
    if [ $round -ge $plain_rounds ]; then
        failing_hold=(hold delay_exit=1000000)
        sound_hold=(hold delay_enter=500000:delay_exit=1000000)
    fi
    (ulimit -f 20 && "${failing_hold[@]}" env -u DISPLAY HOME="$work/home" TMPDIR="$work/tmp" "$setup" -installglobal) &
    failing=$!
    "${sound_hold[@]}" env -u DISPLAY HOME="$work/home" TMPDIR="$work/tmp" "$setup" -installglobal -desktopicon \
        >"$work/stdout" 2>"$work/stderr"
    status=$?
    wait $failing
    failing_status=$?
    [ "$failing_status" = 1 ] || fail "round $round: the failing installation ended with $failing_status"
    [ "$status" = 0 ] || { fail "round $round: the sound installation ended with $status"; break; }
    expect_installation yes yes 0
done
[ "$stretched_rounds" != 0 ] || echo "SKIPPED [$case_name, stretched rounds]: strace is missing"

# Files of killed writers carry the installer's mark. Each writer removes those beside its own
# target before it writes: those beside the desktop entry go only with a run that writes the entry.
# A person's files of similar names stay, and so do a folder and a link under a marked name.
marker='~ov_ni-7e1f~'
case_name="marked leftovers beside what a run writes are removed, a person's files kept"
reset_machine
mkdir -p /opt/ov_ni /etc/skel/Desktop /usr/local/share/applications "$work/outside"
beside_program=/opt/ov_ni/.ov_ni.${marker}a1B2c3
beside_menu_entry=/usr/local/share/applications/.ov_ni.desktop.${marker}Q1w2E3
beside_desktop_entry=/etc/skel/Desktop/.ov_ni.desktop.${marker}x9Y8z7
for leftover in "$beside_program" "$beside_menu_entry" "$beside_desktop_entry"; do echo "cut short" >"$leftover"; done
kept=(/opt/ov_ni/.ov_ni.backup /opt/ov_ni/.ov_ni.a1B2c3 /etc/skel/Desktop/.ov_ni.desktop.backup "$work/outside/file")
for file in "${kept[@]}"; do echo "a person's" >"$file"; done
marked_folder=/opt/ov_ni/.ov_ni.${marker}D4e5F6
marked_link=/usr/local/share/applications/.ov_ni.desktop.${marker}L1n2K3
mkdir "$marked_folder"
ln -s "$work/outside/file" "$marked_link"
run_setup -installglobal || fail "install without the desktop icon failed with $?"
[ ! -e "$beside_program" ] || fail "the leftover beside the program stayed"
[ ! -e "$beside_menu_entry" ] || fail "the leftover beside the start menu entry stayed"
[ -e "$beside_desktop_entry" ] || fail "the leftover beside the desktop entry went with a run that did not write it"
run_setup -installglobal -desktopicon || fail "install with the desktop icon failed with $?"
[ ! -e "$beside_desktop_entry" ] || fail "the leftover beside the desktop entry stayed"
for file in "${kept[@]}"; do [ "$(cat "$file")" = "a person's" ] || fail "$file was touched"; done
[ -d "$marked_folder" ] || fail "the marked folder was removed"
[ -L "$marked_link" ] || fail "the marked link was removed"
rm -rf "${kept[@]}" "$marked_folder" "$marked_link" "$work/outside"
expect_installation yes yes 0
[ "$(ls -A /usr/local/share/applications)" = ov_ni.desktop ] ||
    fail "left in the start menu: $(ls -A /usr/local/share/applications)"
[ "$(ls -A /etc/skel/Desktop)" = ov_ni.desktop ] || fail "left on the desktop: $(ls -A /etc/skel/Desktop)"

# A run killed while it writes (here by strace at the flush of the program, once every byte is
# written) leaves its marked temporary file, which no other user can open: nobody can take it for a
# live writer's by holding a lock on it, and the next run removes it. The other user's attempt
# (as nobody) holds whatever it got until the next run has ended.
case_name="a killed run's temporary file, another user's lock on it"
if command -v strace >/dev/null; then
    reset_machine
    strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=1 \
        env -u DISPLAY HOME="$work/home" TMPDIR="$work/tmp" "$setup" -installglobal >/dev/null 2>&1 &&
        fail "the run was not killed"
    leftovers=(/opt/ov_ni/.ov_ni.${marker}??????)
    if [ -f "${leftovers[0]}" ] && [ ${#leftovers[@]} = 1 ]; then
        [ "$(stat -c '%a %U' "${leftovers[0]}")" = "600 root" ] ||
            fail "the killed run's file has mode and owner $(stat -c '%a %U' "${leftovers[0]}")"
        mkfifo "$work/release"
        exec 7<>"$work/release"
        setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all /usr/bin/python3 -c '
import fcntl, sys
try:
    held = open(sys.argv[1], "rb")
    fcntl.flock(held, fcntl.LOCK_SH)
    print("held", flush=True)
    sys.stdin.read(1)
except OSError as error:
    print(error.strerror, flush=True)' "${leftovers[0]}" <&7 >"$work/holder" &
        holder=$!
        for i in $(seq 600); do [ -s "$work/holder" ] || ! kill -0 $holder 2>/dev/null && break; sleep 0.2; done
        [ "$(cat "$work/holder")" = "Permission denied" ] || fail "another user opened the killed run's file: $(cat "$work/holder")"
        run_setup -installglobal || fail "the next run failed with $?"
        echo >&7
        wait $holder
        exec 7>&-
        [ ! -e "${leftovers[0]}" ] || fail "the next run kept the killed run's file"
        expect_installation yes no 0
    else
        fail "the killed run left no marked file: $(ls -A /opt/ov_ni 2>&1)"
    fi
else
    echo "SKIPPED [$case_name]: strace is missing"
fi

# Started with the standard descriptors closed, the installer writes nothing of its own into the
# files it opens, and the driver setup gets /dev/null, not one of the installer's files or pipes.
case_name="standard descriptors closed"
reset_machine
run_setup_closed() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp" \
        OV_NI_DRIVER_RECORD="$work/driver-record" "$setup" "$@" <&- >&- 2>&-
}
run_setup_closed -installglobal -usbdriver -bogus || fail "install failed with $?"
expect_installation yes no 1
for stream in 0 1 2; do
    grep -qx "fd$stream=/dev/null" "$work/driver-record" || fail "driver setup's descriptor $stream: $(cat "$work/driver-record")"
done

# As root the driver setup goes into a new folder in /tmp with mode 0700, whatever TMPDIR says
# (here a folder of another user's): each run makes its own, and the earlier runs' folders and
# files stay as they were.
case_name="root's launch folders in /tmp, each run's kept"
reset_machine
chown 12345:12345 "$work/tmp"
for run in 1 2 3; do
    run_setup -installglobal -usbdriver || fail "run $run ended with $?"
    [ "$(launch_folders | wc -l)" = $run ] || fail "after run $run, launch folders in /tmp: $(launch_folders)"
    [ $run != 1 ] || cp "$(launch_folders)/CDM212364_Setup.exe" "$work/first-setup"
done
for folder in $(launch_folders); do
    [ "$(stat -c '%a %U' "$folder")" = "700 root" ] || fail "$folder: mode and owner $(stat -c '%a %U' "$folder")"
    [ "$(stat -c %a "$folder/CDM212364_Setup.exe")" = 755 ] || fail "$folder/CDM212364_Setup.exe: mode $(stat -c %a "$folder/CDM212364_Setup.exe")"
    cmp -s "$folder/CDM212364_Setup.exe" "$work/first-setup" || fail "$folder/CDM212364_Setup.exe is not the first run's setup"
done
expect_installation yes no 3

# The driver setup works in its own launch folder, whatever folder the installer was started from:
# here one of another user's, where they could put the DLLs and files that a setup looks up by a
# relative name.
case_name="driver setup started from another user's folder works in its launch folder"
reset_machine
mkdir "$work/theirs"
chown nobody "$work/theirs"
(cd "$work/theirs" && run_setup -installglobal -usbdriver) || fail "install failed with $?"
expect_installation yes no 1
[ "$(grep '^cwd=' "$work/driver-record")" = "cwd=$(launch_folders)" ] ||
    fail "the driver setup worked in $(grep '^cwd=' "$work/driver-record"), not in its launch folder $(launch_folders)"
rmdir "$work/theirs"

if [ "$failures" != 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all silent-mode cases passed"
