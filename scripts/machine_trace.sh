# shellcheck shell=bash
# Sourced by scripts/test.sh: what a run leaves on the machine. A snapshot holds the names of the
# entries of the shared temporary folders and of the home (the home's .cache by its entries, where
# the toolkit's cache ov_ni is made on purpose), and the checksums of the user database. What is in
# a later snapshot and not in the first one was left by the run: a new entry, or a changed file.
# Entries there at the start may go or change; other programs' new files are named all the same.
#   machine_snapshot <root> <home>               the snapshot of the machine below <root> ("" for
#                                                the machine itself) with that home, one line each
#   machine_left <root> <home> <snapshot file>   what is new since the snapshot, one line each:
#                                                "<path>", or "<file> changed"
machine_snapshot() {
    local root=$1 home=$2 folder file
    {
        for folder in /tmp /var/tmp; do
            find "$root$folder" -mindepth 1 -maxdepth 1 -printf "$folder/%P\n"
        done
        # shellcheck disable=SC2088 # the home's entries are named as ~/<name>
        find "$home" -mindepth 1 -maxdepth 1 ! -name .cache -printf '~/%P\n'
        # shellcheck disable=SC2088
        [ ! -d "$home/.cache" ] || find "$home/.cache" -mindepth 1 -maxdepth 1 ! -name ov_ni -printf '~/.cache/%P\n'
        for file in passwd group shadow gshadow; do
            [ ! -e "$root/etc/$file" ] || echo "/etc/$file $(sha256sum <"$root/etc/$file" | cut -d' ' -f1)"
        done
    } | LC_ALL=C sort
}

machine_left() {
    LC_ALL=C comm -13 "$3" <(machine_snapshot "$1" "$2") | sed 's/ [0-9a-f]\{64\}$/ changed/'
}
