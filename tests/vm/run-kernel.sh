#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs the in-kernel suite on a test kernel built from source: builds the
# kernel (or finds it in the cache), then boots run.sh's VM on it with the
# modules built against that kernel's tree.
#
# usage: tests/vm/run-kernel.sh <mips|mips-debug|x86-debug|x86-kcsan>
#                              [--smp N] [run.sh options]
#   --smp N  virtual CPUs of a MIPS machine (default 1; x86_64 always has 2)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n '3,9p' "$0" >&2; exit 2; }
name=$1
shift
smp=
if [ "${1:-}" = --smp ]; then
	smp=${2:-}
	shift 2 || true
	[[ $smp =~ ^[1-9][0-9]*$ ]] && [[ $name == mips* ]] ||
		{ echo "run-kernel: --smp N (N >= 1) is for the MIPS kernels" >&2; exit 2; }
fi

t0=$(date +%s)
out=$("$here/kernels/build-kernel.sh" "$name") || {
	echo "run-kernel: building the $name kernel failed" >&2
	exit 2
}
echo "run-kernel: kernel $name ready in $(( $(date +%s) - t0 )) s" >&2
value() { printf '%s\n' "$out" | sed -n "s/^$1=//p" | tail -n 1; }
arch=$(value ARCH)
kernel=$(value KERNEL)
kdir=$(value KDIR)
[ -n "$kernel" ] && [ -n "$kdir" ] || { echo "run-kernel: no KERNEL/KDIR from build-kernel.sh" >&2; exit 2; }

export LED_DRV_CACHE=${LED_DRV_CACHE:-$HOME/.cache/led_drv}
export VM_WORK=${VM_WORK:-$here/../../build/vm-$name${smp:+-smp$smp}}
export VM_KERNEL=$kernel VM_KDIR=$kdir
case $name in
mips*)
	export VM_ARCH=mips
	if [ -n "$smp" ]; then
		export VM_QEMU=${VM_QEMU:-"qemu-system-mips -M malta -cpu 34Kf -smp $smp -m 256M -nographic -no-reboot"}
	fi
	;;
x86-*)
	export VM_ARCH=x86_64
	# Lock debugging and sanitizers slow the emulated kernel down enough
	# that its timers fire a tick late as a rule.
	# They have no ACPI: no power-off, so the VM ends by a restart; and no
	# HPET or ACPI timer, so the clock is the TSC, which the emulator keeps
	# in step on both CPUs but the kernel's start-up check finds apart (it
	# would fall back to a clock of whole ticks).
	export VM_APPEND="ledvm_late_ticks=1 ledvm_off=restart reboot=k tsc=reliable ${VM_APPEND:-}"
	# Two sockets of a core each, not one socket of two cores: the
	# firmware's MP table, where a kernel without ACPI finds its CPUs,
	# lists the first CPU of each socket only.
	export VM_SMP=${VM_SMP:-2,sockets=2} ;;
esac
# KCSAN at its default sampling almost never sees a command race a timer
# pass within a short run.  On the KCSAN kernel the suite runs the
# concurrency group once more at its end (concurrency-watch), with KCSAN
# watching more accesses for longer over a longer run (too slow for the
# timing checks, done by then).  With the spin lock taken out of blink
# programming this reports the race; the real module reports none.
if [ "$name" = x86-kcsan ]; then
	export VM_APPEND="$VM_APPEND ledvm_kcsan_watch=skip_watch:50,udelay_interrupt:1000"
	export VM_APPEND="$VM_APPEND ledvm_watch_ms=10000"
	# The watch run's delays are wall-clock time: on a starved host the
	# emulated CPU gets through far less work in them.
	export VM_TIMEOUT=${VM_TIMEOUT:-600}
fi
exec "$here/run.sh" "$@"
