# shellcheck shell=bash
# Sourced by the scripts that run Ansible against a lab of Linux hosts on this machine (the
# deployment test, the fleet bench), after helpers.sh: each host is an sshd of its own on
# 127.0.0.1, with its own port, host key and client key, in a mount namespace of its own whose
# /opt, /usr/local/share, /etc/skel, /root, /tmp and /var/tmp are empty folders of the lab (its
# /run a tmpfs, where it sees the lab's folder); nothing of the machine's users, home or /tmp is
# used. Needs $work, the lab's folder (host <name> in $work/<name>), and root.
#   make_controller <forks> [ssh options]   the controller's configuration, temporary files and
#                                           known hosts in $work/controller ($controller), exported
#                                           through ANSIBLE_CONFIG and HOME
#   start_host <name> [commands]            makes the host and starts its sshd (port[name],
#                                           sshd_pid[name]); the commands run inside its namespace
#                                           after its mounts, with $dir its folder there
#   connection <name>                       the host's connection variables, as inventory YAML
#   stop_hosts                              ends every sshd started
declare -A sshd_pid port
lab_inside=/run/ov_ni-lab

make_controller() {
    local forks=$1 options=${2:-}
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
forks = $forks
retry_files_enabled = False
interpreter_python = /usr/bin/python3
[ssh_connection]
ssh_args = $options -F $controller/ssh_config
pipelining = True
usetty = False
control_path_dir = $controller/cp
EOF
    : >"$controller/known_hosts"
}

# A host: its folders, keys and sshd configuration, and the sshd started in a mount namespace of
# its own on a free port (another port is tried when the one drawn is taken). Inside, the lab's
# folder is $lab_inside: the host's own /tmp hides the machine's.
start_host() {
    local name=$1 commands=${2:-} dir=$work/$1 in=$lab_inside/$1
    mkdir -p "$dir"/{opt,share,skel,home,tmp,var_tmp}
    chmod 1777 "$dir/tmp" "$dir/var_tmp"
    ssh-keygen -q -t ed25519 -N '' -C "$name host" -f "$dir/host_key" || return 1
    ssh-keygen -q -t ed25519 -N '' -C "$name client" -f "$dir/client_key" || return 1
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    for _ in 1 2 3 4 5; do
        port[$name]=$((20000 + RANDOM % 30000))
        cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port ${port[$name]}
HostKey $in/host_key
PidFile none
AuthorizedKeysFile $in/authorized_keys .ssh/authorized_keys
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
            inside=$3 dir=$3/$2
            mount -t tmpfs -o mode=0755 tmpfs /run
            mkdir -m 0755 /run/sshd "$inside"
            mount --bind "$1" "$inside"
            mount --bind "$dir/opt" /opt
            mount --bind "$dir/share" /usr/local/share
            mount --bind "$dir/skel" /etc/skel
            mount --bind "$dir/home" /root
            mount --bind "$dir/tmp" /tmp
            mount --bind "$dir/var_tmp" /var/tmp
            eval "$4"
            exec setpriv --pdeathsig KILL /usr/sbin/sshd -D -e -f "$inside/$2/sshd_config"' \
            host "$work" "$name" "$lab_inside" "$commands" 2>"$dir/sshd.log" &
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

connection() { echo "{ansible_host: 127.0.0.1, ansible_port: ${port[$1]}, ansible_ssh_private_key_file: $work/$1/client_key}"; }

stop_hosts() {
    local pid
    for pid in "${sshd_pid[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${sshd_pid[@]}"; do wait "$pid" 2>/dev/null; done
    return 0
}
