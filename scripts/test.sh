#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs what is missing, builds everything and runs every test through
# ctest: unit tests on the simulated kernel, the freestanding core check,
# the kernel module builds and the tests inside QEMU virtual machines.
#
#   scripts/test.sh [ctest args...]
#
# Environment: BUILD_DIR (default build), LED_DRV_CACHE (downloads and
# kernel builds, default ~/.cache/led_drv), JOBS (default nproc),
# LED_DRV_PREBUILD=0 (no background kernel builds).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

stage() { echo "== $* ($(date +%T))"; }
t0=$(date +%s)

stage "installing build tools"
scripts/deps.sh cmake g++ make binutils libgtest-dev libgmock-dev googletest

# Each kernel build and VM boot adds a line here (tests/vm), printed last.
mkdir -p "$build"
export LED_DRV_TIMES=$top/$build/times.txt
[[ $build != /* ]] || LED_DRV_TIMES=$build/times.txt
: >"$LED_DRV_TIMES"

# The test kernels are most of a cold run's work.  A full run starts them
# at once, one after the other, in the background at the idle scheduling
# class: they take only the CPU time the build and the tests leave unused
# (a VM boots on one or two cores).  A test that needs a kernel still being
# built waits on that build's lock; with a warm cache they are all found
# built at once.  Its output goes to $build/kernels.log.
# While they run, $build/kernels.pgid names their process group, which the
# VM boots stop and continue (tests/vm/lib.sh); the builds remove it when
# done, so that a process group number used again later is never signalled.
export LED_DRV_PREBUILD_FILE=$top/$build/kernels.pgid
[[ $build != /* ]] || LED_DRV_PREBUILD_FILE=$build/kernels.pgid
rm -f "$LED_DRV_PREBUILD_FILE"
stop_prebuild() {
	local pg=
	[ -f "$LED_DRV_PREBUILD_FILE" ] && read -r pg <"$LED_DRV_PREBUILD_FILE" || return 0
	rm -f "$LED_DRV_PREBUILD_FILE"
	kill -TERM -- -"$pg" 2>/dev/null && kill -CONT -- -"$pg" 2>/dev/null || true
}
if [ $# -eq 0 ] && [ "${LED_DRV_PREBUILD:-1}" = 1 ]; then
	trap stop_prebuild EXIT
	JOBS=$jobs setsid chrt --idle 0 bash -c '
		echo $$ >"$LED_DRV_PREBUILD_FILE"
		for k in mips mips-debug x86-debug x86-kcsan; do
			tests/vm/kernels/build-kernel.sh "$k" >/dev/null ||
				echo "kernel $k: the background build failed; its test builds it again"
		done
		rm -f "$LED_DRV_PREBUILD_FILE"' >"$build/kernels.log" 2>&1 &
	echo "== test kernels building in the background (idle class; log $build/kernels.log)"
fi

stage "configuring and building"
cmake -S "$top" -B "$build" -DLED_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

stage "running tests"
rc=0
# Tests run $jobs at a time; the VM tests (RUN_SERIAL) each run alone, so
# that a busy host never shares their emulated CPUs with another test.
ctest --test-dir "$build" --output-on-failure --timeout 3000 --parallel "$jobs" "$@" || rc=$?
if [ -s "$LED_DRV_TIMES" ]; then
	echo "== kernel builds and VM boots (wall time, in the order they ended):"
	sed 's/^/   /' "$LED_DRV_TIMES"
fi
status=
[ "$rc" -eq 0 ] || status=", ctest status $rc"
echo "== all stages done in $(( $(date +%s) - t0 )) s$status"
exit "$rc"
