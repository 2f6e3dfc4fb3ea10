#!/bin/bash
# The Ansible role against a lab of Linux hosts on this machine: each host is an sshd of its own
# on 127.0.0.1, with its own port, host key and client key, in a mount namespace of its own whose
# /opt, /usr/local/share, /etc/skel, /root, /tmp and /var/tmp are empty folders of this test (its
# /run a tmpfs, where it sees the test's folder); the sshds end with the test, even when it is
# killed. lab4 cannot install (its /opt is read-only), lab5's /tmp is mounted noexec, and "page"
# is a host as the deployment page describes it: its user labadmin becomes root through sudo with
# a password, and the page's inventory and commands run as written, while the machine the
# controller runs on has a user of that name too. The whole test runs in a mount and network
# namespace of its own (run_isolated.sh) with its own /tmp and /var/tmp, where the users of the
# machine and of the hosts live in files of the test's own: the machine's /etc/passwd, /etc/group,
# /etc/shadow and /etc/gshadow must be byte for byte as before. Windows hosts in the inventory
# (over WinRM, and over SSH with a PowerShell shell), never reached, show that a system without an
# installer is skipped. An installer built alone, in the test's folder, comes with its record,
# which the role takes. The Windows tasks, which no host here can run, are checked with the syntax
# check, the page's ansible-lint command and their modules' documented options.
#   deploy_ansible.sh <deploy/ansible> <ov_ni-setup> <ov_ni-setup of the next release> <docs/deploying.md>
# Each installer has its record <installer>.product.json beside it.
set -uo pipefail
deploy=$1
setup=$2
next_setup=$3
page=$4
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for the hosts' mount namespaces"
for tool in unshare nsenter setpriv setsid openssl ssh ssh-keygen /usr/sbin/sshd sudo ansible-playbook ansible-lint ansible-doc ip; do
    command -v "$tool" >/dev/null ||
        skip "$tool is missing (scripts/test.sh installs ansible-core, ansible, ansible-lint, openssh-server, openssh-client, sudo, openssl and iproute2)"
done

# The test itself runs inside the namespace; out here, the machine's user database is compared
# before and after it.
if [ "${OV_NI_PRIVATE_TEMP_FOLDER:-}" != 1 ]; then
    user_database=(/etc/passwd /etc/group /etc/shadow /etc/gshadow)
    users_before=$(sha256sum "${user_database[@]}")
    "$(dirname "$0")/run_isolated.sh" temp-folder "$0" "$@"
    code=$?
    users_after=$(sha256sum "${user_database[@]}")
    [ "$users_after" = "$users_before" ] ||
        { echo "FAIL: the test changed the machine's user database:"; diff <(echo "$users_before") <(echo "$users_after"); exit 1; }
    exit $code
fi
. "$(dirname "$0")/helpers.sh"
. "$(dirname "$0")/lab_hosts.sh"
# The hosts listen on 127.0.0.1 of the namespace's own network.
ip link set lo up || { echo "the namespace's loopback could not be brought up"; exit 1; }

work=$(mktemp -d /tmp/ov_ni-deploy-XXXXXX)
hosts=(lab1 lab2 lab3 lab4 lab5 page)
build_pid=''
clean_up() {
    stop_hosts
    [ -z "$build_pid" ] || { kill -- "-$build_pid" 2>/dev/null; wait "$build_pid" 2>/dev/null; }
    rm -rf "$work"
}
trap clean_up EXIT
failures=0
started=$SECONDS

# An administrator's machine may have a user labadmin of its own, the name of the page's user: the
# page's host must not depend on the machine's users. The machine's users as the test sees them are
# copies of its files mounted over them, with a user labadmin added when the machine has none.
machine_users=$work/machine-users
mkdir "$machine_users"
for file in passwd group shadow; do cp -p "/etc/$file" "$machine_users/$file" || exit 1; done
if ! grep -q '^labadmin:' "$machine_users/passwd"; then
    id=$(awk -F: '{ used[$3] = 1 } END { for (id = 4000; id in used; id++); print id }' /etc/passwd /etc/group)
    echo "labadmin:x:$id:$id:the machine's own:/nonexistent:/usr/sbin/nologin" >>"$machine_users/passwd"
    echo "labadmin:x:$id:" >>"$machine_users/group"
    echo "labadmin:!:19000:0:99999:7:::" >>"$machine_users/shadow"
