#!/bin/bash
# The real installer's window read through AT-SPI as Orca reads it (accessibility_linux.py), with a
# D-Bus session bus and an accessibility bus of the test's own: both listen in the test's folder,
# and nothing reaches the machine's or a user's buses.
#   accessibility_linux.sh <ov_ni-setup>
# Run it through run_isolated.sh system-folders and xvfb-run: the installation that disables the
# options goes to a home of the test's own.
set -uo pipefail
setup=$1
[ "${OV_NI_PRIVATE_SYSTEM_FOLDERS:-}" = 1 ] || { echo "run me through run_isolated.sh system-folders"; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "run me through xvfb-run"; exit 2; }
skip() { echo "SKIPPED: $*"; exit 77; }
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (package dbus)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "the AT-SPI bus launcher is missing (package at-spi2-core)"
# Debian's Python, which has the bindings; another python3 may come first in the path.
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "pyatspi is missing (package python3-pyatspi)"

work=$(mktemp -d /tmp/ov_ni-accessibility-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p -m 700 "$work/runtime"
mkdir -p "$work/home" "$work/tmp"
# The session bus starts the accessibility bus launcher on demand, which puts its bus into the
# runtime folder.
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <servicedir>/usr/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

env -u AT_SPI_BUS_ADDRESS -u DBUS_SESSION_BUS_ADDRESS -u NO_AT_BRIDGE -u GTK_A11Y \
    -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    dbus-run-session --config-file="$work/session.conf" -- \
    /usr/bin/python3 "$(dirname "$0")/accessibility_linux.py" "$setup"
