#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Smoke boot of a cached test kernel: builds smoke_mod.ko against its KDIR
# (in a temporary directory), packs a static init into an initramfs, boots
# under QEMU TCG and checks that init loaded and unloaded the module and
# that the machine powered itself off.
#
# Usage: tests/vm/kernels/smoke/boot.sh <name> [options]
#   --smp N        virtual CPUs (default 2)
#   --runs N       boots in a row (default 1); every one must pass
#   --fault KIND   kasan | lockdep | kcsan: the module provokes that report,
#                  and the boot passes only if the report appears
#   --expect LIST  debugfs entries that must exist, comma separated
#   --stress S     first S seconds of user-space load on every CPU (init.c)
#   --passes N     the module re-arms a timer N times and logs its lateness
#   --timeout S    seconds before a boot counts as hung (default 180)
#   --keep         keep the work directory even on success
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { echo "boot: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: $0 <name> [--smp N] [--runs N] [--fault KIND] [--expect LIST]"
name=$1; shift
smp=2 runs=1 fault= expect= stress= passes= timeout=180 keep=
while [ $# -gt 0 ]; do
	case $1 in
	--smp) smp=$2; shift 2 ;;
	--runs) runs=$2; shift 2 ;;
	--fault) fault=$2; shift 2 ;;
	--expect) expect=$2; shift 2 ;;
	--stress) stress=$2; shift 2 ;;
	--passes) passes=$2; shift 2 ;;
	--timeout) timeout=$2; shift 2 ;;
	--keep) keep=1; shift ;;
	*) die "unknown option $1" ;;
	esac
done

case $fault in
"") report= ;;
kasan) report='BUG: KASAN: slab-out-of-bounds' ;;
lockdep) report='WARNING: possible circular locking dependency detected' ;;
kcsan) report='BUG: KCSAN: data-race' ;;
*) die "unknown fault kind '$fault'" ;;
esac

"$here/../../../../scripts/deps.sh" qemu-system-mips qemu-system-x86 cpio gzip >&2

out=$("$here/../build-kernel.sh" "$name")
eval "$(grep -E '^(ARCH|CROSS_COMPILE|KERNEL|KDIR)=' <<<"$out" | sed "s/=\(.*\)/='\1'/")"
[ -n "${KERNEL:-}" ] && [ -n "${KDIR:-}" ] || die "build-kernel.sh printed no KERNEL/KDIR"

work=$(mktemp -d /tmp/led_drv-kboot.XXXXXX)
t0=$(date +%s.%N)

mkdir "$work/mod"
cp "$here/smoke_mod.c" "$here/Kbuild" "$work/mod/"
make -C "$KDIR" M="$work/mod" ARCH="$ARCH" CROSS_COMPILE="$CROSS_COMPILE" modules \
	>"$work/mod.log" 2>&1 || { tail -n 30 "$work/mod.log" >&2; die "module build failed ($work)"; }

"${CROSS_COMPILE}gcc" -static -O2 -Wall -Werror -o "$work/init" "$here/init.c"

cat >"$work/initramfs.list" <<EOF
dir /dev 0755 0 0
nod /dev/console 0600 0 0 c 5 1
dir /proc 0755 0 0
dir /sys 0755 0 0
file /init $work/init 0755 0 0
file /smoke_mod.ko $work/mod/smoke_mod.ko 0644 0 0
EOF
"$KDIR/usr/gen_init_cpio" "$work/initramfs.list" | gzip -9 >"$work/initramfs.gz"
printf 'boot: module + initramfs ready in %.1f s\n' "$(echo "$(date +%s.%N) - $t0" | bc)"

append="console=ttyS0 panic=-1${fault:+ smoke_fault=$fault}${expect:+ smoke_expect=$expect}"
append+="${stress:+ smoke_stress=$stress}${passes:+ smoke_passes=$passes}"
case $ARCH in
mips) qemu=(qemu-system-mips -M malta -cpu 34Kf -m 256M) ;;
x86_64)
	# No ACPI in these kernels: CPUs from the MP table (a socket each),
	# the TSC as the clock, and a restart to end the VM.
	qemu=(qemu-system-x86_64 -accel tcg -m 512M -smp "$smp,sockets=$smp")
	append+=" smoke_off=restart reboot=k tsc=reliable" ;;
*) die "no QEMU command for ARCH=$ARCH" ;;
esac
[ "$ARCH" = x86_64 ] || qemu+=(-smp "$smp")
qemu+=(-nographic -no-reboot -kernel "$KERNEL" -initrd "$work/initramfs.gz" -append "$append")

passed=0
for i in $(seq 1 "$runs"); do
	log=$work/boot-$i.log
	start=$(date +%s.%N)
	rc=0
	timeout "$timeout" "${qemu[@]}" </dev/null >"$log" 2>&1 || rc=$?
	secs=$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")

	why=
	if [ $rc -eq 124 ]; then
		why="no power-off within ${timeout}s"
	elif [ $rc -ne 0 ]; then
		why="qemu exited with $rc"
	fi
	for want in 'smoke-init: running as pid 1' 'smoke_mod: loaded' \
		'smoke_mod: unloaded' 'smoke-init: result ok'; do
		grep -qF "$want" "$log" || why="${why:+$why; }missing '$want'"
	done
	if [ -n "$report" ]; then
		grep -qF "$report" "$log" || why="${why:+$why; }no '$report'"
	elif grep -qE 'BUG:|WARNING:|Oops|Kernel panic|Call Trace' "$log"; then
		why="${why:+$why; }kernel reported a problem"
	fi

	timing=$(tr -d '\r' <"$log" | grep -ao 'smoke_mod: [0-9]* passes .*' || true)
	[ -z "$timing" ] || echo "boot: $name smp=$smp run $i: ${timing#smoke_mod: }"
	if [ -z "$why" ]; then
		passed=$((passed + 1))
		echo "boot: $name smp=$smp run $i: ok, power-off after $secs s"
	else
		echo "boot: $name smp=$smp run $i: FAIL after $secs s: $why (log $log)"
	fi
done

echo "boot: $name smp=$smp${fault:+ fault=$fault}: $passed/$runs passed"
if [ "$passed" -eq "$runs" ] && [ -z "$keep" ]; then
	rm -rf "$work"
else
	echo "boot: logs in $work"
fi
[ "$passed" -eq "$runs" ]
