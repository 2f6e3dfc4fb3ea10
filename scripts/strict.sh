# Sourced first by every script of the project: strict mode, and a failure that ends the script
# says in one line what failed, where, and where to look (set -e alone ends a script without a
# word). A script names its log in `log` before the step that writes it; without one, the log is
# the output above.
set -Eeuo pipefail
log=${log:-}
# With errtrace the trap also runs in subshells and command substitutions; only the script's own
# shell reports, once, for the command of its own that failed.
trap 'strict_failed $? "$BASH_COMMAND" "${BASH_SOURCE[0]##*/}" "$LINENO"' ERR
strict_failed() {
    [ "$BASH_SUBSHELL" = 0 ] || return 0
    echo "$3: line $4: '$2' failed with exit code $1 (log: ${log:-the output above})" >&2
}
