#!/bin/bash
# Runs a test program where it cannot touch the machine, or as a user without rights:
#   run_isolated.sh system-folders <program> [args]  root, in a private mount namespace with empty
#                                                    /opt, /usr/local/share and /etc/skel
#   run_isolated.sh unprivileged <program> [args]    as the user nobody
# Exits 77 (skipped) with the reason when this machine cannot do it.
set -euo pipefail
mode=$1
shift
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root to isolate the machine-wide folders or to switch users"
case $mode in
system-folders)
    command -v unshare >/dev/null || skip "unshare (util-linux) is missing"
    exec unshare --mount --propagation private /bin/bash -c '
        set -e
        for folder in /opt /usr/local/share /etc/skel; do mount -t tmpfs -o mode=0755 tmpfs "$folder"; done
        export OV_NI_PRIVATE_SYSTEM_FOLDERS=1
        exec "$@"' isolated "$@"
    ;;
unprivileged)
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@"
    ;;
esac
echo "unknown mode $mode" >&2
exit 2
