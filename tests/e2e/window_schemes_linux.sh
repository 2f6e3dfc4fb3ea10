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
contrast="python3 $(dirname "$0")/contrast.py"
work=$(mktemp -d /tmp/ov_ni-schemes-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$screenshots"
failures=0
title="ov_ni 2.8 Software Installer"

ready_elements="headline:text desktop-icon-label:text current-user-label:text all-users-label:text
    usb-driver-label:text all-users-note:text usb-driver-note:text desktop-icon-symbol:symbol
    current-user-symbol:symbol all-users-symbol:symbol usb-driver-symbol:symbol button:text"
finished_elements="status-symbol:symbol status-text:text button:text"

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

# Whether every element of the list ($1, names with or without kinds) has been painted.
painted() {
    import -window "$window" "$work/now.png" 2>/dev/null &&
        $contrast "$work/now.png" "$work/layout" --drawn $(sed 's/:[a-z]*//g' <<<"$1")
}

# Saves the window once the elements are painted, as <screenshot folder>/scheme-<scheme>-<name>.png.
capture() {
    wait_for painted "$2" || fail "$2 never painted"
    shot="$screenshots/scheme-${scheme/:/-}-$1.png"
    import -window "$window" "$shot" || fail "no screenshot $1"
}

measure() {
    echo "-- $scheme, $1"
    # shellcheck disable=SC2086
    $contrast "$shot" "$work/layout" $2 || fail "$1: too little contrast (see above; $shot)"
}

same_as_docs() {
    local difference
    difference=$(compare -metric AE "$shot" "$docs/$1" null: 2>&1)
    [ "$difference" = 0 ] || fail "$(basename "$shot") differs from docs/$1 in ${difference} pixels"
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
has_layout_size() {
    [ "$(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: *//p')" = "${layout_window[2]}x${layout_window[3]}" ]
}

# Waits for the outcome, then "Exit" must end the installer.
finish() {
    capture "finished-$1" "$finished_elements"
    measure "finished, $1" "$finished_elements"
    click button
    wait_for process_ended "$installer" || { fail "\"Exit\" did not end the installer"; kill "$installer"; }
    wait "$installer"
}

for scheme in default Adwaita:dark HighContrast HighContrastInverse; do
    case_name=$scheme
    rm -rf "$work/home" "$work/tmp"
    mkdir -p "$work/home" "$work/tmp"
    in_scheme "$layout_tool" >"$work/layout" || { fail "the layout tool failed"; continue; }
    read_layout "$work/layout"

    # Ready, then installed with the defaults.
    open_installer || continue
    capture ready "$ready_elements"
    measure ready "$ready_elements"
    [ "$scheme" = default ] && same_as_docs window-ready.png
    click button
    finish success
    [ "$scheme" = default ] && same_as_docs window-finished.png

    # The focus mark on the first option after Tab, then an installation that fails.
    rm -rf "$work/home/.local"
    mkdir -p "$work/home/.local/share"
    echo "in the way" >"$work/home/.local/share/ov_ni"
    open_installer || continue
    capture ready-again "$ready_elements"
    unfocused=$shot
    act key:Tab
    wait_for eval '! painted "desktop-icon-label" || ! compare -metric AE "$work/now.png" "$unfocused" null: 2>/dev/null' ||
        fail "the focus never showed on \"Create desktop icon\""
    capture focused "$ready_elements"
    echo "-- $scheme, the focus mark"
    $contrast "$shot" "$work/layout" --focus "$unfocused" desktop-icon-label || fail "the focus mark is too faint ($shot)"
    click button
    finish failure
done

[ $failures = 0 ] && echo "every text and symbol readable in every scheme; screenshots in $screenshots"
[ $failures = 0 ]