fi
for file in passwd group shadow; do
    mount --bind "$machine_users/$file" "/etc/$file" || { echo "the test's /etc/$file could not be mounted"; exit 1; }
done
getent passwd labadmin >/dev/null || { echo "the machine's user labadmin is not seen"; exit 1; }

# The controller keeps everything in the test's folder: its configuration, its temporary files,
# the known hosts and no connection left running after a task.
make_controller 8
# An administrator's play elsewhere finds the role through the roles path, as the page shows.
export ANSIBLE_ROLES_PATH=$deploy/roles

# The installer built alone (its target, not the whole build) in the test's folder, from these
# sources, while the hosts start and the first cases run: it must come with its record.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
alone=$work/build-alone
setsid bash -c 'cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF && cmake --build "$2" -j"$(nproc)" --target ov_ni-setup' \
    build "$source_dir" "$alone" >"$work/build-alone.log" 2>&1 &
build_pid=$!

# The page's host has a user of its own, labadmin in the group sudo, who knows this password; the
# host sees its own /etc/passwd, /etc/group and /etc/shadow, /home and sudo's records: the
# machine's users and groups but any named labadmin, and labadmin with an id that no user or
# group of the machine has.
become_password=lab-$RANDOM-$RANDOM
labadmin_id=$(awk -F: '{ used[$3] = 1 } END { for (id = 4242; id in used; id++); print id }' /etc/passwd /etc/group)
add_labadmin() {
    local dir=$1 id=$labadmin_id
    mkdir -p "$dir/etc" "$dir/users/labadmin" "$dir/sudo"
    { grep -v '^labadmin:' /etc/passwd
      echo "labadmin:x:$id:$id:lab administrator:/home/labadmin:/bin/bash"; } >"$dir/etc/passwd"
    { sed -e '/^labadmin:/d' -e '/^sudo:/{s/$/,labadmin/; s/:,/:/}' /etc/group
      echo "labadmin:x:$id:"; } >"$dir/etc/group"
    { grep -v '^labadmin:' /etc/passwd | cut -d: -f1 | sed 's/$/:*:19000:0:99999:7:::/'
      echo "labadmin:$(openssl passwd -6 "$become_password"):19000:0:99999:7:::"; } >"$dir/etc/shadow"
    chmod 0640 "$dir/etc/shadow"
    chown -R "$id:$id" "$dir/users/labadmin"
    chmod 0700 "$dir/sudo"
}

# What a host has besides the lab's mounts, run inside its namespace.
declare -A host_mounts=(
    [lab4]='mount -o remount,bind,ro /opt'
    [lab5]='mount -o remount,bind,noexec /tmp'
    [page]='for file in passwd group shadow; do mount --bind "$dir/etc/$file" "/etc/$file"; done
        mount --bind "$dir/users" /home
        mount --bind "$dir/sudo" /var/lib/sudo'
)
add_labadmin "$work/page"
for name in "${hosts[@]}"; do
    start_host "$name" "${host_mounts[$name]:-}" || exit 1
done
# labadmin cannot read the test's folder: the key goes where a fresh host keeps it.
install -D -o "$labadmin_id" -g "$labadmin_id" -m 0600 "$work/page/client_key.pub" "$work/page/users/labadmin/.ssh/authorized_keys"

# The lab's inventory: the Linux hosts, reached as root, and two Windows hosts that are never reached.
{
    echo "all:"
    echo "  children:"
    echo "    linux:"
    echo "      vars: {ansible_become_method: sudo}"
    echo "      hosts:"
    for name in lab1 lab2 lab3 lab4 lab5; do echo "        $name: $(connection "$name")"; done
    echo "    windows:"
    echo "      hosts:"
    echo "        lab-windows: {ansible_connection: winrm, ansible_host: 127.0.0.1, ansible_port: 1}"
    echo "        lab-windows-ssh: {ansible_shell_type: powershell, ansible_host: 127.0.0.1, ansible_port: 1}"
} >"$controller/inventory.yml"
export ANSIBLE_INVENTORY=$controller/inventory.yml

# An administrator's own play with the role in it and a task of theirs after it.
cat >"$work/site.yml" <<'EOF'
- name: An administrator's play with ov_ni in it
  hosts: all
  gather_facts: true
  environment: "{{ site_environment | default({}) }}"
  roles:
    - role: ov_ni
  tasks:
    - name: The administrator's task after ov_ni
      ansible.builtin.debug:
        msg: "after ov_ni: {{ ov_ni_installed_version | default('none') }}"
