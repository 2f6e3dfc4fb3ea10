# shellcheck shell=bash
# Sourced by the Wine tests: a Wine prefix and a home of the test's own in a temporary folder,
# the places where the installer puts things in that prefix, and helpers to read them.
#   require_tools <program>...   skips the test (exit 77) naming what is missing
#   start_prefix                 makes the temporary folder and the prefix; removes both at exit
#   use_display yes|no           runs the next Wine programs with or without the virtual display
#   reset_installation           removes everything an installation leaves
#   lnk_target <file.lnk>        the "Local path" that lnkinfo reads from a shortcut
#   run_wine <program> [args]    runs a Windows program with the driver stand-in's record set
#   start_wine <out> <err> <program> [args]   the same in the background; $started is its process
#   end_process <pid>            ends a Windows program started in the background
#   prefix_processes <pattern>   the processes of this prefix whose command line matches
#   expect_driver_run_in <folder>   the driver setup ran once, without arguments, in that folder
# After start_prefix: $work, $WINEPREFIX, $HOME, $program_files, $common_programs,
# $public_desktop, $profile (as Windows names it: $profile_windows), $user_programs,
# $user_start_menu, $user_desktop, $temp_folder, $system_temp (the Windows folder's Temp),
# $driver_record (Unix path) and $driver_record_windows (the same for Windows programs).
# The script's working folder is then $work, and with it every Windows program's that the script
# starts; Windows names it $work_windows.
# Setting $driver_hold to a Unix path makes the driver stand-in wait until that file exists.
# wait_for, process_ended and fail come from the end-to-end helpers.

. "$(dirname "${BASH_SOURCE[0]}")/../e2e/helpers.sh"

skip() { echo "SKIPPED: $*"; exit 77; }

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup-windows-toolchain.sh installs it)"
    done
}

# Ends every Wine process of the prefix, the wineserver last, and waits until they are gone.
stop_wine() {
    [ -d "${WINEPREFIX:-}" ] || return 0
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    return 0
}

# A Windows path for a Unix one, through Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

start_prefix() {
    work=$(mktemp -d /tmp/ov_ni-wine-XXXXXX)
    trap 'stop_wine; rm -rf "$work"' EXIT
    cd "$work" || { echo "cannot enter $work"; exit 1; }
    work_windows=$(windows_path "$work")
    export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all
    # The wineserver makes its socket's folder in TMPDIR (a new /tmp/wine-XXXXXX otherwise, left
    # behind); a short path in the test's folder, as a socket's path is limited to 107 bytes.
    mkdir "$work/tmp"
    export TMPDIR=$work/tmp
    # No menu entries in the home (winemenubuilder), no questions about Mono or Gecko.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR WINEARCH WINELOADER WINESERVER
    # Wine links the user's desktop to this folder when it exists.
    mkdir -p "$HOME/Desktop"
    [ -n "${DISPLAY:-}" ] && display=$DISPLAY || display=
    current_display=no
    env -u DISPLAY wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; echo "wineboot failed"; exit 1; }
    # Windows links its interface font to fonts that hold what it lacks, the check mark among them;
    # Wine's links name fonts that this machine does not have. The prefix links Tahoma, which the
    # interface font stands for, to DejaVu Sans (fonts-dejavu-core). As this Wine loads no Tahoma
    # of its own, it then draws the interface font from DejaVu Sans altogether.
    env -u DISPLAY wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v Tahoma /t REG_MULTI_SZ /d 'DejaVuSans.ttf,DejaVu Sans' /f >>"$work/wineboot.log" 2>&1 ||
        { cat "$work/wineboot.log"; echo "the font link could not be set"; exit 1; }
    stop_wine

    local drive_c=$WINEPREFIX/drive_c user
    program_files="$drive_c/Program Files"
    common_programs="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    public_desktop="$drive_c/users/Public/Desktop"
    for user in "$drive_c"/users/*; do
        [ "${user##*/}" = Public ] || profile=$user
    done
    [ -d "${profile:-}/AppData/Local" ] || { echo "no user profile in the new prefix"; exit 1; }
    profile_windows="C:\\users\\${profile##*/}"
    user_programs="$profile/AppData/Local/Programs"
    user_start_menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    user_desktop="$profile/Desktop"
    temp_folder="$profile/Temp"
    system_temp="$drive_c/windows/temp"
    [ -d "$program_files" ] && [ -d "$common_programs" ] && [ -d "$public_desktop" ] &&
        [ -d "$user_start_menu" ] && [ -d "$temp_folder" ] && [ -d "$system_temp" ] || { echo "the new prefix lacks its known folders"; exit 1; }
    driver_record=$work/driver-record
    driver_record_windows=$(windows_path "$driver_record")
    driver_hold=
}

