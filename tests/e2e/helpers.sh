# shellcheck shell=bash
# Sourced by the end-to-end scripts of both builds (the Wine ones through wine_prefix.sh): polling,
# failures, and reading the installer's window on the X display.
#   wait_for <command> [args]   polls the command until it succeeds; false after two minutes
#   process_ended <pid>         whether the process has ended
#   fail <text>                 reports a failure of the current $case_name and counts it
# The window helpers need $window, the X window of the installer, and the layout read with
# read_layout; $screenshots names the folder for screenshot and $screenshot_prefix starts the names.
#   read_layout <file>          layout_<name>=(x y width height) for each line "name x y width height"
#   click <control>             clicks the middle of a control
#   act <step>                  "key:<name>" types a key into the window, anything else clicks
#   colour_of <control>         "green", "red" or "none": the accent colour that the control shows
#   shows <control> <colour>    whether the control shows that colour
#   shows_outcome               whether the status symbol shows an outcome
#   shows_text <control>        whether the control has drawn dark text
#   close_button_enabled        whether the window manager is told the window may be closed
#   screenshot <name>           saves the window as <screenshot folder>/<prefix><name>.png

# A deadline only guards against waiting forever: Wine on a busy machine is slow to start a program.
wait_for() {
    local deadline=$((SECONDS + 120))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

read_layout() {
    local name x y width height
    while read -r name x y width height; do
        declare -g -a "layout_${name//-/_}=($x $y $width $height)"
    done < <(tr -d '\r' <"$1")
    [ -n "${layout_button:-}" ] || { cat "$1"; echo "the layout tool printed no button"; exit 1; }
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

act() {
    if [[ $1 = key:* ]]; then
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key "${1#key:}"
    else
        click "$1"
    fi
}

# The control's pixels, one "r g b" line each.
pixels_of() {
    local -n rect="layout_${1//-/_}"
    import -window "$window" -crop "${rect[2]}x${rect[3]}+${rect[0]}+${rect[1]}" -depth 8 txt:- 2>/dev/null |
        sed -n 's/^[^:]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\)[,)].*/\1 \2 \3/p'
}

# "green" (the checked options, the check mark), "red" (the X) or "none" (black, grey and white).
colour_of() {
    pixels_of "$1" | awk '{
            if ($2 > $1 + 60 && $2 > $3 + 60) green++
            if ($1 > $2 + 60 && $1 > $3 + 60) red++
        }
        END { print (green > 3 ? "green" : red > 3 ? "red" : "none") }'
}
shows() { [ "$(colour_of "$1")" = "$2" ]; }
shows_outcome() { ! shows status-symbol none; }

# Text in black has stems of nearly black pixels; an empty control has none.
shows_text() {
    [ "$(pixels_of "$1" | awk '$1 + $2 + $3 < 120 { dark++ } END { print dark + 0 }')" -gt 20 ]
}

# The window manager hints carry the close button as the bit 0x20 of the functions.
close_button_enabled() {
    local functions
    functions=$(xprop -id "$window" _MOTIF_WM_HINTS | sed -n 's/.*= *[^,]*, *\([^,]*\),.*/\1/p')
    [ -n "$functions" ] && (( functions & 0x20 ))
}
close_button_disabled() { ! close_button_enabled; }

screenshot() { import -window "$window" "$screenshots/${screenshot_prefix:-}$1.png" || fail "no screenshot $1"; }
