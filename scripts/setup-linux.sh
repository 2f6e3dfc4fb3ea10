#!/bin/bash
# Installs what building and testing the Linux installer needs, and any further packages named
# on the command line, when they are missing (Debian, as root).
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"

packages=(
    build-essential cmake pkg-config        # compilers and the build
    libwxgtk3.2-dev zlib1g-dev              # the toolkit and the inflater
    libgtk-3-dev                            # the options' accessible objects, the theme for high contrast
    googletest libgtest-dev                 # unit tests
    xvfb xauth xdotool imagemagick x11-utils # window tests on a virtual display, screenshots
    pkexec util-linux                       # elevation; unshare and setpriv for isolation
    strace acl                              # kills and delays at exact calls; access lists, as attackers use them
    dbus at-spi2-core python3-pyatspi       # the window read as a screen reader reads it
    "$@"
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt run (a second checkout set up at the same time) holds the lock for a while.
    apt-get update -qq -o DPkg::Lock::Timeout=600
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
fi
