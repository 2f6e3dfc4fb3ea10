#!/bin/bash
# The installer's benchmarks, each against a baseline run side by side in the same run:
#   bash bench/run.sh
# Builds what it needs into build/bench (installers for several product sizes, the helper
# programs of bench/), runs the rounds and prints the results as Markdown tables; they are also
# kept in build/bench/results.md, the raw runs in build/bench/raw/. Needs root (Debian): it
# installs missing packages, and the all-users installations run in a private mount namespace
# over folders of its own. It writes nothing outside build/bench but the packages and the cache of
# the project's Windows toolchain (scripts/setup-windows-toolchain.sh).
#
# Rounds can be changed: INSTALL_ROUNDS (default 15), LARGE_ROUNDS (100 MB product, default 7),
# WINDOW_ROUNDS (default 21), EMBED_ROUNDS (default 7), XXD_ROUNDS (default 5); the Windows rows
# under Wine take the same numbers. BENCH_WINDOWS=0 leaves out the Windows rows (size, and the
# window and the installations under Wine), so that the bench runs without the Windows toolchain.
# The fleet rows (the Ansible role on lab hosts of this machine, bench/fleet_rounds.sh) come last:
# BENCH_ONLY=fleet runs only them, BENCH_FLEET=0 leaves them out; FLEET_ROUNDS, FLEET_FORKS and
# FLEET_PROFILED below.
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/../scripts/strict.sh"
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/bench
raw=$out/raw
install_rounds=${INSTALL_ROUNDS:-15}
large_rounds=${LARGE_ROUNDS:-7}
window_rounds=${WINDOW_ROUNDS:-21}
embed_rounds=${EMBED_ROUNDS:-7}
xxd_rounds=${XXD_ROUNDS:-5}

[ "$(id -u)" = 0 ] || { echo "bench/run.sh: run me as root (packages, mount namespace)" >&2; exit 2; }

note() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# --- What the bench needs --------------------------------------------------------------------
bash "$root/scripts/setup-linux.sh" libx11-dev xxd gzip valgrind ansible ansible-core openssh-server openssh-client

mkdir -p "$out/payloads" "$raw"
work=$(mktemp -d "$out/work.XXXXXX")
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

note "building the helper programs"
cmake -S bench -B "$out/tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/tools" -j"$(nproc)" >/dev/null
measure=$out/tools/measure

