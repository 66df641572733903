#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs the Debian packages named as arguments that are not installed yet.
# Usage: scripts/deps.sh pkg [pkg ...]      (runs apt-get as root, or via sudo)
set -euo pipefail

missing=()
for p in "$@"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
		missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# One update per boot is enough; the stamp lives in /tmp.
stamp=/tmp/.led_drv_apt_updated
[ -e "$stamp" ] || { $SUDO apt-get update -qq && touch "$stamp"; }
echo "deps: installing ${missing[*]}"
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