EOF

# play <name> <playbook> [ansible-playbook arguments]: runs a playbook; its output goes to
# <name>.log and its exit code to $status.
play() {
    local log=$work/$1.log playbook=$2
    shift 2
    local start=$SECONDS
    ansible-playbook "$playbook" "$@" >"$log" 2>&1
    status=$?
    echo "$case_name: ansible-playbook took $((SECONDS - start)) s"
    log_of_run=$log
}
install=$deploy/install.yml
site=$work/site.yml
# The recap's count of one kind for a host: recap <host> changed|failed|unreachable|ok.
recap() { sed -n "s/^$1 *:.* $2=\([0-9]*\).*/\1/p" "$log_of_run"; }
expect_recap() {
    local host=$1 changed=$2 failed=$3
    [ "$(recap "$host" changed)" = "$changed" ] && [ "$(recap "$host" failed)" = "$failed" ] &&
        [ "$(recap "$host" unreachable)" = 0 ] ||
        fail "$host: changed=$(recap "$host" changed) failed=$(recap "$host" failed) unreachable=$(recap "$host" unreachable), expected changed=$changed failed=$failed"
}
expect_status() { [ "$status" = "$1" ] || fail "ansible-playbook exited with $status, expected $1"; }
# What the run said about a host: said <host> <ok|changed|fatal|...>, each result's lines (a
# failure is one line, a result with a message a block up to its closing brace).
said() {
    awk -v host="$1" -v kinds="$2" '
        BEGIN { count = split(kinds, kind, "|") }
        { for (k = 1; k <= count; k++) if (index($0, kind[k] ": [" host "]") == 1) { inside = 1; block = /[{]$/ } }
        inside { print }
        inside && (!block || /^[}]$/) { inside = 0 }' "$log_of_run"
}
# expect_message <host> <ok|changed|fatal> <pattern>: the run said that about the host.
expect_message() { said "$1" "$2" | grep -q -- "$3" || fail "$1: no $2 message matching '$3'"; }
# The messages that the run gave about a host (ok or changed), one a line.
messages_of() { said "$1" 'ok|changed' | sed -n 's/^    "msg": "\(.*\)"$/\1/p'; }
expect_messages() {
    local said
    said=$(messages_of "$1")
    [ "$said" = "$2" ] || fail "$1: said '$said', expected '$2'"
}
# expect_installed <host> <product record> [no-desktop]: the host's program is that product, mode
# 0755, with its start menu entry and its desktop entry (none with no-desktop).
expect_installed() {
    local dir=$work/$1 sha256
    sha256=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' "$2")
    [ "$(sha256sum <"$dir/opt/ov_ni/ov_ni" 2>/dev/null | cut -d' ' -f1)" = "$sha256" ] ||
        fail "$1: /opt/ov_ni/ov_ni is not the product of $(dirname "$2")"
    [ "$(stat -c %a "$dir/opt/ov_ni/ov_ni" 2>/dev/null)" = 755 ] || fail "$1: the program's mode is not 755"
    grep -qx 'Exec="/opt/ov_ni/ov_ni"' "$dir/share/applications/ov_ni.desktop" 2>/dev/null ||
        fail "$1: no start menu entry"
    if [ "${3:-}" = no-desktop ]; then
        [ ! -e "$dir/skel/Desktop/ov_ni.desktop" ] || fail "$1: a desktop entry is there"
    else
        grep -qx 'Exec="/opt/ov_ni/ov_ni"' "$dir/skel/Desktop/ov_ni.desktop" 2>/dev/null || fail "$1: no desktop entry"
    fi
}
# The files in the host's machine-wide folders, one line each (relative paths, sorted).
installed_files() { (cd "$work/$1" && find opt share skel -type f | sort); }
expect_files() {
    local found
    found=$(installed_files "$1")
    [ "$found" = "$2" ] || fail "$1: files $(echo $found), expected $(echo $2)"
}
# The programs' inodes: the installer renames a new file into place, so an unchanged inode means
# the installer did not write the program.
inode() { stat -c %i "$work/$1/opt/ov_ni/ov_ni" 2>/dev/null; }
declare -A remembered_inode
remember_inodes() {
    local name
    for name in "$@"; do remembered_inode[$name]=$(inode "$name"); done
}
expect_not_written() { [ "$(inode "$1")" = "${remembered_inode[$1]}" ] || fail "$1: the program was written"; }
expect_written() { [ "$(inode "$1")" != "${remembered_inode[$1]}" ] || fail "$1: the program was not written"; }
# No host keeps a copy of the installer.
expect_no_copies() {
    local left
    left=$(find "$work"/*/tmp "$work"/*/var_tmp -mindepth 1 -name 'ov_ni-deploy.*' 2>/dev/null)
    [ -z "$left" ] || fail "installer copies left on the hosts: $left"
}
# The installer's and the driver setup's processes still running on a host.
running_on() {
    local namespace pid
    namespace=$(readlink "/proc/${sshd_pid[$1]}/ns/mnt")
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/ns/mnt" 2>/dev/null)" = "$namespace" ] || continue
        tr '\0' ' ' <"$pid/cmdline" 2>/dev/null | grep -E 'ov_ni-setup|CDM212364' && echo "(${pid#/proc/})"
    done
}
nothing_running_on() { [ -z "$(running_on "$1")" ]; }
show_log_on_failure() { [ "$failures" = "$1" ] || sed 's/^/    | /' "$log_of_run"; }
healthy=(lab1 lab2 lab3)
record=$setup.product.json
next_record=$next_setup.product.json
version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$record")

