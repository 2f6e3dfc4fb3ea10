#!/bin/bash
# Whether the installer's window repaints while its worker writes a large product, measured once:
#   OV_NI_INSTALLER_TITLE=<the installer title, generated/ov_ni_version.h> xvfb-run -a -s "-screen 0 1280x1024x24" bash bench/window_repaint.sh \
#       <ov_ni-setup> <window_layout> <repaintwait> [rounds]
# <ov_ni-setup> is an installer built with a large product (bench/run.sh builds one with 100 MB in
# build/bench/build-100MB), <window_layout> the test tool of a Linux build (tests/e2e), and
# <repaintwait> bench/repaintwait.c built. Clicks "Install" for the current user, with HOME in a
# folder of its own below build/bench, and covers and uncovers the window again and again while
# the worker runs. Prints the repaint times of the rounds uncovered before the program had its
# final name, and a check that the measure works: a stopped installer does not repaint.
set -uo pipefail
setup=$1 layout_tool=$2 repaintwait=$3 rounds=${4:-60}
[ -n "${DISPLAY:-}" ] || { echo "window_repaint.sh: run me through xvfb-run" >&2; exit 2; }
cd "$(dirname "$0")/.."
mkdir -p build/bench
work=$(mktemp -d "$PWD/build/bench/repaint.XXXXXX")
setup_pid=
cleanup() {
    [ -z "$setup_pid" ] || kill -CONT "$setup_pid" 2>/dev/null; [ -z "$setup_pid" ] || kill "$setup_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
die() { echo "window_repaint.sh: $*" >&2; exit 1; }
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work NO_AT_BRIDGE=1
program=$XDG_DATA_HOME/ov_ni/ov_ni

while read -r name x y width height; do
    declare -a "layout_${name//-/_}=($x $y $width $height)"
done < <("$layout_tool") || die "the layout tool failed"

"$setup" >"$work/stdout" 2>&1 &
setup_pid=$!
window=
for _ in $(seq 300); do
    window=$(xdotool search --name "^${OV_NI_INSTALLER_TITLE:?set OV_NI_INSTALLER_TITLE to the title the build gives the installer}\$" | head -n 1)
    [ -z "$window" ] || [ "$(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: *//p')" != \
        "${layout_window[2]}x${layout_window[3]}" ] || break
    sleep 0.1
done
[ -n "$window" ] || die "no installer window"
sleep 0.5

# The measure itself: a running idle window repaints, a stopped one does not.
idle=$("$repaintwait" "$window" 1 | cut -d' ' -f2)
kill -STOP "$setup_pid"
stopped=$("$repaintwait" "$window" 1 | cut -d' ' -f2)
kill -CONT "$setup_pid"
[ "$stopped" = timeout ] || die "a stopped installer seemed to repaint ($stopped ms): the measure does not work here"
[ "$idle" != timeout ] || die "the idle window did not repaint"

button=("${layout_button[@]}")
xdotool mousemove --window "$window" $((button[0] + button[2] / 2)) $((button[1] + button[3] / 2)) click 1
"$repaintwait" "$window" "$rounds" >"$work/rounds" &
waiter=$!
until [ -e "$program" ]; do sleep 0.005; done
written=$(date +%s%3N)
wait "$waiter"
during=$(awk -v written="$written" '$1 < written {print $2}' "$work/rounds")
timeouts=$(grep -c timeout <<<"$during")
times=$(grep -v timeout <<<"$during" | sort -g)
count=$(grep -c . <<<"$times")
[ $((count + timeouts)) -gt 0 ] || die "no round ended before the program was written: use a larger product"
median=- max=-
[ "$count" = 0 ] || { median=$(sed -n "$(((count + 1) / 2))p" <<<"$times"); max=$(tail -n 1 <<<"$times"); }
echo "idle window: $idle ms; while the worker wrote: $((count + timeouts)) rounds, $timeouts without a repaint" \
    "within 2 s, repaint median $median ms, max $max ms"
