#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the core, the simulated kernel and the unit tests for MIPS32
# big-endian with Debian's cross compiler and runs them under qemu-mips.
#   scripts/mips-unit-tests.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/mips}
"$top/scripts/deps.sh" g++-mips-linux-gnu qemu-user-static googletest cmake
t0=$(date +%s)
cmake -S "$top" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mips-linux-gnu.cmake" \
	-DLED_WERROR=ON -DLED_KERNEL_TESTS=OFF -DLED_HOST_TESTS=OFF >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}" >/dev/null
echo "mips build: $(( $(date +%s) - t0 )) s"
file "$out/led_unit_tests" | sed 's/,.*BuildID.*//'
ctest --test-dir "$out" --output-on-failure -j "${JOBS:-$(nproc)}"
