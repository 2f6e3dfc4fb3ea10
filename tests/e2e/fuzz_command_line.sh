#!/bin/bash
# A bounded fuzz run of the installer's command line: random switch texts, lengths and bytes that
# are not valid UTF-8. The installer must never crash or hang, and must install if and only if
# an argument is exactly "-installglobal" or "/installglobal".
#   fuzz_command_line.sh <ov_ni-setup> [runs] [seed]
# Run it through run_isolated.sh system-folders.
set -uo pipefail
setup=$1
runs=${2:-200}
RANDOM=${3:-2718}
[ "${OV_NI_PRIVATE_SYSTEM_FOLDERS:-}" = 1 ] || { echo "run me through run_isolated.sh system-folders"; exit 2; }
work=$(mktemp -d /tmp/ov_ni-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

pieces=(- / -- // installglobal InstallGlobal installGlobal INSTALLGLOBAL installgloba nstallglobal
    usbdriver desktopicon = : ' ' '"' "'" '\' '$(id)' '*' $'\xff' $'\xc3' $'\xe2\x9c' $'\xf0\x9f\x98' $'\xed\xa0\x80'
    é ✓ 0 x)
random_argument() {
    local argument="" count=$((RANDOM % 6 + 1))
    # A quarter of the arguments look like switches, so the silent mode is reached often.
    [ $((RANDOM % 4)) = 0 ] && argument=${pieces[RANDOM % 2]}${pieces[4 + RANDOM % 8]}
    for ((k = 0; k < count; k++)); do argument+=${pieces[RANDOM % ${#pieces[@]}]}; done
    # Now and then a very long one.
    [ $((RANDOM % 25)) = 0 ] && argument+=$(head -c $((RANDOM % 20000)) /dev/zero | tr '\0' 'a')
    printf '%s' "$argument"
}

failures=0
installs=0
for ((run = 0; run < runs; run++)); do
    rm -rf /opt/* /usr/local/share/* /etc/skel/* "$work/home" "$work/tmp"
    mkdir -p "$work/home" "$work/tmp"
    arguments=()
    for ((n = RANDOM % 5; n > 0; n--)); do arguments+=("$(random_argument)"); done
    # A third of the runs also carry the switch itself, now and then with more text joined to it.
    if [ $((RANDOM % 3)) = 0 ]; then
        switch=${pieces[RANDOM % 2]}installglobal
        [ $((RANDOM % 2)) = 0 ] && switch+=$(random_argument)
        arguments=("${arguments[@]:0:1}" "$switch" "${arguments[@]:1}")
    fi
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work/tmp" \
        timeout 20 "$setup" "${arguments[@]}" >/dev/null 2>&1
    status=$?
    exact=no
    for argument in "${arguments[@]}"; do
        case $argument in -installglobal | /installglobal) exact=yes ;; esac
    done
    problem=""
    # 124 is the time-out, 128 + n death by signal n; the window mode without a display ends with 255.
    [ $status -ge 124 ] && [ $status -lt 255 ] && problem="ended by signal or time-out (status $status)"
    [ -e /opt/ov_ni ] && installs=$((installs + 1))
    [ -e /opt/ov_ni ] && [ $exact = no ] && problem="installed without the switch"
    [ ! -e /opt/ov_ni/ov_ni ] && [ $exact = yes ] && problem="not installed with the switch (status $status)"
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        printf 'FAIL: %s with arguments:' "$problem"
        printf ' %q' "${arguments[@]}"
        echo
    fi
done
[ $failures = 0 ] || { echo "$failures of $runs runs failed"; exit 1; }
echo "$runs random command lines ($installs installed): no crash, no hang, installed exactly when the switch was given"
