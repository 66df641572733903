#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs what is missing, builds everything and runs every test through
# ctest: unit tests on the simulated kernel, the freestanding core check,
# the kernel module builds and the tests inside QEMU virtual machines.
#
#   scripts/test.sh [ctest args...]
#
# Environment: BUILD_DIR (default build), LED_DRV_CACHE (downloads and
# kernel builds, default ~/.cache/led_drv), JOBS (default nproc).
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

stage "configuring and building"
# A test kernel's build (ctest's kernel.<name>) takes half the test slots,
# at least 2, and runs as many make jobs (tests/vm/CMakeLists.txt).
cmake -S "$top" -B "$build" -DLED_WERROR=ON -DLED_KERNEL_JOBS=$((jobs / 2 > 2 ? jobs / 2 : 2)) >/dev/null
cmake --build "$build" -j "$jobs"

stage "running tests"
rc=0
# Tests run $jobs at a time, the kernel builds among them; the VM tests
# (RUN_SERIAL) each run alone, so that a busy host never shares their
# emulated CPUs with another test.
ctest --test-dir "$build" --output-on-failure --timeout 3000 --parallel "$jobs" "$@" || rc=$?
if [ -s "$LED_DRV_TIMES" ]; then
	echo "== kernel builds and VM boots (wall time, in the order they ended):"
	sed 's/^/   /' "$LED_DRV_TIMES"
fi
status=
[ "$rc" -eq 0 ] || status=", ctest status $rc"
echo "== all stages done in $(( $(date +%s) - t0 )) s$status"
exit "$rc"