case_name="the page's commands as written: check, install and remove with a become password"
before=$failures
# The page's inventory with its Linux group's hosts replaced by the page's host here; its Windows
# group cannot be reached here. The commands are taken from the page and run from a folder with
# the inventory and deploy/ansible, the password given where ansible-playbook asks for it. The
# page's ansible-lint command is kept for the check of the Windows tasks.
mkdir -p "$work/page-run/deploy"
ln -s "$deploy" "$work/page-run/deploy/ansible"
python3 - "$page" "$work/page-run" "$(connection page)" >"$work/page-commands" <<'EOF' || fail "the page's inventory or commands could not be read"
import re, sys, yaml
page, folder, connection = sys.argv[1:]
blocks = re.findall(r"```(\w+)\n(.*?)```", open(page).read(), re.S)
inventory = next(yaml.safe_load(text) for kind, text in blocks if kind == "yaml" and "lab_linux" in text)
groups = inventory["all"]["children"]
groups["lab_linux"]["hosts"] = {"page": yaml.safe_load(connection)}
del groups["lab_windows"]
yaml.safe_dump(inventory, open(folder + "/inventory.yml", "w"))
with open(folder + "/lint-commands", "w") as lint:
    for kind, text in blocks:
        for command in text.replace("\\\n", " ").splitlines():
            if kind == "sh" and command.startswith("ansible-playbook -i inventory.yml"):
                print(command)
            if kind == "sh" and command.startswith("ansible-lint"):
                print(command, file=lint)
