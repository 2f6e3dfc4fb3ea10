# shellcheck shell=bash
# The window cases of both builds, sourced by window_linux.sh and window_wine.sh after helpers.sh:
# each case opens the installer, clicks or types its way through the options to "Install", waits
# for the outcome that the window shows, presses "Exit" and checks the exit code, standard output
# and the files, keeping screenshots of the states that it names.
#   run_window_cases            runs every row of $cases:
#       name | arguments | preparation | input, the last step presses "Install" | options the input
#       clears | outcome (green, red) | standard output | check | screenshots (ready, installing,
#       finished-<name>)
#   expect_ready_window         whether the window shows its checked option and its headline
#   open_window                 finds the window of $installer ready, with the layout's size
# The platform supplies:
#   window_opened <pid>         sets $window once the installer's window is there; true also when
#                               the installer has ended
#   reset_case                  empty folders and no driver record for the next case
#   prepare_<preparation>       what the case needs beforehand; "held_driver" keeps the driver setup
#                               waiting until release_driver
#   start_case <arguments>      starts the installer ($installer) and finds its window ($window),
#                               ready; false when none opens
#   before_install              the checks just before the last step presses "Install"
#   expect_installing           the checks while the held driver setup keeps the window installing
#   release_driver              lets the held driver setup end
#   expect_finished             the checks once the outcome is shown
#   standard_output             what the installer printed on standard output
#   expect_<check>              the files that the case leaves

expect_ready_window() {
    wait_for shows desktopIcon green || fail "the window shows no checked option"
    shows_text headline || fail "the headline shows no text"
}

# Finds the window of $installer ($window), which the platform's window_opened looks for, and
# waits until it has the layout's size (GTK measures the labels once more when the window is
# shown, and the window grows once) and is ready; false when none opens.
open_window() {
    window=
    wait_for window_opened "$installer"
    if [ -z "$window" ]; then
        fail "no window: $(cat "$work/stderr")"
        end_process "$installer"
        return 1
    fi
    wait_for has_layout_size ||
        fail "the window is $(window_size), the layout ${layout_window[2]}x${layout_window[3]}"
    expect_ready_window
}

# Whether the row's screenshots include $1.
wants_screenshot() { [[ " $shots " = *" $1 "* ]]; }

run_window_cases() {
    local row arguments input cleared shots steps step name status
    for row in "${cases[@]}"; do
        IFS='|' read -r case_name arguments preparation input cleared outcome output check shots <<<"$row"
        # Without the blanks around the columns.
        for name in case_name preparation outcome output check; do
            declare -g "$name=$(echo ${!name})"
        done
        reset_case
        "prepare_$preparation"
        # shellcheck disable=SC2086
        start_case $arguments || continue
        wants_screenshot ready && screenshot ready

        steps=($input)
        for name in $cleared; do shows "$name" green || fail "$name is not checked before the input"; done
        for step in "${steps[@]:0:${#steps[@]}-1}"; do
            act "$step"
            # A note works like its option.
            [[ $step = key:* ]] || wait_for shows "${step%Note}" green || fail "clicking $step did not check ${step%Note}"
        done
        for name in $cleared; do wait_for shows "$name" none || fail "the input did not visibly clear $name"; done
        before_install
        act "${steps[-1]}"
        if [ "$preparation" = held_driver ]; then
            expect_installing
            wants_screenshot installing && screenshot installing
            release_driver
        fi
        wait_for shows_outcome || fail "no outcome shown"
        expect_finished
        wait_for shows statusSymbol "$outcome" || fail "the outcome is $(colour_of statusSymbol), expected $outcome"
        # The success mark is the check mark itself, not the box of a glyph that the font lacks;
        # waited for, as the colour is, since a picture taken while the mark is painted can hold
        # only part of it.
        [ "$outcome" != green ] || wait_for shaped statusSymbol check ||
            fail "the success mark is drawn as $(shape_of statusSymbol), not as a check mark"
        for step in $shots; do [[ $step = finished-* ]] && screenshot "$step"; done

        click button
        if ! wait_for process_ended "$installer"; then
            fail "\"Exit\" did not end the installer (screenshot not-ended)"
            screenshot not-ended
            end_process "$installer"
        fi
        wait "$installer"
        status=$?
        [ "$status" = 0 ] || fail "exit code $status"
        [ "$(standard_output)" = "$output" ] || fail "standard output: '$(standard_output)'"
        [ -z "$output" ] || [ "$(standard_output | wc -l)" = 1 ] || fail "the failure is not one line"
        "expect_$check"
    done
}
