#!/bin/bash
# Builds the Linux installer and opens its window (or runs it with the arguments given, such as
# -installglobal). Installs what the build needs first.
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."
bash scripts/setup-linux.sh
# The test command's own build (the linux preset), so that running one after the other rebuilds
# nothing that has not changed; only the installer is built here.
cmake --preset linux >/dev/null
cmake --build --preset linux --target ov_ni-setup -j"$(nproc)"
exec build/linux/ov_ni-setup "$@"