EOF
mapfile -t page_commands <"$work/page-commands"
[ "${#page_commands[@]}" = 3 ] || fail "the page shows ${#page_commands[@]} commands, expected 3 (check, install, remove)"
# <step>|<changes>|<message>|<files after it>; the removal takes the program folder too.
page_expectation=(
    "check|1|ov_ni $version would be installed: no program /opt/ov_ni/ov_ni|"
    "install|1|ov_ni $version is installed|opt/ov_ni/ov_ni share/applications/ov_ni.desktop skel/Desktop/ov_ni.desktop"
    "remove|1|ov_ni: removed: /opt/ov_ni/ov_ni, /opt/ov_ni, /usr/local/share/applications/ov_ni.desktop, /etc/skel/Desktop/ov_ni.desktop|"
)
for index in "${!page_commands[@]}"; do
    command=${page_commands[$index]//PATH_TO_LINUX_INSTALLER/$setup}
    command=${command//PATH_TO_EXE/$work/no-windows-installer.exe}
    IFS='|' read -r step changes message files <<<"${page_expectation[$index]:-unexpected|||}"
    log_of_run=$work/page-$step.log
    start=$SECONDS
    # Without a terminal, ansible-playbook reads the password from its standard input.
    (cd "$work/page-run" && printf '%s\n' "$become_password" | setsid -w bash -c "$command") >"$log_of_run" 2>&1
    status=$?
    echo "$case_name: $step took $((SECONDS - start)) s"
    expect_status 0
    expect_recap page "$changes" 0
    grep -q -- "$message" "$log_of_run" || fail "$step: no message '$message'"
    expect_files page "$(tr ' ' '\n' <<<"$files" | sed '/^$/d')"
    grep -q "BECOME password" "$log_of_run" || fail "$step: no password asked for"
    show_log_on_failure "$before"
    before=$failures
done

case_name="first run: the healthy hosts installed, the others failed with what happened"
before=$failures
play first "$install" -e ov_ni_installer="$setup"
expect_status 2
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_installed "$name" "$record"
    expect_message "$name" changed "\"msg\": \"ov_ni $version is installed\""
done
expect_recap lab4 0 1
expect_recap lab5 0 1
expect_files lab4 ""
expect_files lab5 ""
expect_message lab4 fatal 'ov_ni-setup exited with code 1: Unable to create target folder'
expect_message lab5 fatal 'ov_ni-setup did not start: .*Permission denied'
for name in lab-windows lab-windows-ssh; do
    expect_recap "$name" 0 0
    expect_message "$name" ok 'skipped: no installer given for Windows hosts (-e ov_ni_installer_windows=PATH)'
done
expect_no_copies
show_log_on_failure "$before"

case_name="second run: nothing changed, the installer not started"
before=$failures
remember_inodes "${healthy[@]}"
play second "$install" -e ov_ni_installer="$setup" --limit 'lab1,lab2,lab3'
expect_status 0
for name in "${healthy[@]}"; do
    expect_recap "$name" 0 0
    expect_not_written "$name"
    expect_messages "$name" "ov_ni $version is installed"
done
show_log_on_failure "$before"

# Options changed on a current host: <name>|<host>|<arguments>|<changed>|<written>|<desktop>|<said>.
option_cases=(
    "the desktop icon turned off: its entry removed, the program not written|lab1|-e ov_ni_desktop_icon=false|1|no|no-desktop|"
    "the desktop icon turned on again: installed|lab1|-e ov_ni_desktop_icon=true|1|yes|desktop|"
    "ov_ni_force: installed although current, --diff tells why|lab2|-e ov_ni_force=true --diff|1|yes|desktop|ov_ni $version will be installed: forced (ov_ni_force)"
)
# What --diff tells comes before the host's result, as the file module's differences do.
for option_case in "${option_cases[@]}"; do
    IFS='|' read -r case_name host arguments changed written desktop said <<<"$option_case"
    before=$failures
    remember_inodes "$host"
    # shellcheck disable=SC2086
    play option "$install" -e ov_ni_installer="$setup" $arguments --limit "$host"
    expect_status 0
    expect_recap "$host" "$changed" 0
    if [ "$written" = yes ]; then expect_written "$host"; else expect_not_written "$host"; fi
    expect_installed "$host" "$record" "$desktop"
    [ -z "$said" ] || grep -qxF -- "$said" "$log_of_run" || fail "$host: --diff did not tell '$said'"
    show_log_on_failure "$before"
done

case_name="an incomplete installation in check mode: each host told what a run changes, nothing changed"
before=$failures
rm "$work/lab2/skel/Desktop/ov_ni.desktop" "$work/lab3/opt/ov_ni/ov_ni"
chmod 0700 "$work/lab1/opt/ov_ni/ov_ni"
remember_inodes lab1 lab2
# <host>|<what the host is told, its only message>
incomplete_cases=(
    "lab1|ov_ni $version would be installed: the program has mode 0700, not 0755"
    "lab2|ov_ni $version would be installed: no shortcut /etc/skel/Desktop/ov_ni.desktop"
    "lab3|ov_ni $version would be installed: no program /opt/ov_ni/ov_ni"
)
play incomplete-check "$install" --check -e ov_ni_installer="$setup" --limit 'lab1,lab2,lab3'
expect_status 0
for incomplete_case in "${incomplete_cases[@]}"; do
    IFS='|' read -r host message <<<"$incomplete_case"
    expect_recap "$host" 1 0
    expect_messages "$host" "$message"
done
expect_not_written lab1
expect_not_written lab2
[ "$(stat -c %a "$work/lab1/opt/ov_ni/ov_ni")" = 700 ] || fail "lab1: the program's mode was changed"
expect_files lab2 "$(printf '%s\n' opt/ov_ni/ov_ni share/applications/ov_ni.desktop)"
expect_files lab3 "$(printf '%s\n' share/applications/ov_ni.desktop skel/Desktop/ov_ni.desktop)"
show_log_on_failure "$before"

case_name="an incomplete installation is installed again"
before=$failures
play incomplete "$install" -e ov_ni_installer="$setup" --limit 'lab1,lab2,lab3'
expect_status 0
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_installed "$name" "$record"
done
show_log_on_failure "$before"

case_name="check mode with a new installer: changes reported, nothing installed"
before=$failures
remember_inodes "${healthy[@]}"
play check "$install" --check -e ov_ni_installer="$next_setup" --limit 'lab1,lab2,lab3'
expect_status 0
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_not_written "$name"
    expect_installed "$name" "$record"
    expect_message "$name" changed "\"ov_ni $version would be installed: the program /opt/ov_ni/ov_ni is not the product of"
done
expect_no_copies
show_log_on_failure "$before"

case_name="inside the administrator's play: hosts without an installer skipped, the task after the role runs"
before=$failures
play site "$site" -e ov_ni_installer_windows="$setup" --limit 'lab1,lab2'
expect_status 0
for name in lab1 lab2; do
    expect_recap "$name" 0 0
    expect_message "$name" ok 'skipped: no installer given for Linux hosts'
    expect_message "$name" ok '"msg": "after ov_ni: none"'
done
show_log_on_failure "$before"

case_name="a time limit: the installer stopped, the host failed with the limit"
before=$failures
# The driver setup waits for a file that never comes, as for a person who never answers.
play time-limit "$site" -e ov_ni_installer="$setup" -e ov_ni_force=true -e ov_ni_usb_driver=true \
    -e ov_ni_timeout=3 -e '{"site_environment": {"OV_NI_DRIVER_HOLD": "/nonexistent/hold"}}' --limit lab3
expect_status 2
expect_recap lab3 0 1
expect_message lab3 fatal 'ov_ni-setup did not end within the time limit of 3 s (ov_ni_timeout) and was stopped'
wait_for nothing_running_on lab3 || fail "still running on lab3: $(running_on lab3)"
expect_no_copies
show_log_on_failure "$before"

case_name="an installer built alone comes with its record: the role installs it"
before=$failures
wait "$build_pid" || fail "the installer could not be built alone: $(tail -n 30 "$work/build-alone.log")"
build_pid=
[ -f "$alone/ov_ni-setup.product.json" ] || fail "no record beside the installer built alone: $(ls "$alone")"
rm -f "$work/lab3/opt/ov_ni/ov_ni"
play alone "$install" -e ov_ni_installer="$alone/ov_ni-setup" --limit lab3
expect_status 0
expect_recap lab3 1 0
expect_installed lab3 "$alone/ov_ni-setup.product.json"
expect_message lab3 changed "\"msg\": \"ov_ni $version is installed\""
show_log_on_failure "$before"

# Records written before they named the driver setup and the signer still serve.
case_name="a record of the earlier format (no driver_sha256, no signer): the role installs with it"
before=$failures
mkdir -p "$work/old-record"
cp "$setup" "$work/old-record/ov_ni-setup"
python3 -c 'import json, sys; record = json.load(open(sys.argv[1])); assert "driver_sha256" in record
for name in ("driver_sha256", "signer"): record.pop(name, None)
print(json.dumps(record))' "$record" >"$work/old-record/ov_ni-setup.product.json" ||
    fail "the build's record names no driver_sha256, or the earlier one could not be made from it"
rm -f "$work/lab3/opt/ov_ni/ov_ni"
play old-record "$install" -e ov_ni_installer="$work/old-record/ov_ni-setup" --limit lab3
expect_status 0
expect_recap lab3 1 0
expect_installed lab3 "$work/old-record/ov_ni-setup.product.json"
show_log_on_failure "$before"

case_name="a new installer whose product differs: every healthy host changed"
before=$failures
play next "$install" -e ov_ni_installer="$next_setup" -e ov_ni_desktop_icon=true
expect_status 2
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_installed "$name" "$next_record"
done
expect_recap lab4 0 1
expect_recap lab5 0 1
expect_no_copies
show_log_on_failure "$before"

case_name="the causes removed (/opt writable, a temporary folder that allows programs): installed, the others stay"
before=$failures
nsenter --target "${sshd_pid[lab4]}" --mount mount -o remount,bind,rw /opt || fail "/opt of lab4 not made writable"
remember_inodes "${healthy[@]}"
play repaired "$install" -e ov_ni_installer="$next_setup" -e ov_ni_linux_temp=/var/tmp
expect_status 0
for name in "${healthy[@]}"; do
    expect_recap "$name" 0 0
    expect_not_written "$name"
done
for name in lab4 lab5; do
    expect_recap "$name" 1 0
    expect_installed "$name" "$next_record"
done
expect_no_copies
show_log_on_failure "$before"

# Removal: what the installer put in place goes, what others put beside it stays.
echo "the administrator's notes" >"$work/lab2/opt/ov_ni/notes.txt"
echo "[Desktop Entry]" >"$work/lab1/share/applications/other.desktop"
declare -A left_after_removal
left_after_removal=([lab1]="share/applications/other.desktop" [lab2]="opt/ov_ni/notes.txt")
# <name>|<arguments>|<changed>|<what lab1 is told>|<lab2>|<files: installed or removed>. lab1's
# folder goes with the program, lab2's stays with the notes in it.
removal_cases=(
    "removal in check mode: reported, nothing removed|--check|1|ov_ni: would be removed: /opt/ov_ni/ov_ni, /opt/ov_ni, /usr/local/share/applications/ov_ni.desktop, /etc/skel/Desktop/ov_ni.desktop|ov_ni: would be removed: /opt/ov_ni/ov_ni, /usr/local/share/applications/ov_ni.desktop, /etc/skel/Desktop/ov_ni.desktop|installed"
    "removal: the installer's files gone, the others' stay|--diff|1|ov_ni: removed: /opt/ov_ni/ov_ni, /opt/ov_ni, /usr/local/share/applications/ov_ni.desktop, /etc/skel/Desktop/ov_ni.desktop|ov_ni: removed: /opt/ov_ni/ov_ni, /usr/local/share/applications/ov_ni.desktop, /etc/skel/Desktop/ov_ni.desktop|removed"
    "removal again: nothing changed||0|ov_ni: nothing to remove|ov_ni: nothing to remove|removed"
)
for removal_case in "${removal_cases[@]}"; do
    IFS='|' read -r case_name arguments changed told1 told2 left <<<"$removal_case"
    before=$failures
    # shellcheck disable=SC2086
    play removal "$install" -e ov_ni_state=absent $arguments --limit 'lab1,lab2'
    expect_status 0
    expect_recap lab1 "$changed" 0
    expect_recap lab2 "$changed" 0
    expect_messages lab1 "$told1"
    expect_messages lab2 "$told2"
    for name in lab1 lab2; do
        if [ "$left" = installed ]; then
            expect_installed "$name" "$next_record"
        else
            expect_files "$name" "${left_after_removal[$name]}"
        fi
    done
    [ "$arguments" != --diff ] || grep -q '"state": "absent"' "$log_of_run" || fail "--diff shows no file removed"
    show_log_on_failure "$before"
done
[ ! -e "$work/lab1/opt/ov_ni" ] || fail "lab1: the empty program folder stayed"

case_name="removal where the program cannot be deleted: the host failed, the shortcuts kept"
before=$failures
nsenter --target "${sshd_pid[lab4]}" --mount mount -o remount,bind,ro /opt || fail "/opt of lab4 not made read-only"
play removal-refused "$install" -e ov_ni_state=absent --limit lab4
expect_status 2
expect_recap lab4 0 1
expect_message lab4 fatal 'Read-only file system'
expect_installed lab4 "$next_record"
show_log_on_failure "$before"

# Refused before anything reaches a host: <name>|<host>|<pattern of the failure>|<arguments...>.
cp "$setup" "$work/ov_ni-setup-alone"
mkdir -p "$work/changed"
cp "$setup" "$setup.product.json" "$work/changed/"
printf '\0' >>"$work/changed/ov_ni-setup"
refusal_cases=(
    "an installer that is not the one its record describes|lab3|ov_ni: refused, nothing copied: .*changed/ov_ni-setup has the SHA-256|-e ov_ni_installer=$work/changed/ov_ni-setup"
    "a missing product record|lab3|ov_ni-setup-alone.product.json|-e ov_ni_installer=$work/ov_ni-setup-alone"
    "a mistyped option|lab3|ov_ni_desktop_icon.*not a valid boolean|-e ov_ni_installer=$setup -e ov_ni_desktop_icon=flase"
    "the USB driver on Windows hosts, with the role's tag alone|lab-windows|nobody sees over WinRM|-e ov_ni_installer_windows=$setup -e ov_ni_usb_driver=true --tags ov_ni"
)
remember_inodes lab3
for refusal_case in "${refusal_cases[@]}"; do
    IFS='|' read -r case_name host pattern arguments <<<"$refusal_case"
    before=$failures
    # shellcheck disable=SC2086
    play refused "$install" $arguments --limit "$host"
    expect_status 2
    expect_recap "$host" 0 1
    grep -q "fatal: \[$host\].*$pattern" "$log_of_run" || fail "no word why: $pattern"
    show_log_on_failure "$before"
done
expect_not_written lab3
expect_no_copies

# The Windows tasks: no Windows host can run here.
case_name="the role passes the syntax check for Windows hosts and the page's ansible-lint command; its templates and Windows options are valid"
before=$failures
# A copy of deploy/ansible where the page's commands expect it, in the repository's top folder.
mkdir -p "$work/lint/deploy"
cp -r "$deploy" "$work/lint/deploy/ansible"
ansible-playbook --syntax-check -i lab-windows, -e ansible_connection=winrm \
    -e ov_ni_installer_windows=ov_ni-setup.exe "$work/lint/deploy/ansible/install.yml" >"$work/syntax.log" 2>&1 ||
    fail "syntax check: $(cat "$work/syntax.log")"
mapfile -t lint_commands <"$work/page-run/lint-commands"
if [ "${#lint_commands[@]}" = 1 ]; then
    (cd "$work/lint" && NO_COLOR=1 bash -c "${lint_commands[0]}") >"$work/lint.log" 2>&1 ||
        fail "${lint_commands[0]}: $(cat "$work/lint.log")"
    # It names how many files it read: at least every YAML file of the copy.
    linted=$(sed -n 's/^Passed .* on \([0-9]*\) files\.$/\1/p' "$work/lint.log")
    yaml_files=$(find "$work/lint/deploy/ansible" -name '*.yml' | wc -l)
    [ "${linted:-0}" -ge "$yaml_files" ] ||
        fail "ansible-lint did not pass on the $yaml_files YAML files: $(cat "$work/lint.log")"
else
    fail "the page shows ${#lint_commands[@]} ansible-lint commands, expected 1"
fi
# The syntax check does not template the role's variables, and ansible-lint reads no action
# plugin: every template of the role is compiled here (a warning, such as an invalid escape, is a
# failure), and the options that the role's action gives the Windows modules are checked against
# their documentation.
python3 - "$work/lint/deploy/ansible/roles/ov_ni" >"$work/options.log" 2>&1 <<'EOF' || fail "templates and Windows module options: $(cat "$work/options.log")"
import ast, glob, json, subprocess, sys, warnings, jinja2, yaml

def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)

templates = jinja2.Environment(extensions=["jinja2.ext.do"])
warnings.simplefilter("error")
bad = []
for path in glob.glob(sys.argv[1] + "/*/*.yml"):
    with open(path) as file:
        for text in strings(yaml.safe_load(file)):
            try:
                templates.parse(text)
            except Exception as error:
                bad.append(f"{path}: {error}")
# The action runs a module with self.Module("<name>", {<options>}).
used = {}
with open(sys.argv[1] + "/action_plugins/ov_ni.py") as file:
    action = ast.parse(file.read())
for call in ast.walk(action):
    if isinstance(call, ast.Call) and getattr(call.func, "attr", "") == "Module":
        name = call.args[0].value
        if name.startswith("ansible.windows."):
            used.setdefault(name, set()).update(key.value for key in call.args[1].keys)
if not used:
    sys.exit("no Windows module found in the role's action")
docs = json.loads(subprocess.run(["ansible-doc", "-j", *used], capture_output=True, check=True).stdout)
for module, options in used.items():
    known = set()
    for name, option in docs[module]["doc"]["options"].items():
        known.update([name, *option.get("aliases", [])])
    bad += [f"{module}: unknown option {option}" for option in sorted(options - known)]
if bad:
    sys.exit("\n".join(bad))
print("checked:", ", ".join(sorted(used)))
EOF
show_log_on_failure "$before"

echo "deploy_ansible: $((SECONDS - started)) s, hosts ${hosts[*]} on ports ${port[*]}"
[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all cases passed"
