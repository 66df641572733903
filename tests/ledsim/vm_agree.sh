#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The agreement of ledsim with the real module: the suite's group "agree"
# (a script of ledctl commands against led_drv, its lamp timeline from
# gpio_drv's trace) is held against ledsim's timeline for the same commands
# at the same ticks (ledsim_agree).  With --log, from the serial log of a
# suite run that had the group (ctest's vm.<name> of a profile with
# agree=yes, whose boot runs every group); without it, from a VM booted here for the group alone.
#
# usage: vm_agree.sh [--log SERIAL_LOG] KERNEL LEDSIM_AGREE WORKDIR
#   KERNEL: a VM profile (tests/vm/kernels/KERNEL.vm), booted by
#   tests/vm/run.sh --kernel KERNEL.  WORKDIR holds replay.led, the commands
#   at the ticks they were placed, and the VM's files when it boots one.
# Exit status 0 when they agree, 1 when not or when the VM run failed, 77
# when the VM could not run the script (the case was skipped).
set -uo pipefail
log=
if [ "${1:-}" = --log ]; then
	log=${2:?--log needs a file}
	shift 2
fi
kernel=$1 agree=$2 work=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work" || exit 2

if [ -z "$log" ]; then
	export VM_WORK=$work
	log=$work/serial.log
	"$top/tests/vm/run.sh" --kernel "$kernel" --groups agree
	rc=$?
	[ $rc -eq 0 ] || { echo "vm_agree: the VM run failed (status $rc)"; exit 1; }
fi
[ -f "$log" ] || { echo "vm_agree: no serial log $log"; exit 1; }
# The suite's results (tests/vm/ktap.awk; its verdict is the VM test's)
# say whether the case ran.
results=$(awk -f "$top/tests/vm/ktap.awk" "$log")
if skip=$(grep '^skip agree ledctl-script: ' <<<"$results"); then
	echo "vm_agree: $skip"
	exit 77
fi
"$agree" "$log" "$work/replay.led"
