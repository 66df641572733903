#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The main job: installs what is missing, builds both modules, boots a QEMU
# virtual machine with them loaded and shows led_drv at work, then powers
# the VM off.  With --shell, leaves you in a shell inside the VM instead,
# with ledctl and /proc/qv_led at hand.
#   scripts/demo.sh [--shell | --help]
set -euo pipefail
cd "$(dirname "$0")/.."
# demo/demo.sh answers --help and mistakes before anything is installed.
if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ "$1" != --shell ]; }; then
	exec demo/demo.sh "$@"
fi
scripts/deps.sh make gcc rsync cpio
exec demo/demo.sh "$@"
