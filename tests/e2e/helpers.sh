# shellcheck shell=bash
# Sourced by the end-to-end scripts of both builds (the Wine ones through wine_prefix.sh): polling,
# failures, and reading the installer's window on the X display.
#   $title, require_title       the installer's window title (OV_NI_INSTALLER_TITLE from the build);
#                               require_title ends the script when there is none
#   wait_for <command> [args]   polls the command until it succeeds; false after two minutes
#   process_ended <pid>         whether the process has ended
#   end_process <pid>           ends a program started in the background by this shell
#   fail <text>                 reports a failure of the current $case_name and counts it
# The window helpers need $window, the X window of the installer, and the layout read with
# read_layout; $screenshots names the folder for screenshot and $screenshot_prefix starts the names.
#   read_layout <file>          layout_<name>=(x y width height) for each line "name x y width height"
#   window_size                 the window's size, "<width>x<height>"
#   has_layout_size             whether the window has the size of the layout's window
#   click <control>             clicks the middle of a control
#   act <step>                  "key:<name>" types a key into the window, anything else clicks
#   colour_of <control>         "green", "red" or "none": the accent colour that the control shows
#   shows <control> <colour>    whether the control shows that colour
#   shows_outcome               whether the status symbol shows an outcome
#   shape_of <control>          "check", "box", "other" or "none": the shape of its green pixels
#                               (green_shape reads the same from a picture as ImageMagick's txt:)
#   shows_text <control>        whether the control has drawn dark text
#   close_button_enabled        whether the window manager is told the window may be closed
#   screenshot <name>           saves the window as <screenshot folder>/<prefix><name>.png
# The contrast helpers also need $work/layout, the layout tool's output, and $scheme, the name of
# the colour scheme under test:
#   painted <names>             whether each of the controls shows something
#   capture <name> <names>      once they are painted, takes a screenshot <name> into $shot
#   measure <state> <elements>  the contrast of each element ("name:text" or "name:symbol") in $shot
#   measure_focus               moves the focus to the first option with Tab and measures its mark
#                               against $shot, taken before
#   install_and_measure <name>  clicks "Install", measures the outcome (screenshot finished-<name>),
#                               then "Exit" must end $installer

# The installer's window title, as the build that made the installer gives it to the tests.
title=${OV_NI_INSTALLER_TITLE:-}
require_title() { [ -n "$title" ] || { echo "OV_NI_INSTALLER_TITLE is not set: run me through ctest"; exit 2; }; }

# A deadline only guards against waiting forever: Wine on a busy machine is slow to start a program.
wait_for() {
    local deadline=$((SECONDS + 120))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }

