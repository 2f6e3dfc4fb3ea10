#!/bin/bash
# Runs a test program where it cannot touch the machine, or as a user without rights:
#   run_isolated.sh system-folders <program> [args]           root, in a private mount namespace with
#                                                             empty /opt, /usr/local/share and /etc/skel
#   run_isolated.sh system-and-temp-folders <program> [args]  the same with an empty /tmp too: root's
#                                                             driver setup goes into a new folder in
#                                                             /tmp whatever TMPDIR says, and stays
#   run_isolated.sh temp-folder <program> [args]              as root, in a private mount namespace
#                                                             with an empty /tmp; as another user
#                                                             directly, since TMPDIR is then followed
#   run_isolated.sh unprivileged <program> [args]             as the user nobody
# The programs learn what is theirs from OV_NI_PRIVATE_SYSTEM_FOLDERS=1 and OV_NI_PRIVATE_TEMP_FOLDER=1.
# The window tests keep the machine's /tmp: the display server that xvfb-run starts picks its number
# by the other servers' files there.
# Exits 77 (skipped) with the reason when this machine cannot do it.
set -euo pipefail
mode=$1
shift
skip() { echo "SKIPPED: $*"; exit 77; }

# Runs the command in a mount namespace of its own with an empty tmpfs over each folder given.
in_private_folders() {
    command -v unshare >/dev/null || skip "unshare (util-linux) is missing"
    PRIVATE_FOLDERS=$1 exec unshare --mount --propagation private /bin/bash -c '
        for folder in $PRIVATE_FOLDERS; do
            mode=0755
            [ "$folder" != /tmp ] || mode=1777
            mount -t tmpfs -o mode=$mode tmpfs "$folder" || { echo "run_isolated.sh: cannot mount an empty $folder" >&2; exit 1; }
        done
        unset PRIVATE_FOLDERS
        exec "$@"' isolated "${@:2}"
}

# A new /tmp would hide a program or file of the command that lies below the machine's /tmp.
require_nothing_under_tmp() {
    local argument
    for argument in "$@"; do
        case $argument in
        /tmp/*) skip "$argument lies below /tmp, which this test replaces with an empty one: build elsewhere" ;;
        esac
    done
}

case $mode in
system-folders | system-and-temp-folders)
    [ "$(id -u)" = 0 ] || skip "needs root to isolate the machine-wide folders"
    export OV_NI_PRIVATE_SYSTEM_FOLDERS=1
    if [ "$mode" = system-folders ]; then
        in_private_folders "/opt /usr/local/share /etc/skel" "$@"
    fi
    require_nothing_under_tmp "$@"
    export OV_NI_PRIVATE_TEMP_FOLDER=1
    in_private_folders "/opt /usr/local/share /etc/skel /tmp" "$@"
    ;;
temp-folder)
    [ "$(id -u)" = 0 ] || exec "$@"
    require_nothing_under_tmp "$@"
    export OV_NI_PRIVATE_TEMP_FOLDER=1
    in_private_folders /tmp "$@"
    ;;
unprivileged)
    [ "$(id -u)" = 0 ] || skip "needs root to switch users"
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@"
    ;;
esac
echo "run_isolated.sh: unknown mode $mode" >&2
exit 2
