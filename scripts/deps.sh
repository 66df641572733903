#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs the Debian packages named as arguments that are not installed yet.
# Usage: scripts/deps.sh pkg [pkg ...]      (runs apt-get as root, or via sudo)
set -euo pipefail

find_missing() {
	missing=()
	for p in "$@"; do
		dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
			grep -q 'install ok installed' || missing+=("$p")
	done
}
find_missing "$@"
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Tests that ctest runs in parallel each install what they need: one
# apt-get at a time, in this script's own lock, and apt waits for dpkg's
# lock too when something else holds it.
apt=(-o DPkg::Lock::Timeout=900)
exec 9>/tmp/.led_drv_apt.lock
flock 9
# Another run may have installed them while this one waited.
find_missing "$@"
[ ${#missing[@]} -eq 0 ] && exit 0
# One update per boot is enough; the stamp lives in /tmp.
stamp=/tmp/.led_drv_apt_updated
[ -e "$stamp" ] || { $SUDO apt-get "${apt[@]}" update -qq && touch "$stamp"; }
echo "deps: installing ${missing[*]}"
$SUDO apt-get "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
