#!/bin/bash
# The real installer's window under GTK's colour schemes, chosen with GTK_THEME as a desktop
# chooses them: the default, the dark Adwaita, HighContrast and HighContrastInverse (all four
# built into GTK 3). In each, measured from screenshots with contrast.py: every text at least
# 4.5:1 and every symbol and the focus mark at least 3:1 against what lies behind it, when ready,
# with the keyboard focus on an option, and after a successful and a failed installation. In the
# default scheme the window must also be pixel for pixel the screenshots in docs/.
#   window_schemes_linux.sh <ov_ni-setup> <window_layout> <docs folder> <screenshot folder>
# Run it through xvfb-run. Installs for the current user only, into a home of its own.
set -uo pipefail
setup=$1
layout_tool=$2
docs=$3
screenshots=$4
[ -n "${DISPLAY:-}" ] || { echo "run me through xvfb-run"; exit 2; }

. "$(dirname "$0")/helpers.sh"
require_title
work=$(mktemp -d /tmp/ov_ni-schemes-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$screenshots"
failures=0

# The installer and the layout tool see the scheme, a home of their own and nothing of the
# desktop's settings.
in_scheme() {
    if [ "$scheme" = default ]; then
        env -u GTK_THEME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" TMPDIR="$work/tmp" "$@"
    else
        env -u XDG_CONFIG_HOME -u XDG_DATA_HOME GTK_THEME="$scheme" HOME="$work/home" TMPDIR="$work/tmp" "$@"
    fi
}

window_opened() {
    window=$(xdotool search --name "^$title\$" | head -n 1)
    [ -n "$window" ] || process_ended "$1"
}

# Starts the installer ($installer, $window) and waits until it shows the layout's size.
open_installer() {
    in_scheme "$setup" >"$work/stdout" 2>"$work/stderr" &
    installer=$!
    window=
    wait_for window_opened "$installer"
    [ -n "$window" ] || { fail "no window: $(cat "$work/stderr")"; return 1; }
    wait_for has_layout_size || fail "the window never took the layout's size"
}

same_as_docs() {
    local difference
    difference=$(compare -metric AE "$shot" "$docs/$1" null: 2>&1)
    [ "$difference" = 0 ] || fail "$(basename "$shot") differs from docs/$1 in ${difference} pixels"
}

for scheme in default Adwaita:dark HighContrast HighContrastInverse; do
    case_name=$scheme
    rm -rf "$work/home" "$work/tmp"
    mkdir -p "$work/home" "$work/tmp"
    in_scheme "$layout_tool" >"$work/layout" || { fail "the layout tool failed"; continue; }
    read_layout "$work/layout"
    screenshot_prefix="scheme-${scheme/:/-}-"

    # Ready, then installed with the defaults.
    open_installer || continue
    capture ready "$contrast_ready"
    measure ready "$contrast_ready"
    [ "$scheme" = default ] && same_as_docs window-ready.png
    install_and_measure success
    [ "$scheme" = default ] && same_as_docs window-finished.png

    # The focus mark on the first option after Tab, then an installation that fails.
    rm -rf "$work/home/.local"
    mkdir -p "$work/home/.local/share"
    echo "in the way" >"$work/home/.local/share/ov_ni"
    open_installer || continue
    capture ready-again "$contrast_ready"
    measure_focus
    install_and_measure failure
done

[ $failures = 0 ] && echo "every text and symbol readable in every scheme; screenshots in $screenshots"
[ $failures = 0 ]
