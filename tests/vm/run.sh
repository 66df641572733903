#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs the in-kernel suite: fetches or builds the profile's kernel, builds
# gpio_drv.ko, led_drv.ko and the static test programs, packs an initramfs,
# boots it under qemu and turns the VM's KTAP results into an exit status.
#
# usage: tests/vm/run.sh [--kernel NAME] [--groups g1,g2] [--timeout S]
#                        [--image IMAGE] [--kdir DIR] [--qemu "CMD"]
#   --kernel NAME  the profile tests/vm/kernels/NAME.vm (VM_PROFILE; default
#                  the one with default=yes, Debian's kernel)
#   --image IMAGE  boot this image instead of the profile's (VM_KERNEL)
#   (the other options set the VM_* variable of lib.sh of the same name)
#
# Exit status: 0 when every group reported all its planned results and
# nothing failed; 1 when a case failed, results are missing (a hung or
# crashed VM: the case it was in is named) or qemu timed out; 2 when a
# stage before the boot failed.
set -uo pipefail

while [ $# -gt 0 ]; do
	case $1 in
	--groups) VM_GROUPS=$2; shift 2 ;;
	--timeout) VM_TIMEOUT=$2; shift 2 ;;
	--kernel) VM_PROFILE=$2; shift 2 ;;
	--image) VM_KERNEL=$2; shift 2 ;;
	--kdir) VM_KDIR=$2; shift 2 ;;
	--qemu) VM_QEMU=$2; shift 2 ;;
	-h | --help) sed -n '3,16p' "$0"; exit 0 ;;
	*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
	esac
done

# shellcheck source=tests/vm/lib.sh
. "$(dirname "$0")/lib.sh"

# A group name the suite does not have would run nothing and pass; the VM
# refuses it too, this only saves the boot.
if [ -n "${VM_GROUPS:-}" ]; then
	known=$(sed -n 's/.*VM_GROUP("\([^"]*\)".*/\1/p' "$VM_REPO"/tests/vm/src/*.c)
	for g in ${VM_GROUPS//,/ }; do
		[ "$g" = all ] || grep -qxF -- "$g" <<<"$known" ||
			{ echo "run.sh: no group '$g'; the groups are: $(paste -sd' ' <<<"$known")" >&2; exit 2; }
	done
fi

# The LED triggers the kernel's config offers, for the class group:
# timer,oneshot,... from CONFIG_LEDS_TRIGGER_TIMER=y and the like.
vm_kernel_triggers() {
	local c
	c=$(vm_kernel_config) || return 0
	sed -n 's/^CONFIG_LEDS_TRIGGER_\([A-Z0-9_]*\)=[ym]$/\1/p' "$c" |
		tr 'A-Z_' 'a-z-' | paste -sd, -
}

# Appends "<what> <seconds>" to LED_DRV_TIMES, the run's list of slow steps.
vm_record_time() {
	[ -n "${LED_DRV_TIMES:-}" ] || return 0
	printf '%-44s %5d s\n' "$1" "$2" >>"$LED_DRV_TIMES"
}

t_start=$(date +%s)
vm_stage setup vm_setup || exit 2
triggers=$(vm_kernel_triggers)
[ -z "$triggers" ] || VM_APPEND="${VM_APPEND:+$VM_APPEND }ledvm_ledtrig=$triggers"
vm_stage modules vm_build_modules || exit 2
vm_stage programs vm_build_programs || exit 2
vm_stage pack vm_pack || exit 2
log=$VM_WORK/serial.log
t_boot=$(date +%s)
vm_stage boot vm_boot test "$log"
boot_rc=$?
vm_record_time "vm boot $VM_PROFILE (${VM_GROUPS:-all})" $(($(date +%s) - t_boot))

# vm_results LOG: the suite's KTAP results in the serial log, checked by
# ktap.awk (each block's plan against its results, no "not ok", a case that
# never ended named); prints the failures, the kernel's problem reports and
# the skips, and returns 1 when the run did not pass.
vm_results() {
	local out rc=0
	out=$(awk -f "$VM_REPO/tests/vm/ktap.awk" "$1") || rc=1
	grep -e '^not ok ' -e '^broken: ' <<<"$out" | sed 's/^/  /'
	grep '^kernel log: ' <<<"$out" | sort -u | head -n 20 | sed 's/^/  /'
	grep '^skip ' <<<"$out" | sed 's/^/  /'
	echo "vm: $(grep -c '^ok ' <<<"$out") passed, $(grep -c '^not ok ' <<<"$out") failed," \
		"$(grep -c '^skip ' <<<"$out") skipped"
	return $rc
}

echo
echo "==== VM results ($VM_ARCH, $(basename "$VM_KERNEL")) ===="
vm_results "$log"
status=$?
echo "serial log: $log"
echo "total wall time $(($(date +%s) - t_start)) s"
if [ $boot_rc -ne 0 ]; then
	echo "qemu ended with status $boot_rc (124: killed at the timeout)"
	status=1
fi
exit $status
