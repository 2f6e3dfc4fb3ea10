#!/bin/bash
# Builds the Linux installer and opens its window (or runs it with the arguments given, such as
# -installglobal). Installs what the build needs first.
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"
cd "$(dirname "$0")/.."
bash scripts/setup-linux.sh
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/linux --target ov_ni-setup -j"$(nproc)"
exec build/linux/ov_ni-setup "$@"
