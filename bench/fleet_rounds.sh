#!/bin/bash
# The Ansible role on a lab of Linux hosts against floor plays (bench/fleet/), in rounds that
# interleave them, on the same hosts with the same controller settings. bench/run.sh starts this
# as root:
#   fleet_rounds.sh <work folder> <measure> <ov_ni-setup> <forks> <profiled hosts> <rounds:hosts>...
# e.g. "5:1 5:10 3:30": 5 rounds on 1 host, 5 on 10, 3 on 30. The hosts are made as the deployment
# test makes them (tests/e2e/lab_hosts.sh), in <work folder>; every sshd ends with this script.
# SSH connections persist within a run (ControlPersist, as Ansible's default) and are closed
# between runs, so that every run starts cold, as a scheduled run does. A round is, for the role
# and for its floor in turn (which goes first alternates): the hosts emptied, the first
# installation, a second run with nothing to change, the removal. Prints one line per run:
#   <hosts> <kind> <wall ms> <peak resident KiB> <exit code> <CPU ms>
# (measure's figures for ansible-playbook with its workers and ssh clients), the kinds
#   role_install  install.yml          floor_install  copy, SHA-256 check, -installglobal
#   role_again    install.yml again    floor_again    the program's SHA-256 looked at
#   role_remove   ov_ni_state=absent   floor_remove   the three files deleted
# and, after the rounds, one run of each of the role's plays on <profiled hosts> hosts with
# Ansible's profile_tasks callback, its output in <work folder>/profile-<kind>.txt.
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/../scripts/strict.sh"
bench=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/helpers.sh
. "$bench/../tests/e2e/helpers.sh"
# shellcheck source=tests/e2e/lab_hosts.sh
. "$bench/../tests/e2e/lab_hosts.sh"
work=$(realpath -m "$1") measure=$(realpath "$2") setup=$(realpath "$3") forks=$4 profiled=$5
shift 5
plan=("$@")
deploy=$bench/../deploy/ansible

[ "$(id -u)" = 0 ] || { echo "fleet_rounds.sh: needs root (the hosts' mount namespaces)" >&2; exit 2; }
for tool in unshare setpriv ssh ssh-keygen /usr/sbin/sshd ansible-playbook sha256sum; do
    command -v "$tool" >/dev/null || { echo "fleet_rounds.sh: $tool is missing" >&2; exit 2; }
done
[ -f "$setup.product.json" ] || { echo "fleet_rounds.sh: no record beside $setup" >&2; exit 2; }
sha256=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' "$setup.product.json")

mkdir -p "$work"
most=0
for step in "${plan[@]}" "1:$profiled"; do [ "${step#*:}" -le "$most" ] || most=${step#*:}; done
hosts=()
for index in $(seq -w 1 "$most"); do hosts+=("host$index"); done

make_controller "$forks" "-o ControlMaster=auto -o ControlPersist=60s"
# Persistent connections are closed before the hosts' sshds end, so that no session outlives them.
close_connections() {
    local socket
    for socket in "$controller"/cp/*; do
        [ -S "$socket" ] || continue
        ssh -o ControlPath="$socket" -O exit lab >/dev/null 2>&1 || true
    done
}
trap 'close_connections; stop_hosts' EXIT
for name in "${hosts[@]}"; do
    start_host "$name" || exit 1
done
for count in $(printf '%s\n' "${plan[@]}" "1:$profiled" | cut -d: -f2 | sort -un); do
    { echo "all:"
      echo "  vars: {ov_ni_installer: $setup, floor_installer: $setup}"
      echo "  hosts:"
      for name in "${hosts[@]:0:$count}"; do echo "    $name: $(connection "$name")"; done
    } >"$controller/inventory-$count.yml"
done

# The hosts' machine-wide folders and temporary folders emptied, as before a first installation.
empty_hosts() {
    local name
    for name in "${hosts[@]}"; do
        rm -rf "${work:?}/$name"/{opt,share,skel,tmp,var_tmp}/* "$work/$name/home/.ansible"
    done
}
# The outcome of a run on the first <count> hosts: "installed" (the program is the record's
# product, with both entries) or "removed" (none of the three files).
expect_on_hosts() {
    local count=$1 outcome=$2 name dir
    for name in "${hosts[@]:0:$count}"; do
        dir=$work/$name
        if [ "$outcome" = installed ]; then
            [ "$(sha256sum <"$dir/opt/ov_ni/ov_ni" 2>/dev/null | cut -d' ' -f1)" = "$sha256" ] &&
                [ -f "$dir/share/applications/ov_ni.desktop" ] && [ -f "$dir/skel/Desktop/ov_ni.desktop" ] ||
                { echo "fleet_rounds.sh: $name is not installed after a run" >&2; exit 1; }
        else
            [ ! -e "$dir/opt/ov_ni/ov_ni" ] && [ ! -e "$dir/share/applications/ov_ni.desktop" ] &&
                [ ! -e "$dir/skel/Desktop/ov_ni.desktop" ] ||
                { echo "fleet_rounds.sh: $name still has files after a removal" >&2; exit 1; }
        fi
    done
}
# sequence <count> <role|floor>: one round's three runs of the role or of its floors on the first
# <count> hosts, each from cold connections; the logs in <work folder>/<kind>-<count>.log. The
# measure's line comes last in ansible-playbook's output: it prints once the play has ended.
sequence() {
    local count=$1 who=$2 step what play outcome line
    empty_hosts
    if [ "$who" = role ]; then
        set -- "$deploy/install.yml" "$deploy/install.yml" "$deploy/install.yml -e ov_ni_state=absent"
    else
        set -- "$bench/fleet/install.yml" "$bench/fleet/again.yml" "$bench/fleet/remove.yml"
    fi
    for step in "install|$1|installed" "again|$2|installed" "remove|$3|removed"; do
        IFS='|' read -r what play outcome <<<"$step"
        close_connections
        # shellcheck disable=SC2086
        line=$("$measure" ansible-playbook -i "$controller/inventory-$count.yml" $play 2>&1 |
            tee -a "$work/${who}_$what-$count.log" | tail -n 1)
        echo "$count ${who}_$what $line"
        expect_on_hosts "$count" "$outcome"
    done
}

round=0
for step in "${plan[@]}"; do
    rounds=${step%%:*} count=${step#*:}
    for _ in $(seq "$rounds"); do
        round=$((round + 1))
        if [ $((round % 2)) = 1 ]; then
            sequence "$count" role
            sequence "$count" floor
        else
            sequence "$count" floor
            sequence "$count" role
        fi
    done
done

# Where the role's time goes: Ansible's profile_tasks, every task in play order.
export ANSIBLE_CALLBACKS_ENABLED=ansible.posix.profile_tasks PROFILE_TASKS_TASK_OUTPUT_LIMIT=all PROFILE_TASKS_SORT_ORDER=none
empty_hosts
for step in "install|" "again|" "remove|-e ov_ni_state=absent"; do
    IFS='|' read -r what arguments <<<"$step"
    close_connections
    # shellcheck disable=SC2086
    ansible-playbook -i "$controller/inventory-$profiled.yml" "$deploy/install.yml" $arguments >"$work/profile-$what.txt" 2>&1 ||
        { echo "fleet_rounds.sh: the profiled run ($what) failed: $(tail -n 20 "$work/profile-$what.txt")" >&2; exit 1; }
done
