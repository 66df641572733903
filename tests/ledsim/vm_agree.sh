#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The agreement of ledsim with the real module: boots a VM that runs the
# suite's group "agree" (a script of ledctl commands against led_drv, its
# lamp timeline from gpio_drv's trace), then holds that timeline against
# ledsim's for the same commands at the same ticks (ledsim_agree).
#
# usage: vm_agree.sh x86_64|mips LEDSIM_AGREE WORKDIR
#   x86_64: Debian's kernel (tests/vm/run.sh); mips: the Malta test kernel
#   (tests/vm/run-kernel.sh mips).  WORKDIR holds the VM's files, its
#   serial log and replay.led, the commands at the ticks they were placed.
# Exit status 0 when they agree, 1 when not or when the VM run failed, 77
# when the VM could not run the script (the case was skipped).
set -uo pipefail
kernel=$1 agree=$2 work=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
export VM_WORK=$work

case $kernel in
x86_64) "$top/tests/vm/run.sh" --arch x86_64 --groups agree ;;
mips) "$top/tests/vm/run-kernel.sh" mips --groups agree ;;
*) echo "vm_agree: unknown kernel $kernel" >&2; exit 2 ;;
esac
rc=$?
[ $rc -eq 0 ] || { echo "vm_agree: the VM run failed (status $rc)"; exit 1; }
if skip=$(tr -d '\r' <"$work/serial.log" | grep -a -o 'VMTEST agree ledctl-script SKIP.*'); then
	echo "vm_agree: $skip"
	exit 77
fi
"$agree" "$work/serial.log" "$work/replay.led"
