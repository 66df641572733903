#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Shows led_drv at work inside a VM, as a user on the board would see it:
# the report at load, commands and their results, pattern blinks drawn from
# gpio_drv's trace, force and resume, unload; then the VM powers off.
# On a fresh machine it installs what is missing first (qemu, busybox,
# Debian's kernel and headers) and builds both modules.
#
# It reuses the VM harness of the in-kernel suite (tests/vm/lib.sh), with
# the demo (demo.c) linked into the VM's init.
#
# usage: scripts/demo.sh [--shell | --help]
#   --shell  instead of the demo, a busybox shell in the VM with both
#            modules loaded, ledctl and /proc/qv_led at hand; leave it with
#            `exit` (the VM powers off) or Ctrl-A x (qemu quits)
#   --help   this text
# The VM_* variables of tests/vm/lib.sh choose another kernel or machine;
# LED_DRV_CACHE the download cache, which runs may share.
set -uo pipefail

usage() { sed -n '3,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; }
mode=demo
case ${1:-} in
--shell) mode=shell ;;
-h | --help) usage; exit 0 ;;
"") ;;
*) echo "demo: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "demo: one argument at most" >&2; usage >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
VM_WORK=${VM_WORK:-$here/../build/demo}
VM_EXTRA_SRC=$here/demo.c
# shellcheck source=tests/vm/lib.sh
. "$here/../tests/vm/lib.sh"

vm_stage setup vm_setup || exit 2
vm_stage modules vm_build_modules || exit 2
vm_stage programs vm_build_programs || exit 2
vm_stage pack vm_pack || exit 2
if [ $mode = shell ]; then
	vm_say "starting the VM; the shell comes up on this terminal"
	vm_boot shell "" interactive
else
	vm_stage boot vm_boot demo "$VM_WORK/demo.log"
fi