# --- Helpers for the numbers -----------------------------------------------------------------
# median <file> <kind> <column>: the median of a column (2 = ms, 3 = KiB) of one kind's runs.
median() {
    awk -v kind="$2" -v column="$3" '$1 == kind {print $column}' "$1" | sort -g |
        awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
calc() { awk "BEGIN {printf \"$1\", $2}"; }
verdict() { awk "BEGIN {print ($1) ? \"met\" : \"**missed**\"}"; }
ratio() { calc %.2f "$1 / $2"; }
check_codes() {
    # Every installation succeeded, every early failure failed.
    awk '$1 == "instructions" {next} ($1 == "fail_early" && $4 != 1) || ($1 != "fail_early" && $4 != 0) {bad = 1}
         END {exit bad}' "$1" ||
        { echo "bench/run.sh: unexpected exit codes in $1" >&2; exit 1; }
}

# --- Row 9: the Ansible role on a fleet of Linux hosts, against floor plays --------------------
# bench/fleet_rounds.sh on hosts made as the deployment test makes them, with the Linux build of
# the installer and its record; rounds:hosts pairs in FLEET_ROUNDS, Ansible's forks in FLEET_FORKS,
# the hosts of the runs with Ansible's profile_tasks callback in FLEET_PROFILED.
fleet_rounds=${FLEET_ROUNDS:-3:1 3:10 2:30}
fleet_forks=${FLEET_FORKS:-10}
fleet_profiled=${FLEET_PROFILED:-10}
fleet_measure() {
    note "the Linux build of the installer for the fleet rows"
    cmake --preset linux -B "$root/build/linux" >/dev/null
    cmake --build "$root/build/linux" -j"$(nproc)" --target ov_ni-setup >/dev/null
    note "fleet: rounds:hosts $fleet_rounds, $fleet_forks forks"
    # shellcheck disable=SC2086
    bash bench/fleet_rounds.sh "$work/fleet" "$measure" "$root/build/linux/ov_ni-setup" "$fleet_forks" "$fleet_profiled" $fleet_rounds \
        >"$raw/fleet.txt"
    cp "$work/fleet"/profile-*.txt "$raw/"
    awk '$5 != 0 {bad = 1} END {exit bad}' "$raw/fleet.txt" ||
        { echo "bench/run.sh: a fleet run failed (see $raw/fleet.txt)" >&2; exit 1; }
}
# fleet_median <hosts> <kind> <column>: columns of raw/fleet.txt "hosts kind wall rss code cpu".
fleet_median() { awk -v hosts="$1" '$1 == hosts' "$raw/fleet.txt" | cut -d' ' -f2- >"$work/fleet-$1.txt" && median "$work/fleet-$1.txt" "$2" "$(($3 - 1))"; }
fleet_table() {
    local counts most hosts what title role floor per_host
    counts=$(cut -d' ' -f1 "$raw/fleet.txt" | sort -un)
    most=$(tail -n 1 <<<"$counts")
    echo "Fleet (row 9): the Ansible role (deploy/ansible/install.yml) against floor plays (bench/fleet/) on Linux hosts"
    echo "of this machine, $fleet_forks forks, SSH connections kept within a run and closed between runs; medians of"
    echo "interleaved rounds ($fleet_rounds as rounds:hosts). Controller memory: the largest process of ansible-playbook's"
    echo "tree (wait4's ru_maxrss)."
    echo
    echo "| Hosts | Run | Role | Floor | Ratio (wall) | Ratio (CPU) | Role per host | Peak RSS role / floor | Target | |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for hosts in $counts; do
        for what in "install|first installation|copy, SHA-256 check, -installglobal" \
            "again|second run, nothing to change|the program's SHA-256 looked at" "remove|removal|the three files deleted"; do
            IFS='|' read -r what title floor <<<"$what"
            role=$(fleet_median "$hosts" "role_$what" 3)
            echo "| $hosts | $title | $(calc %.0f "$role") ms | $floor: $(calc %.0f "$(fleet_median "$hosts" "floor_$what" 3)") ms | $(ratio "$role" "$(fleet_median "$hosts" "floor_$what" 3)")× | $(ratio "$(fleet_median "$hosts" "role_$what" 6)" "$(fleet_median "$hosts" "floor_$what" 6)")× | $(calc %.0f "$role / $hosts") ms | $(fleet_median "$hosts" "role_$what" 4) / $(fleet_median "$hosts" "floor_$what" 4) KiB | $([ "$hosts" = "$most" ] && echo "≤ 1.30×") | $([ "$hosts" = "$most" ] && verdict "$role <= 1.30 * $(fleet_median "$hosts" "floor_$what" 3)") |"
        done
    done
    if grep -q '^10 ' "$raw/fleet.txt" && [ "$most" != 10 ]; then
        echo
        echo "Time per host from 10 to $most hosts (the role's median wall time divided by the hosts; with $fleet_forks forks, 10 hosts run at once):"
        echo
        echo "| Run | 10 hosts | $most hosts | Ratio | Target | |"
        echo "|---|---|---|---|---|---|"
        for what in install again remove; do
            per_host=$(calc %.1f "$(fleet_median 10 "role_$what" 3) / 10")
            role=$(calc %.1f "$(fleet_median "$most" "role_$what" 3) / $most")
            echo "| $what | $per_host ms | $role ms | $(ratio "$role" "$per_host")× | ≤ 1.10× | $(verdict "$role <= 1.10 * $per_host") |"
        done
    fi
}
if [ "${BENCH_ONLY:-}" = fleet ]; then
    fleet_measure
    fleet_table | tee "$out/results.md"
    exit 0
fi

# --- Product payloads: real x86-64 machine code -----------------------------------------------
# The realistic one: the first 3,434,024 bytes of the toolkit's core library. The scale ones:
# the libraries a wxGTK program loads, then the other system libraries by name, concatenated
# and cut at exactly 1, 10 and 100 MB (10^6 bytes).
libraries() {
    { ldd "$out/tools/trivial_wx" | awk '$3 ~ /^\// {print $3}' | xargs -r realpath
      find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name 'lib*.so*' | LC_ALL=C sort; } |
        awk '!seen[$0]++'
}
make_payload() {
    local file=$1 size=$2
    [ -f "$file" ] && [ "$(stat -c %s "$file")" = "$size" ] && return
    : >"$file.part"
    while read -r library; do
        cat "$library" >>"$file.part"
        [ "$(stat -c %s "$file.part")" -ge "$size" ] && break
    done < <(libraries)
    [ "$(stat -c %s "$file.part")" -ge "$size" ] || { echo "not enough system libraries for $size bytes" >&2; exit 1; }
    truncate -s "$size" "$file.part"
    mv "$file.part" "$file"
}
core_library=$(realpath /usr/lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so.0)
if [ ! -f "$out/payloads/product-3.4MB" ]; then
    head -c 3434024 "$core_library" >"$out/payloads/product-3.4MB"
fi
make_payload "$out/payloads/product-1MB" 1000000
make_payload "$out/payloads/product-10MB" 10000000
make_payload "$out/payloads/product-100MB" 100000000

# --- One installer build per product (only the payload differs) -------------------------------
sizes=(1MB 3.4MB 10MB 100MB)
for size in "${sizes[@]}"; do
    note "building the installer with the $size product"
    cmake -S . -B "$out/build-$size" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DOV_NI_PRODUCT_EXECUTABLE="$out/payloads/product-$size" >/dev/null
    cmake --build "$out/build-$size" -j"$(nproc)" --target ov_ni-setup ov_ni-standin >/dev/null
done
main_build=$out/build-3.4MB
# The windows are found by their titles, as the build has them: the installer's, and the stand-in's,
# "ov_ni" and the version.
version_header=$main_build/generated/ov_ni_version.h
OV_NI_INSTALLER_TITLE=$(sed -n 's/^#define OV_NI_INSTALLER_TITLE "\(.*\)"$/\1/p' "$version_header")
OV_NI_STANDIN_TITLE="ov_ni $(sed -n 's/^#define OV_NI_VERSION "\(.*\)"$/\1/p' "$version_header")"
export OV_NI_INSTALLER_TITLE OV_NI_STANDIN_TITLE
driver=$main_build/standins/driver-setup-standin
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$main_build/CMakeCache.txt")

# --- Rows 1, 4 and 6: the silent installation against gunzip, per product size ----------------
for size in "${sizes[@]}"; do
    rounds=$install_rounds
    [ "$size" != 100MB ] || rounds=$large_rounds
    note "silent installation, $size product, $rounds rounds"
    build=$out/build-$size
    profile=
    [ "$size" != 3.4MB ] || profile=callgrind
    unshare --mount --propagation private bash bench/install_rounds.sh "$work/install-$size" "$rounds" "$measure" \
        "$build/ov_ni-setup" "$build/generated/ov_ni.exe.gz" "$driver" "$out/tools/trivial_wx" $profile \
        >"$raw/install-$size.txt"
    check_codes "$raw/install-$size.txt"
done

# --- Row 2: time to a shown window on Xvfb, and the bare frame program's peak memory -----------
# A virtual display of the bench's own, its number in $work/display.
start_xvfb() {
    note "starting Xvfb"
    exec 5>"$work/display"
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 5>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "bench/run.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
}
stop_xvfb() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
start_xvfb
mkdir -p "$work/gui-home"
window_run() {
    env DISPLAY=":$(cat "$work/display")" HOME="$work/gui-home" XDG_CONFIG_HOME="$work/gui-home/.config" \
        XDG_CACHE_HOME="$work/gui-home/.cache" XDG_DATA_HOME="$work/gui-home/.local/share" NO_AT_BRIDGE=1 \
        "$out/tools/mapwait" "$@" 2>>"$raw/window-stderr.txt"
}
note "time to a shown window, $window_rounds rounds"
: >"$raw/window.txt"
: >"$raw/window-stderr.txt"
for round in $(seq 0 "$window_rounds"); do
    standin=$(window_run "$OV_NI_STANDIN_TITLE" "$main_build/standins/ov_ni-standin")
    installer=$(window_run "$OV_NI_INSTALLER_TITLE" "$main_build/ov_ni-setup")
    label=$(window_run "ov_ni 2.8 label frame" "$out/tools/label_frame")
    if [ "$round" -gt 0 ]; then # round 0 warms the caches
        echo "standin $standin" >>"$raw/window.txt"
        echo "installer $installer" >>"$raw/window.txt"
        echo "label_frame $label" >>"$raw/window.txt"
    fi
done
stop_xvfb

# --- Row 3: embedding the payloads against xxd -i ------------------------------------------------
note "embedding, $embed_rounds rounds (xxd $xxd_rounds)"
embed=$main_build/tools/ov_ni-embed
gz=$main_build/generated/ov_ni.exe.gz
mkdir -p "$work/embed" "$work/xxd"
printf '#include <cstdint>\n#include "generated_ov_ni_exe_gz.h"\n#include "components_CDM212364_Setup_exe.h"\n' >"$work/embed/both.cpp"
printf '#include "ov_ni_exe_gz.h"\n#include "driver_setup.h"\n' >"$work/xxd/both.cpp"
# shellcheck disable=SC2016
{
    embed_generate=(sh -c '"$1" header "$2" generated_ov_ni_exe_gz "$4/generated_ov_ni_exe_gz.h" &&
        "$1" header "$3" components_CDM212364_Setup_exe "$4/components_CDM212364_Setup_exe.h"' sh "$embed" "$gz" "$driver" "$work/embed")
    xxd_generate=(sh -c 'xxd -i -n generated_ov_ni_exe_gz "$1" >"$3/ov_ni_exe_gz.h" &&
        xxd -i -n components_CDM212364_Setup_exe "$2" >"$3/driver_setup.h"' sh "$gz" "$driver" "$work/xxd")
}
compile() { "$measure" "$cxx" -std=c++17 -O2 -Wall -Wextra -c "$1/both.cpp" -o "$1/both.o"; }
: >"$raw/embed.txt"
for round in $(seq "$embed_rounds"); do
    echo "embed_generate $("$measure" "${embed_generate[@]}")" >>"$raw/embed.txt"
    echo "embed_compile $(compile "$work/embed")" >>"$raw/embed.txt"
    if [ "$round" -le "$xxd_rounds" ]; then
        echo "xxd_generate $("$measure" "${xxd_generate[@]}")" >>"$raw/embed.txt"
        echo "xxd_compile $(compile "$work/xxd")" >>"$raw/embed.txt"
    fi
done
check_codes "$raw/embed.txt"
# The compression step comes before both and is the same for both; shown for completeness.
echo "gzip $("$measure" "$embed" gzip "$out/payloads/product-3.4MB" "$work/embed/p.gz" ov_ni.exe "$work/embed/s.h" s)" >>"$raw/embed.txt"

# --- Row 5: size of the Windows build ------------------------------------------------------------
# The installer (with the 3.4 MB product) and the bare frame program from one MinGW build for
# size: -Os, the project's --gc-sections and stripping (MinSizeRel). The toolchain comes from the
# project's own set-up script, which builds the static wxMSW once per machine (about 15 minutes on
# 2 cores) and reuses it after. BENCH_WINDOWS=0 leaves this row and rows 7 and 8 out.
windows=
# windows_build <folder> <product> <targets...>: one MinGW build for size of the installer.
windows_build() {
    local folder=$1 product=$2
    shift 2
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DOV_NI_WXMSW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF \
        -DOV_NI_PRODUCT_EXECUTABLE="$product" -DCMAKE_EXE_LINKER_FLAGS_MINSIZEREL=-Wl,-Map=link.map >/dev/null &&
        cmake --build "$folder" -j"$(nproc)" --target "$@" >/dev/null
}
if [ "${BENCH_WINDOWS:-1}" != 0 ]; then
    note "Windows build for size (the first run on a machine builds wxMSW first)"
    if prefix=$(bash scripts/setup-windows-toolchain.sh | tail -n 1) && [ -d "$prefix" ] &&
        windows_build "$out/windows" "$out/payloads/product-3.4MB" ov_ni-setup ov_ni-standin; then
        windows=$out/windows
        # Stripped once more to be sure no symbols are counted.
        for exe in ov_ni-setup standins/ov_ni-standin; do
            x86_64-w64-mingw32-strip --strip-all -o "$work/$(basename "$exe").exe" "$windows/$exe.exe"
        done
    else
        note "no Windows build: rows 5, 7 and 8 left out"
    fi
fi

# --- Rows 7 and 8: the Windows build under Wine ----------------------------------------------------
# The window against the bare frame of the same build, and the silent installation against a plain
# program of the same toolchain that inflates the same member (bench/windows), in one warm prefix.
if [ -n "$windows" ]; then
    note "Windows build with the 100 MB product, and the Windows baselines"
    windows_build "$out/windows-100MB" "$out/payloads/product-100MB" ov_ni-setup
    cmake -S bench/windows -B "$out/windows-baselines" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DOV_NI_BENCH_PAYLOADS="3.4MB=$windows/generated;100MB=$out/windows-100MB/generated" >/dev/null
    cmake --build "$out/windows-baselines" -j"$(nproc)" >/dev/null
    start_xvfb
    note "Wine: window $window_rounds rounds, installation $install_rounds ($large_rounds for 100 MB)"
    DISPLAY=":$(cat "$work/display")" bash bench/wine_rounds.sh "$work/wine" "$window_rounds" "$install_rounds" \
        "$large_rounds" "$measure" "$out/tools/mapwait" "$windows" "$out/windows-100MB" "$out/windows-baselines" \
        >"$raw/wine.txt"
    stop_xvfb
    check_codes "$raw/wine.txt"
fi
# The sizes of the sections of a Windows executable, "name=bytes ...".
pe_sections() {
    x86_64-w64-mingw32-objdump -h "$1" | while read -r _ name size _; do
        case $name in .*) printf '%s=%d ' "$name" $((16#$size)) ;; esac
    done
}

# --- The tables --------------------------------------------------------------------------------
# Columns of the raw files: install-*.txt, embed.txt and wine.txt "kind wall rss code cpu",
# window.txt "kind wall rss cpu".
results=$out/results.md
# install_median <size> <kind> <column>, window_median <kind> <column>, embed_median <kind> <column>
install_median() { median "$raw/install-$1.txt" "$2" "$3"; }
window_median() { median "$raw/window.txt" "$1" "$2"; }
embed_median() { median "$raw/embed.txt" "$1" "$2"; }
wine_median() { median "$raw/wine.txt" "$1" "$2"; }
product_bytes() { stat -c %s "$out/payloads/product-$1"; }
# The memory budget of a silent installation, in KiB: what the same installer holds when it fails
# at once (its libraries), plus the embedded bytes it reads (the .gz and the driver, mapped from
# its own file), plus 2 MiB for the inflation piece and zlib. It grows with the compressed
# payload, not with the inflated product.
memory_budget() {
    calc %.0f "$(install_median "$1" fail_early 3) + ($(stat -c %s "$out/build-$1/generated/ov_ni.exe.gz") + $(stat -c %s "$driver")) / 1024 + 2048"
}
# 70 MB (10^6 bytes), the most a 100 MB product may take, in KiB.
large_memory_limit=68359
millions() { calc %.1f "$1 / 1e6"; } # instructions in millions
# wine_install_row <row> <subject kind> <baseline title> <baseline kind>: a silent installation
# under Wine against a baseline, 1.10× at most.
wine_install_row() {
    local row=$1 subject=$2 title=$3 baseline=$4
    echo "| $row | $(wine_median "$subject" 2) ms | $title: $(wine_median "$baseline" 2) ms | $(ratio "$(wine_median "$subject" 2)" "$(wine_median "$baseline" 2)")× ($(calc %+.1f "$(wine_median "$subject" 2) - $(wine_median "$baseline" 2)") ms) | $(ratio "$(wine_median "$subject" 5)" "$(wine_median "$baseline" 5)")× | ≤ 1.10× | $(verdict "$(wine_median "$subject" 2) <= 1.10 * $(wine_median "$baseline" 2)") |"
}
{
    typical=3.4MB # the realistic product
    echo "Measured $(date +%F) with bash bench/run.sh on $(nproc) cores ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)),"
    echo "Linux $(uname -r), load average at the end $(cut -d' ' -f1-3 /proc/loadavg). Medians of interleaved rounds: installation"
    echo "$install_rounds ($large_rounds for 100 MB; start-up runs 5 per round), window $window_rounds, embedding $embed_rounds (xxd $xxd_rounds)."
    echo "Wall time decides; CPU time (user + system, from wait4) is shown beside it because it is less disturbed by other load."
    echo
    echo "| Row | Subject | Baseline | Ratio (wall) | Ratio (CPU) | Target | |"
    echo "|---|---|---|---|---|---|---|"
    echo "| 1. Install, 3.4 MB product + driver | $(install_median $typical install 2) ms | gunzip + cp + sync: $(install_median $typical gunzip_sync 2) ms | $(ratio "$(install_median $typical install 2)" "$(install_median $typical gunzip_sync 2)")× (no sync: $(ratio "$(install_median $typical install 2)" "$(install_median $typical gunzip 2)")×) | $(ratio "$(install_median $typical install 5)" "$(install_median $typical gunzip_sync 5)")× | – | |"
    echo "| 1. Install, 100 MB product + driver | $(install_median 100MB install 2) ms | gunzip + cp + sync: $(install_median 100MB gunzip_sync 2) ms | $(ratio "$(install_median 100MB install 2)" "$(install_median 100MB gunzip_sync 2)")× (no sync: $(ratio "$(install_median 100MB install 2)" "$(install_median 100MB gunzip 2)")×) | $(ratio "$(install_median 100MB install 5)" "$(install_median 100MB gunzip_sync 5)")× | ≤ 0.90× | $(verdict "$(install_median 100MB install 2) <= 0.90 * $(install_median 100MB gunzip_sync 2)") |"
    echo "| 1. Start-up: silent mode failing at once | $(install_median $typical fail_early 2) ms | library loading alone: $(install_median $typical trivial_wx 2) ms | $(ratio "$(install_median $typical fail_early 2)" "$(install_median $typical trivial_wx 2)")× ($(calc %+.1f "$(install_median $typical fail_early 2) - $(install_median $typical trivial_wx 2)") ms) | $(ratio "$(install_median $typical fail_early 5)" "$(install_median $typical trivial_wx 5)")× | ≤ library loading (± 5 %) | $(verdict "$(install_median $typical fail_early 2) <= 1.05 * $(install_median $typical trivial_wx 2)") |"
    echo "| 2. Time to a shown window (Xvfb) | $(window_median installer 2) ms | bare frame: $(window_median standin 2) ms | $(ratio "$(window_median installer 2)" "$(window_median standin 2)")× | $(ratio "$(window_median installer 4)" "$(window_median standin 4)")× | ≤ 1.15× | $(verdict "$(window_median installer 2) <= 1.15 * $(window_median standin 2)") |"
    echo "| 2. (attribution) the same | $(window_median installer 2) ms | frame with one label: $(window_median label_frame 2) ms | $(ratio "$(window_median installer 2)" "$(window_median label_frame 2)")× | $(ratio "$(window_median installer 4)" "$(window_median label_frame 4)")× | – | |"
    embed_total=$(calc %.1f "$(embed_median embed_generate 2) + $(embed_median embed_compile 2)")
    xxd_total=$(calc %.1f "$(embed_median xxd_generate 2) + $(embed_median xxd_compile 2)")
    embed_cpu=$(calc %.1f "$(embed_median embed_generate 5) + $(embed_median embed_compile 5)")
    xxd_cpu=$(calc %.1f "$(embed_median xxd_generate 5) + $(embed_median xxd_compile 5)")
    echo "| 3. Embedding both payloads, generate + compile | $(embed_median embed_generate 2) + $(embed_median embed_compile 2) = $embed_total ms | xxd -i: $(embed_median xxd_generate 2) + $(embed_median xxd_compile 2) = $xxd_total ms | $(calc %.1f "$xxd_total / $embed_total")× faster | $(calc %.1f "$xxd_cpu / $embed_cpu")× faster | < 1 s, ≥ 8× | $(verdict "$embed_total < 1000 && $xxd_total >= 8 * $embed_total") |"
    budget=$(memory_budget $typical)
    echo "| 4. Peak memory, silent install, 3.4 MB | $(install_median $typical install 3) KiB | failing at once: $(install_median $typical fail_early 3) KiB | budget $budget KiB | – | ≤ failing at once + .gz + driver + 2 MiB | $(verdict "$(install_median $typical install 3) <= $budget") |"
    budget=$(memory_budget 100MB)
    echo "| 4. Peak memory, silent install, 100 MB | $(install_median 100MB install 3) KiB | failing at once: $(install_median 100MB fail_early 3) KiB | budget $budget KiB | – | ≤ the same, and ≤ 70 MB ($large_memory_limit KiB) | $(verdict "$(install_median 100MB install 3) <= $budget && $(install_median 100MB install 3) <= $large_memory_limit") |"
    if [ -n "$windows" ]; then
        exe_bytes=$(stat -c %s "$work/ov_ni-setup.exe")
        payload_bytes=$(($(stat -c %s "$windows/generated/ov_ni.exe.gz") + $(stat -c %s "$windows/standins/driver-setup-standin.exe")))
        frame_bytes=$(stat -c %s "$work/ov_ni-standin.exe")
        echo "| 5. Size (Windows; -Os, --gc-sections, stripped) | $exe_bytes B − payloads $payload_bytes B = $((exe_bytes - payload_bytes)) B | bare frame: $frame_bytes B | $(ratio $((exe_bytes - payload_bytes)) "$frame_bytes")× (+$((exe_bytes - payload_bytes - frame_bytes)) B) | – | ≤ 3.0 MB own weight | $(verdict "$exe_bytes - $payload_bytes <= 3000000") |"
        echo "| 7. Time to a shown window (Windows under Wine) | $(wine_median window_installer 2) ms | bare frame: $(wine_median window_standin 2) ms | $(ratio "$(wine_median window_installer 2)" "$(wine_median window_standin 2)")× | $(ratio "$(wine_median window_installer 5)" "$(wine_median window_standin 5)")× | ≤ 1.10× | $(verdict "$(wine_median window_installer 2) <= 1.10 * $(wine_median window_standin 2)") |"
        for size in 3.4MB 100MB; do
            suffix=
            [ "$size" = 3.4MB ] || suffix=_large
            wine_install_row "8. Install, $size product, -installglobal (Windows under Wine)" "install$suffix" "zlib inflate + flush" "inflate$suffix"
            wine_install_row "8. Install, $size product, -installglobal: installer vs. floor (Windows under Wine)" "install$suffix" "floor: COM start + inflate + flush + shortcut through IPersistFile" "floor$suffix"
        done
        echo "| 8. Peak memory, 100 MB (Windows under Wine; the Wine process's resident size as Linux counts it) | $(wine_median install_large 3) KiB | zlib inflate + flush: $(wine_median inflate_large 3) KiB | $(ratio "$(wine_median install_large 3)" "$(wine_median inflate_large 3)")× (+$(calc %.0f "$(wine_median install_large 3) - $(wine_median inflate_large 3)") KiB) | – | – | |"
        echo "| 8. (attribution) start-up: -installglobal failing at once | $(wine_median fail_early 2) ms | a program that returns at once: $(wine_median exit_now 2) ms | $(ratio "$(wine_median fail_early 2)" "$(wine_median exit_now 2)")× ($(calc %+.1f "$(wine_median fail_early 2) - $(wine_median exit_now 2)") ms) | $(ratio "$(wine_median fail_early 5)" "$(wine_median exit_now 5)")× | – | |"
        echo "| 8. (attribution) start-up: -installglobal failing at once | $(wine_median fail_early 2) ms | a program that starts COM as the toolkit does: $(wine_median ole_start 2) ms | $(ratio "$(wine_median fail_early 2)" "$(wine_median ole_start 2)")× ($(calc %+.1f "$(wine_median fail_early 2) - $(wine_median ole_start 2)") ms) | $(ratio "$(wine_median fail_early 5)" "$(wine_median ole_start 5)")× | – | |"
        echo "| 8. (attribution) the work, 3.4 MB: install − failing at once | $(calc %.1f "$(wine_median install 2) - $(wine_median fail_early 2)") ms | inflate − returning at once: $(calc %.1f "$(wine_median inflate 2) - $(wine_median exit_now 2)") ms | | | – | |"
        echo "| 8. (attribution) the work after the COM start, 3.4 MB: install − failing at once | $(calc %.1f "$(wine_median install 2) - $(wine_median fail_early 2)") ms | floor − starting COM: $(calc %.1f "$(wine_median floor 2) - $(wine_median ole_start 2)") ms | | | – | |"
    else
        echo "| 5, 7, 8. Windows | no Windows build | | | | | not measured |"
    fi
    echo
    echo "Start-up, instructions counted by callgrind (millions; deterministic, unlike the times):"
    echo
    echo "| Program | Total | Loading + relocating the libraries | Library constructors | main and exit |"
    echo "|---|---|---|---|---|"
    for kind in fail_early trivial_wx; do
        read -r _ _ total start init below < <(grep "^instructions $kind " "$raw/install-$typical.txt")
        echo "| $kind | $(millions "$total") | $(millions "$start") | $(millions "$init") | $(millions "$below") |"
    done
    echo
    echo "Scale (row 6): the same installation for products of 1, 3.4, 10 and 100 MB, one installer build each."
    echo
    echo "| Product | .gz | Install | gunzip + cp + sync | Ratio | No sync | CPU ratio | Start-up (fail at once) | Library loading | Peak RSS | Memory budget | |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for size in "${sizes[@]}"; do
        bytes=$(product_bytes "$size")
        budget=$(memory_budget "$size")
        echo "| $size ($bytes B) | $(stat -c %s "$out/build-$size/generated/ov_ni.exe.gz") B | $(install_median "$size" install 2) ms | $(install_median "$size" gunzip_sync 2) ms | $(ratio "$(install_median "$size" install 2)" "$(install_median "$size" gunzip_sync 2)")× | $(ratio "$(install_median "$size" install 2)" "$(install_median "$size" gunzip 2)")× | $(ratio "$(install_median "$size" install 5)" "$(install_median "$size" gunzip_sync 5)")× | $(install_median "$size" fail_early 2) ms | $(install_median "$size" trivial_wx 2) ms | $(install_median "$size" install 3) KiB | $budget KiB | $(verdict "$(install_median "$size" install 3) <= $budget") |"
    done
    echo
    if [ -n "$windows" ]; then
        echo "Windows sections (bytes): installer $(pe_sections "$work/ov_ni-setup.exe")"
        echo "bare frame $(pe_sections "$work/ov_ni-standin.exe")"
        echo
        echo "Where the installer's bytes come from (sections the link kept, from its map file):"
        echo
        python3 bench/pe_breakdown.py "$work/ov_ni-setup.exe" "$windows/src/link.map" payload.cpp
        echo
        echo "The bare frame, built the same way:"
        echo
        python3 bench/pe_breakdown.py "$work/ov_ni-standin.exe" "$windows/standins/link.map"
        echo
    fi
    echo "Not compared: the product's compression (ov_ni-embed gzip, 3.4 MB, level 9) took $(embed_median gzip 2) ms; it comes before either header."
} >"$results"
if [ "${BENCH_FLEET:-1}" != 0 ]; then
    fleet_measure
    { echo; fleet_table; } >>"$results"
fi
cat "$results"
