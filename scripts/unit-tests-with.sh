#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the core, the simulated kernel and the unit tests with a second
# native compiler, Debian's gcc/g++ of the given version, in a build tree
# of their own, and runs them (the freestanding section check included).
#   scripts/unit-tests-with.sh VERSION BUILD_DIR      (e.g. 11 build/gcc-11)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ver=${1:?usage: unit-tests-with.sh VERSION BUILD_DIR}
out=${2:-$top/build/gcc-$ver}
"$top/scripts/deps.sh" "gcc-$ver" "g++-$ver" cmake libgtest-dev libgmock-dev
t0=$(date +%s)
cmake -S "$top" -B "$out" -DCMAKE_C_COMPILER="gcc-$ver" -DCMAKE_CXX_COMPILER="g++-$ver" \
	-DLED_WERROR=ON -DLED_KERNEL_TESTS=OFF -DLED_HOST_TESTS=OFF -DLED_OTHER_COMPILERS=OFF >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}" >/dev/null
echo "g++-$ver build: $(( $(date +%s) - t0 )) s"
ctest --test-dir "$out" --output-on-failure -j "${JOBS:-$(nproc)}"
