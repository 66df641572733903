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

stage "configuring and building"
cmake -S "$top" -B "$build" -DLED_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

stage "running tests"
ctest --test-dir "$build" --output-on-failure --timeout 3000 "$@"
echo "== all stages done in $(( $(date +%s) - t0 )) s"