# Ends a program started in the background by this shell.
end_process() {
    kill "$1" 2>/dev/null
    wait_for process_ended "$1" || kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

read_layout() {
    local name x y width height
    while read -r name x y width height; do
        declare -g -a "layout_${name//-/_}=($x $y $width $height)"
    done < <(tr -d '\r' <"$1")
    [ -n "${layout_button:-}" ] || { cat "$1"; echo "the layout tool printed no button"; exit 1; }
}

window_size() { xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: *//p'; }
has_layout_size() { [ "$(window_size)" = "${layout_window[2]}x${layout_window[3]}" ]; }

# Without a window manager nobody gives the clicked window the focus; Wine then activates it on
# the click itself, and a click right after another process's window has come and gone (the
# elevated child, the driver setup) can be lost in that activation. The focus is given first,
# as a window manager would.
click() {
    local -n rect="layout_${1//-/_}"
    # Another program's window (under Wine, the driver stand-in's console, which may outlive its
    # program for a moment) can lie over the control: the window comes to the front first.
    xdotool windowraise "$window" windowfocus --sync "$window" 2>/dev/null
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

# The control's pixels as ImageMagick's txt: lines, "x,y: (r,g,b...) ..." each.
control_txt() {
    local -n rect="layout_${1//-/_}"
    import -window "$window" -crop "${rect[2]}x${rect[3]}+${rect[0]}+${rect[1]}" -depth 8 txt:- 2>/dev/null
}

# The control's pixels, one "r g b" line each.
pixels_of() {
    control_txt "$1" | sed -n 's/^[^:]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\)[,)].*/\1 \2 \3/p'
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
shows_outcome() { ! shows statusSymbol none; }

# The shape of the green pixels of a picture given as ImageMagick's txt: lines on standard input:
# "check" for a check mark, lopsided, with the upper left of its extent empty; "box" for the sign
# of a glyph that the font lacks, an outline the same when mirrored, with every corner set;
# "other" for any other shape, "none" without green.
green_shape() {
    awk -F'[,:() ]+' '
        /^#/ { next }
        $4 > $3 + 60 && $4 > $5 + 60 {
            green[$1, $2] = 1; n++
            if (n == 1 || $1 < left) left = $1
            if (n == 1 || $1 > right) right = $1
            if (n == 1 || $2 < top) top = $2
            if (n == 1 || $2 > bottom) bottom = $2
        }
        END {
            if (n == 0) { print "none"; exit }
            for (key in green) {
                split(key, at, SUBSEP)
                if ((left + right - at[1], at[2]) in green) mirrored++
                if (at[1] - left < (right - left) / 3 && at[2] - top < (bottom - top) / 3) upperLeft++
            }
            wide = right - left >= 4 && bottom - top >= 4
            if (wide && mirrored < 0.6 * n && upperLeft < 0.05 * n) print "check"
            else if (wide && mirrored > 0.9 * n && upperLeft > 0) print "box"
            else print "other"
        }'
}
shape_of() { control_txt "$1" | green_shape; }
shaped() { [ "$(shape_of "$1")" = "$2" ]; }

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

contrast_tool="python3 $(dirname "${BASH_SOURCE[0]}")/contrast.py"
# What is measured when the window is ready, and after an installation.
contrast_ready="headline:text desktopIcon-label:text currentUser-label:text allUsers-label:text
    usbDriver-label:text allUsersNote:text usbDriverNote:text desktopIcon-symbol:symbol
    currentUser-symbol:symbol allUsers-symbol:symbol usbDriver-symbol:symbol button:text"
contrast_finished="statusSymbol:symbol statusText:text button:text"

painted() {
    import -window "$window" "$work/now.png" 2>/dev/null &&
        $contrast_tool "$work/now.png" "$work/layout" --drawn $(sed 's/:[a-z]*//g' <<<"$1")
}

capture() {
    wait_for painted "$2" || fail "$1: not everything was painted"
    shot="$screenshots/${screenshot_prefix:-}$1.png"
    import -window "$window" "$shot" || fail "no screenshot $1"
}

measure() {
    echo "-- $scheme, $1"
    # shellcheck disable=SC2086
    $contrast_tool "$shot" "$work/layout" $2 || fail "$1: too little contrast (see above; $shot)"
}

# The mark changes pixels around the label of "Create desktop icon", which Tab from "Install" focuses.
focus_shown() { ! compare -metric AE "$work/now.png" "$unfocused" null: 2>/dev/null; }
measure_focus() {
    local unfocused=$shot
    act key:Tab
    wait_for eval 'painted desktopIcon-label && focus_shown' || fail "the focus never showed on \"Create desktop icon\""
    capture focused "$contrast_ready"
    echo "-- $scheme, the focus mark"
    $contrast_tool "$shot" "$work/layout" --focus "$unfocused" desktopIcon-label || fail "the focus mark is too faint ($shot)"
}

install_and_measure() {
    click button
    capture "finished-$1" "$contrast_finished"
    measure "finished, $1" "$contrast_finished"
    click button
    wait_for process_ended "$installer" || { fail "\"Exit\" did not end the installer"; kill "$installer"; }
    wait "$installer"
}
