#!/bin/bash
# Runs a test program where it cannot touch the machine, or as a user without rights:
#   run_isolated.sh system-folders <program> [args]           root, in a private mount namespace with
#                                                             empty /opt, /usr/local/share, /etc/skel,
#                                                             /tmp and /var/tmp: root's driver setup goes
#                                                             into a new folder in /tmp whatever TMPDIR
#                                                             says, and stays
#   run_isolated.sh system-and-temp-folders <program> [args]  the same
#   run_isolated.sh temp-folder <program> [args]              as root, in a private mount namespace
#                                                             with an empty /tmp and /var/tmp; as another
#                                                             user directly, since TMPDIR is then followed
#   run_isolated.sh unprivileged <program> [args]             as the user nobody, with an empty /tmp
#                                                             and /var/tmp
# The programs learn what is theirs from OV_NI_PRIVATE_SYSTEM_FOLDERS=1 and OV_NI_PRIVATE_TEMP_FOLDER=1.
# The namespaces of root's runs have a network of their own too: a display server started inside
# (xvfb-run) picks its number by the lock files of the private /tmp, and its abstract socket, named
# after that number, must not meet another server's on the machine. Nothing the program writes to
# /tmp or /var/tmp (a display server's lock and socket, Wine's server folder, GoogleTest's files)
# outlives it.
# Exits 77 (skipped) with the reason when this machine cannot do it.
set -euo pipefail
mode=$1
shift
skip() { echo "SKIPPED: $*"; exit 77; }

# Runs the command in a mount and network namespace of its own with an empty tmpfs over each folder
# given and over /tmp and /var/tmp. A new /tmp would hide what the command's arguments name below
# the machine's /tmp (a clone and its build there): each such folder of the machine's /tmp is
# mounted into the new one, as it is.
in_private_folders() {
    command -v unshare >/dev/null || skip "unshare (util-linux) is missing"
    local kept="" argument
    for argument in "${@:2}"; do
        case $argument in
        /tmp/?*) argument=${argument#/tmp/} && kept+=${argument%%/*}$'\n' ;;
        esac
    done
    PRIVATE_FOLDERS=$1 KEPT_IN_TMP=$kept exec unshare --mount --net --propagation private /bin/bash -c '
        fail() { echo "run_isolated.sh: $*" >&2; exit 1; }
        # Held open, so that they can be mounted again once the new /tmp hides them (through the
        # descriptor: mount must not look the path up again).
        held=()
        while IFS= read -r name; do
            [ -z "$name" ] || { exec {fd}<"/tmp/$name" && held+=("$fd:$name"); } || fail "cannot open /tmp/$name"
        done <<<"$KEPT_IN_TMP"
        for folder in $PRIVATE_FOLDERS /tmp /var/tmp; do
            mode=0755
            [[ $folder != */tmp ]] || mode=1777
            mount -t tmpfs -o mode=$mode tmpfs "$folder" || fail "cannot mount an empty $folder"
        done
        for entry in "${held[@]}"; do
            fd=${entry%%:*} name=${entry#*:}
            if [ ! -e "/tmp/$name" ]; then
                if [ -d "/proc/self/fd/$fd" ]; then mkdir "/tmp/$name"; else touch "/tmp/$name"; fi
                mount --no-canonicalize --bind "/proc/self/fd/$fd" "/tmp/$name" || fail "cannot mount /tmp/$name into the new /tmp"
            fi
            exec {fd}<&-
        done
        unset PRIVATE_FOLDERS KEPT_IN_TMP
        exec "$@"' isolated "${@:2}"
}

case $mode in
system-folders | system-and-temp-folders)
    [ "$(id -u)" = 0 ] || skip "needs root to isolate the machine-wide folders"
    export OV_NI_PRIVATE_SYSTEM_FOLDERS=1 OV_NI_PRIVATE_TEMP_FOLDER=1
    in_private_folders "/opt /usr/local/share /etc/skel" "$@"
    ;;
temp-folder)
    [ "$(id -u)" = 0 ] || exec "$@"
    export OV_NI_PRIVATE_TEMP_FOLDER=1
    in_private_folders "" "$@"
    ;;
unprivileged)
    [ "$(id -u)" = 0 ] || skip "needs root to switch users"
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
    in_private_folders "" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@"
    ;;
esac
echo "run_isolated.sh: unknown mode $mode" >&2
exit 2
