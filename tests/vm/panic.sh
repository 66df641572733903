#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The panic indicator: one boot of its own (the default profile's kernel,
# or what run.sh's options and VM_KERNEL name) with panic=5, in which the
# class group's case "panic" gives slot 2 the kernel's panic trigger,
# turns on gpio_drv's
# console_drives and panics the kernel from /proc/sysrq-trigger.  The
# kernel blinks through its panic hook for five seconds, restarts, and
# QEMU exits.  Pass: after "Kernel panic" at least four drives of slot 2's
# line, each to the other level, and none of another line.
#
#   tests/vm/panic.sh [run.sh options]   (environment as for run.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VM_WORK=${VM_WORK:-$here/../../build/vm-panic}
export VM_APPEND="panic=5 ledvm_panic=1 ${VM_APPEND:-}"
# The boot ends in the panic, inside the case, so run.sh fails.
"$here/run.sh" --groups class "$@" || true
log=$VM_WORK/serial.log
[ -f "$log" ] || { echo "panic.sh: no serial log $log" >&2; exit 1; }
tr -d '\r' <"$log" | awk '
	/ledvm-panic line [0-9]+/ { line = $NF }
	/Kernel panic/ { after = 1 }
	after && match($0, /gpio_drv: drive line [0-9]+ level [0-9]+/) {
		n = split(substr($0, RSTART, RLENGTH), w, " ")
		if (w[4] != line) { other++; next }
		if (drives && w[6] == last) same++
		last = w[6]; drives++
	}
	END {
		printf "panic.sh: line %s: %d drives after the panic, %d repeated a level, %d of other lines\n",
			line, drives, same, other
		exit !(line != "" && after && drives >= 4 && !same && !other)
	}'