# Wine's desktop process starts with the first window and keeps the display it found, so the
# wineserver is started again whenever the display changes.
use_display() {
    [ "$1" = "$current_display" ] && return 0
    [ "$1" = no ] || [ -n "$display" ] || { echo "use_display yes without a display"; exit 2; }
    stop_wine
    current_display=$1
}

# The environment of a Windows program: the display choice and the driver stand-in's record
# and hold.
wine_environment() {
    export OV_NI_DRIVER_RECORD=$driver_record_windows
    if [ -n "$driver_hold" ]; then export OV_NI_DRIVER_HOLD; OV_NI_DRIVER_HOLD=$(windows_path "$driver_hold"); fi
    if [ "$current_display" = yes ]; then export DISPLAY=$display; else unset DISPLAY; fi
}

# Runs a Windows program of the prefix.
run_wine() (
    wine_environment
    exec wine "$@"
)

# Starts a Windows program of the prefix in the background, its output going to two files;
# $started is its process (Wine takes the place of the subshell).
start_wine() {
    local out=$1 err=$2
    shift 2
    (
        wine_environment
        exec wine "$@"
    ) >"$out" 2>"$err" &
    started=$!
}

reset_installation() {
    rm -rf "$program_files/ov_ni" "$common_programs/ov_ni.lnk" "$public_desktop/ov_ni.lnk" \
        "$user_programs/ov_ni" "$user_start_menu/ov_ni.lnk" "$user_desktop/ov_ni.lnk" \
        "$temp_folder"/ov_ni-* "$temp_folder/CDM212364_Setup.exe" "$system_temp"/ov_ni-* "$driver_record"
}

lnk_target() {
    lnkinfo "$1" 2>/dev/null | sed -n 's/^[[:space:]]*Local path[[:space:]]*: //p'
}

# Everything an installation could have left, one per line.
installed_files() {
    find "$program_files/ov_ni" "$common_programs/ov_ni.lnk" "$public_desktop/ov_ni.lnk" \
        "$user_programs/ov_ni" "$user_start_menu/ov_ni.lnk" "$user_desktop/ov_ni.lnk" 2>/dev/null
}

# The driver setup stand-in's record, with Unix line ends.
driver_record_text() { tr -d '\r' <"$driver_record" 2>/dev/null; }

# The processes of this prefix whose command line matches a pattern: a Windows program's
# environment names its prefix, so the programs of other prefixes on the machine do not count.
prefix_processes() {
    local pid
    for pid in $(pgrep -f "$1"); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
    done
}

# Whether a driver setup program of this prefix runs.
driver_setup_running() { [ -n "$(prefix_processes CDM212364_Setup.exe)" ]; }

# The driver setup ran once, without arguments, with the given folder (as Windows names it) as its
# working folder.
expect_driver_run_in() {
    [ "$(driver_record_text)" = "$(printf 'cwd=%s\nargc=0' "$1")" ] ||
        fail "the driver setup did not run once without arguments in $1: $(driver_record_text)"
}

# How often the driver setup stand-in ran, from its record.
driver_runs() {
    if [ -f "$driver_record" ]; then grep -c '^cwd=' "$driver_record"; else echo 0; fi
}
