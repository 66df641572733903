#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The tools build and install with only a compiler and CMake: configured
# with -DBUILD_TESTING=OFF where find_package(GTest) finds nothing, the
# build makes ledctl and ledsim, optimised with debug information and
# without the sanitizers, and cmake --install puts everything in place.
#   tests/tools/build-without-tests.sh WORKDIR
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mkdir -p "${1:?usage: build-without-tests.sh WORKDIR}" && cd "$1" && pwd)
build=$work/build prefix=$work/prefix
fail() { echo "build-without-tests: $*"; exit 1; }
rm -rf "$build" "$prefix"

# CMAKE_DISABLE_FIND_PACKAGE_GTest makes GoogleTest absent to CMake, and
# a required search for it an error.
cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
	>"$work/configure.log" 2>&1 ||
	fail "configure without GoogleTest failed: $(grep -m 3 -A 3 'Error' "$work/configure.log")"
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" ||
	fail "default build type: $(grep '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt")"
[ ! -e "$build/CTestTestfile.cmake" ] || ! grep -q add_test "$build/CTestTestfile.cmake" ||
	fail "tests registered with BUILD_TESTING=OFF"
cmake --build "$build" -j "${JOBS:-4}" >"$work/build.log" 2>&1 ||
	fail "build failed: $(grep -m 5 -i 'error' "$work/build.log")"
grep -rqi gtest "$build" --include=link.txt --include=flags.make &&
	fail "the build still refers to GoogleTest"

for p in tools/ledctl tools/ledsim/ledsim; do
	b=$build/$p
	[ -x "$b" ] || fail "no $p built"
	# Whole outputs, not pipes into grep -q: its early exit fails them.
	[[ $(readelf -S "$b") == *.debug_info* ]] || fail "$p has no debug information"
	[[ $(nm "$b") == *__asan_init* ]] && fail "$p is built with the sanitizers"
done
grep -rq -- '-O2 -g' "$build/tools/CMakeFiles/ledctl.dir/flags.make" ||
	fail "ledctl is not compiled with -O2 -g: $(grep CXX_FLAGS "$build/tools/CMakeFiles/ledctl.dir/flags.make")"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
	fail "install failed: $(tail -n 5 "$work/install.log")"
for f in bin/ledctl include/linux/led_drv.h share/man/man1/ledctl.1 \
	share/man/man4/led_drv.4 share/pkgconfig/led_drv.pc; do
	[ -f "$prefix/$f" ] || fail "install lacks $f"
done
"$prefix/bin/ledctl" --version >/dev/null || fail "the installed ledctl does not run"
"$build/tools/ledsim/ledsim" --script "$root/examples/boot.led" --until 1s -q >/dev/null ||
	fail "ledsim does not run a script"
echo "build-without-tests: ledctl and ledsim built (RelWithDebInfo, no sanitizers) and installed without GoogleTest"
