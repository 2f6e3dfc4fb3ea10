#!/bin/bash
# Builds everything and runs every test: the Linux suite (unit, window tests on a virtual display,
# end to end), the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer; then the Windows build, cross compiled, with its tests under Wine.
# Installs what is missing first. Results go to build/test-results.
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."
jobs=$(nproc)
results=$PWD/build/test-results
mkdir -p "$results"

# Besides the build's packages, those of the deployment test (deploy_ansible): Ansible with its
# Windows modules and linter on the controller; sshd, ssh and sudo for the hosts, openssl for the
# password of the host that becomes root with one, ip for the loopback of the test's own network.
bash scripts/setup-linux.sh ansible-core ansible ansible-lint openssh-server openssh-client sudo openssl iproute2

# The run must leave the machine as it found it: nothing new in /tmp, /var/tmp or the home (but the
# toolkit's cache), the user database unchanged. The first snapshot is taken once the packages are
# installed; the last, when the run ends, passed or failed.
# shellcheck source=scripts/machine_trace.sh
. scripts/machine_trace.sh
machine_snapshot "" "$HOME" >"$results/machine-before.txt"
machine_unchanged() {
    local left
    left=$(machine_left "" "$HOME" "$results/machine-before.txt")
    [ -z "$left" ] || { printf 'test.sh: the run left on the machine:\n%s\n' "$left" >&2; return 1; }
}
trap 'machine_unchanged || exit 1' EXIT

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

run_suite() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure --output-junit "$results/$(basename "$dir").xml" "$@")
}

# A build that is current does nothing: configuring once more as the preset's first configure did
# and building again only reports the targets as built. Otherwise whichever command builds next
# (scripts/run.sh, this one) would compile something again.
expect_converged() {
    local preset=$1 again work
    shift
    cmake --preset "$preset" "$@" >/dev/null
    again=$(cmake --build --preset "$preset" -j"$jobs" 2>&1) || { echo "$again"; exit 1; }
    work=$(grep -vE 'Built target |no work to do' <<<"$again" | grep . || true)
    [ -z "$work" ] || { printf 'test.sh: the %s build, configured and built again, did work:\n%s\n' "$preset" "$work" >&2; exit 1; }
}

step "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs"
expect_converged linux
run_suite build/linux

step "AddressSanitizer + UndefinedBehaviorSanitizer"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build/asan

step "ThreadSanitizer on the threaded tests"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan -j"$jobs" --target engine_tests linux_layer_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" run_suite build/tsan -R "InstallThread|linux_layer"

step "Windows build and Wine tests"
# The static toolkit is built once into ~/.cache/ov_ni (about 15 minutes on 2 cores); later runs reuse it.
wxmsw_prefix=$(bash scripts/setup-windows-toolchain.sh | tail -n 1)
[ -f "$wxmsw_prefix/bin/wx-config" ] || { echo "test.sh: no toolkit prefix from setup-windows-toolchain.sh: '$wxmsw_prefix'" >&2; exit 1; }
# A throw-away code-signing identity of this run signs the installer; the Wine tests run the
# signed file. The prefix is passed on as printed, so that a toolkit cache elsewhere
# (OV_NI_CACHE) works too.
signer=$PWD/build/test-signer
bash tests/release/make_test_signer.sh "$signer"
cmake --preset windows -DOV_NI_WXMSW_PREFIX="$wxmsw_prefix" -DOV_NI_SIGN_PKCS12="$signer/signer.p12" \
    -DOV_NI_SIGN_VERIFY_CAFILE="$signer/signer.pem" >/dev/null
OV_NI_SIGN_PASSWORD_FILE=$signer/password cmake --build --preset windows -j"$jobs"
expect_converged windows -DOV_NI_WXMSW_PREFIX="$wxmsw_prefix"
run_suite build/windows

step "Reproducible builds: each installer built again in another folder"
# same_build <preset> <first build's installer> <installer name> [options]: a clean build of
# the installer alone in build/repro-<preset> must give the same bytes.
same_build() {
    local preset=$1 first=$2 name=$3
    shift 3
    rm -rf "build/repro-$preset"
    cmake --preset "$preset" -B "build/repro-$preset" "$@" >/dev/null
    cmake --build "build/repro-$preset" -j"$jobs" --target ov_ni-setup >/dev/null
    local a b
    a=$(sha256sum <"$first" | cut -d' ' -f1)
    b=$(sha256sum <"build/repro-$preset/$name" | cut -d' ' -f1)
    echo "$preset: $a $first"
    echo "$preset: $b build/repro-$preset/$name"
    [ "$a" = "$b" ] || { echo "test.sh: the $preset installer is not reproducible: two builds differ" >&2; exit 1; }
}
same_build linux build/linux/ov_ni-setup ov_ni-setup
same_build windows build/windows/ov_ni-setup.unsigned.exe ov_ni-setup.exe -DOV_NI_WXMSW_PREFIX="$wxmsw_prefix"

step "Nothing left on the machine"
trap - EXIT
machine_unchanged
echo "nothing new in /tmp, /var/tmp or the home, the user database unchanged"

step "All tests passed"
