#!/bin/bash
# The Ansible playbook against a lab of Linux hosts on this machine: each host is an sshd of its
# own on 127.0.0.1, with its own port, host key and client key, in a mount namespace of its own
# whose /opt, /usr/local/share, /etc/skel and /root are empty folders of this test (its /run a
# tmpfs); the sshds end with the test, even when it is killed. One host cannot install: its /opt
# is read-only. A Windows host in the inventory, never reached, shows that a system without an
# installer is skipped. The Windows tasks, which no host here can run, are checked with the syntax
# check, ansible-lint and their modules' documented options.
#   deploy_ansible.sh <deploy/ansible> <ov_ni-setup> <ov_ni-setup of the next release>
# Each installer has its record <installer>.product.json beside it.
set -uo pipefail
deploy=$1
setup=$2
next_setup=$3
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for the hosts' mount namespaces"
for tool in unshare nsenter setpriv ssh ssh-keygen /usr/sbin/sshd sudo ansible-playbook ansible-lint ansible-doc; do
    command -v "$tool" >/dev/null ||
        skip "$tool is missing (scripts/test.sh installs ansible-core, ansible, ansible-lint, openssh-server, openssh-client and sudo)"
done
. "$(dirname "$0")/helpers.sh"

work=$(mktemp -d /tmp/ov_ni-deploy-XXXXXX)
hosts=(lab1 lab2 lab3 lab4)
broken=lab4
declare -A sshd_pid port
stop_hosts() {
    local pid
    for pid in "${sshd_pid[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${sshd_pid[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap stop_hosts EXIT
failures=0
started=$SECONDS

# The controller keeps everything in the test's folder: its configuration, its temporary files,
# the known hosts and no connection left running after a task.
controller=$work/controller
mkdir -p "$controller/home" "$controller/tmp"
export HOME=$controller/home XDG_CACHE_HOME=$controller/home/.cache
export ANSIBLE_CONFIG=$controller/ansible.cfg ANSIBLE_HOME=$controller/ansible
export ANSIBLE_LOCAL_TEMP=$controller/tmp ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
cat >"$controller/ssh_config" <<EOF
Host *
    User root
    IdentitiesOnly yes
    UserKnownHostsFile $controller/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    BatchMode yes
    ControlMaster no
    LogLevel ERROR
EOF
cat >"$ANSIBLE_CONFIG" <<EOF
[defaults]
inventory = $controller/inventory.yml
forks = 8
retry_files_enabled = False
interpreter_python = /usr/bin/python3
[ssh_connection]
ssh_args = -F $controller/ssh_config
pipelining = True
usetty = False
control_path_dir = $controller/cp
EOF
: >"$controller/known_hosts"

# A host: its folders, keys and sshd configuration, and the sshd started in a mount namespace of
# its own on a free port (another port is tried when the one drawn is taken).
start_host() {
    local name=$1 dir=$work/$1
    mkdir -p "$dir"/{opt,share,skel,home,tmp}
    ssh-keygen -q -t ed25519 -N '' -C "$name host" -f "$dir/host_key" || return 1
    ssh-keygen -q -t ed25519 -N '' -C "$name client" -f "$dir/client_key" || return 1
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    for _ in 1 2 3 4 5; do
        port[$name]=$((20000 + RANDOM % 30000))
        cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port ${port[$name]}
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
Subsystem sftp internal-sftp
EOF
        unshare --mount --propagation private /bin/bash -c '
            set -e
            dir=$1
            mount --bind "$dir/opt" /opt
            mount --bind "$dir/share" /usr/local/share
            mount --bind "$dir/skel" /etc/skel
            mount --bind "$dir/home" /root
            mount -t tmpfs -o mode=0755 tmpfs /run
            mkdir -m 0755 /run/sshd
            [ "$2" != read-only ] || mount -o remount,bind,ro /opt
            exec setpriv --pdeathsig KILL /usr/sbin/sshd -D -e -f "$dir/sshd_config"' host "$dir" "$2" 2>"$dir/sshd.log" &
        sshd_pid[$name]=$!
        wait_for sshd_settled "$name" || { echo "sshd of $name did not start: $(cat "$dir/sshd.log")"; return 1; }
        if grep -q "Server listening" "$dir/sshd.log"; then
            echo "[127.0.0.1]:${port[$name]} $(cut -d' ' -f1,2 "$dir/host_key.pub")" >>"$controller/known_hosts"
            return 0
        fi
        grep -q "Address already in use" "$dir/sshd.log" || { echo "sshd of $name failed: $(cat "$dir/sshd.log")"; return 1; }
        unset "sshd_pid[$name]"
    done
    echo "no free port for $name"
    return 1
}
sshd_settled() { grep -q "Server listening" "$work/$1/sshd.log" || process_ended "${sshd_pid[$1]}"; }

for name in "${hosts[@]}"; do
    mode=writable
    [ "$name" != "$broken" ] || mode=read-only
    start_host "$name" "$mode" || exit 1
done

{
    echo "all:"
    echo "  children:"
    echo "    linux:"
    echo "      vars: {ansible_become_method: sudo}"
    echo "      hosts:"
    for name in "${hosts[@]}"; do
        echo "        $name:"
        echo "          ansible_host: 127.0.0.1"
        echo "          ansible_port: ${port[$name]}"
        echo "          ansible_ssh_private_key_file: $work/$name/client_key"
        echo "          ansible_remote_tmp: $work/$name/tmp/.ansible"
        echo "          ov_ni_linux_temp: $work/$name/tmp"
    done
    echo "    windows:"
    echo "      hosts:"
    echo "        lab-windows: {ansible_connection: winrm, ansible_host: 127.0.0.1, ansible_port: 1}"
} >"$controller/inventory.yml"

# play <name> [ansible-playbook arguments]: runs the playbook; its output goes to <name>.log and
# its exit code to $status.
play() {
    local log=$work/$1.log
    shift
    local start=$SECONDS
    ansible-playbook "$deploy/install.yml" "$@" >"$log" 2>&1
    status=$?
    echo "$case_name: ansible-playbook took $((SECONDS - start)) s"
    log_of_run=$log
}
# The recap's count of one kind for a host: recap <host> changed|failed|unreachable|ok.
recap() { sed -n "s/^$1 *:.* $2=\([0-9]*\).*/\1/p" "$log_of_run"; }
expect_recap() {
    local host=$1 changed=$2 failed=$3
    [ "$(recap "$host" changed)" = "$changed" ] && [ "$(recap "$host" failed)" = "$failed" ] &&
        [ "$(recap "$host" unreachable)" = 0 ] ||
        fail "$host: changed=$(recap "$host" changed) failed=$(recap "$host" failed) unreachable=$(recap "$host" unreachable), expected changed=$changed failed=$failed"
}
# expect_installed <host> <product record> [desktop]: the host's program is that product, mode
# 0755, with its start menu entry and, if asked, its desktop entry.
expect_installed() {
    local dir=$work/$1 sha256
    sha256=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' "$2")
    [ "$(sha256sum <"$dir/opt/ov_ni/ov_ni" 2>/dev/null | cut -d' ' -f1)" = "$sha256" ] ||
        fail "$1: /opt/ov_ni/ov_ni is not the product of $(dirname "$2")"
    [ "$(stat -c %a "$dir/opt/ov_ni/ov_ni" 2>/dev/null)" = 755 ] || fail "$1: the program's mode is not 755"
    grep -qx 'Exec="/opt/ov_ni/ov_ni"' "$dir/share/applications/ov_ni.desktop" 2>/dev/null ||
        fail "$1: no start menu entry"
    grep -qx 'Exec="/opt/ov_ni/ov_ni"' "$dir/skel/Desktop/ov_ni.desktop" 2>/dev/null || fail "$1: no desktop entry"
}
expect_nothing_installed() {
    local left
    left=$(find "$work/$1/opt" "$work/$1/share" "$work/$1/skel" -type f 2>/dev/null)
    [ -z "$left" ] || fail "$1: something was installed: $left"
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
# No host keeps a copy of the installer, nor Ansible's temporary files.
expect_no_copies() {
    local left
    left=$(find "$work"/lab*/tmp -mindepth 1 -name 'ov_ni-deploy.*' 2>/dev/null)
    [ -z "$left" ] || fail "installer copies left on the hosts: $left"
}
# A run that installs: the healthy hosts changed to the record's product, the broken one failed.
expect_lab_installed() {
    local name
    [ "$status" = 2 ] || fail "ansible-playbook exited with $status, expected 2 ($broken fails)"
    for name in "${healthy[@]}"; do
        expect_recap "$name" 1 0
        expect_installed "$name" "$1"
    done
    expect_recap "$broken" 0 1
}
show_log_on_failure() { [ "$failures" = "$1" ] || sed 's/^/    | /' "$log_of_run"; }
healthy=(lab1 lab2 lab3)
record=$setup.product.json
next_record=$next_setup.product.json

case_name="first run: the healthy hosts installed, the broken one failed with its reason"
before=$failures
play first -e ov_ni_installer="$setup"
expect_lab_installed "$record"
expect_nothing_installed lab4
grep -q 'fatal: \[lab4\].*ov_ni-setup exited with code 1: Unable to create target folder' "$log_of_run" ||
    fail "no exit code and reason for lab4"
grep -q 'skipped: no installer given for Windows hosts (-e ov_ni_installer_windows=PATH)' "$log_of_run" ||
    fail "no word that the Windows host is skipped"
expect_recap lab-windows 0 0
expect_no_copies
show_log_on_failure "$before"

case_name="second run: nothing changed, the installer not started"
before=$failures
remember_inodes "${healthy[@]}"
play second -e ov_ni_installer="$setup" --limit 'lab1,lab2,lab3'
[ "$status" = 0 ] || fail "ansible-playbook exited with $status"
for name in "${healthy[@]}"; do
    expect_recap "$name" 0 0
    expect_not_written "$name"
done
show_log_on_failure "$before"

case_name="without the desktop icon, a missing desktop entry is no difference"
before=$failures
rm "$work/lab1/skel/Desktop/ov_ni.desktop"
remember_inodes lab1
play no-desktop -e ov_ni_installer="$setup" -e ov_ni_desktop_icon=false --limit lab1
[ "$status" = 0 ] || fail "ansible-playbook exited with $status"
expect_recap lab1 0 0
expect_not_written lab1
[ ! -e "$work/lab1/skel/Desktop/ov_ni.desktop" ] || fail "lab1: a desktop entry was made"
show_log_on_failure "$before"

case_name="an incomplete installation is installed again"
before=$failures
rm "$work/lab2/skel/Desktop/ov_ni.desktop" "$work/lab3/opt/ov_ni/ov_ni"
chmod 0700 "$work/lab1/opt/ov_ni/ov_ni"
play incomplete -e ov_ni_installer="$setup" --limit 'lab1,lab2,lab3'
[ "$status" = 0 ] || fail "ansible-playbook exited with $status"
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_installed "$name" "$record"
done
show_log_on_failure "$before"

case_name="check mode with a new installer: changes reported, nothing installed"
before=$failures
remember_inodes "${healthy[@]}"
play check --check -e ov_ni_installer="$next_setup" --limit 'lab1,lab2,lab3'
[ "$status" = 0 ] || fail "ansible-playbook exited with $status"
for name in "${healthy[@]}"; do
    expect_recap "$name" 1 0
    expect_not_written "$name"
    expect_installed "$name" "$record"
    grep -A1 "changed: \[$name\] => {" "$log_of_run" |
        grep -q '"ov_ni would be installed: the program /opt/ov_ni/ov_ni is not the product of' ||
        fail "$name: no word of what would change"
done
expect_no_copies
show_log_on_failure "$before"

case_name="a new installer whose product differs: every healthy host changed"
before=$failures
play next -e ov_ni_installer="$next_setup" -e ov_ni_desktop_icon=true
expect_lab_installed "$next_record"
expect_no_copies
show_log_on_failure "$before"

case_name="the cause removed: the broken host installs, the others stay"
before=$failures
nsenter --target "${sshd_pid[lab4]}" --mount mount -o remount,bind,rw /opt || fail "/opt of lab4 not made writable"
remember_inodes "${healthy[@]}"
play repaired -e ov_ni_installer="$next_setup"
[ "$status" = 0 ] || fail "ansible-playbook exited with $status"
for name in "${healthy[@]}"; do
    expect_recap "$name" 0 0
    expect_not_written "$name"
done
expect_recap lab4 1 0
expect_installed lab4 "$next_record"
expect_no_copies
show_log_on_failure "$before"

case_name="a missing product record fails every host of that system, with a word why"
before=$failures
cp "$setup" "$work/ov_ni-setup-alone"
play unrecorded -e ov_ni_installer="$work/ov_ni-setup-alone" --limit lab1
[ "$status" = 2 ] || fail "ansible-playbook exited with $status, expected 2"
expect_recap lab1 0 1
grep -q "ov_ni-setup-alone.product.json" "$log_of_run" || fail "no word of the missing record"
show_log_on_failure "$before"

case_name="the USB driver is refused on Windows hosts before any connection"
before=$failures
play windows-driver -e ov_ni_installer_windows="$setup" -e ov_ni_usb_driver=true --limit lab-windows
[ "$status" = 2 ] || fail "ansible-playbook exited with $status, expected 2"
expect_recap lab-windows 0 1
grep -q "fatal: \[lab-windows\].*nobody sees over WinRM" "$log_of_run" || fail "no word why"
show_log_on_failure "$before"

# The Windows tasks: no Windows host can run here.
case_name="the playbook passes the syntax check for Windows hosts and ansible-lint"
before=$failures
cp -r "$deploy" "$work/lint"
ansible-playbook --syntax-check -i lab-windows, -e ansible_connection=winrm \
    -e ov_ni_installer_windows=ov_ni-setup.exe "$work/lint/install.yml" >"$work/syntax.log" 2>&1 ||
    fail "syntax check: $(cat "$work/syntax.log")"
(cd "$work/lint" && ansible-lint --offline --nocolor) >"$work/lint.log" 2>&1 ||
    fail "ansible-lint: $(cat "$work/lint.log")"
grep -q "^Passed" "$work/lint.log" || fail "ansible-lint did not pass: $(cat "$work/lint.log")"
# ansible-lint validates the options of Python modules only; the Windows modules' options are
# checked here against their documentation.
python3 - "$work/lint/roles/ov_ni/tasks" >"$work/options.log" 2>&1 <<'EOF' || fail "Windows module options: $(cat "$work/options.log")"
import glob, json, subprocess, sys, yaml

def tasks(items):
    for task in items or []:
        yield task
        for key in ("block", "rescue", "always"):
            yield from tasks(task.get(key))

used = {}
for path in glob.glob(sys.argv[1] + "/*.yml"):
    for task in tasks(yaml.safe_load(open(path))):
        for key, value in task.items():
            if key.startswith("ansible.windows."):
                used.setdefault(key, set()).update(value)
if not used:
    sys.exit("no Windows module found in the role")
docs = json.loads(subprocess.run(["ansible-doc", "-j", *used], capture_output=True, check=True).stdout)
bad = []
for module, options in used.items():
    known = set()
    for name, option in docs[module]["doc"]["options"].items():
        known.update([name, *option.get("aliases", [])])
    bad += [f"{module}: {option}" for option in sorted(options - known)]
if bad:
    sys.exit("unknown options: " + ", ".join(bad))
print("checked:", ", ".join(sorted(used)))
EOF
show_log_on_failure "$before"

echo "deploy_ansible: $((SECONDS - started)) s, hosts ${hosts[*]} on ports ${port[*]}"
[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all cases passed"
