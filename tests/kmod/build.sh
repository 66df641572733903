#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Builds gpio_drv.ko and led_drv.ko and checks led_drv's C++ objects.
#
# Usage: tests/kmod/build.sh [--deps-only] [OUT_DIR]
#   OUT_DIR  build directory (default: build/kmod in the repository)
#   --deps-only  install what every script in tests/kmod needs (headers,
#                sparse, the MIPS cross compiler, checkpatch's source
#                package, libtraceevent for the formats check), build nothing
# Environment:
#   KDIR           kernel build tree.  Default: the newest installed Debian
#                  linux-headers-6.1.*-amd64; when there is none, the newest
#                  one the package archive offers is installed first.
#   ARCH, CROSS_COMPILE  as for the kernel's make (KDIR is then required)
#   SPARSE=1       also run sparse on the C files (make C=2) and fail on any
#                  warning it gives for them
#   LED_DRV_CLASS=y  build led_drv with its LEDs in the kernel's LED class
#   JOBS           parallel compilers for each module (default nproc)
# Output: the build log and the object check's report, then, as the last
# two lines, the paths of the modules:
#   OUT_DIR/gpio_drv/gpio_drv.ko
#   OUT_DIR/led_drv/led_drv.ko
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

deps_only=0
if [ "${1:-}" = --deps-only ]; then
	deps_only=1
	shift
fi
out=$(mkdir -p "${1:-$root/build/kmod}" && cd "${1:-$root/build/kmod}" && pwd)

newest_installed_headers() {
	find /usr/src -maxdepth 1 -regextype posix-extended \
		-regex '.*/linux-headers-6\.1\.[0-9]+-[0-9]+-amd64' | sort -V | tail -1
}

newest_available_headers() {
	apt-cache search --names-only '^linux-headers-6\.1\.[0-9.]+-[0-9]+-amd64$' |
		awk '{ print $1 }' | sort -V | tail -1
}

pkgs="make rsync gcc g++ binutils"
[ "${SPARSE:-0}" = 1 ] && pkgs="$pkgs sparse"
[ "$deps_only" = 1 ] && pkgs="$pkgs sparse g++-mips-linux-gnu linux-source-6.1 libtraceevent-dev"
# shellcheck disable=SC2086
"$root/scripts/deps.sh" $pkgs

if [ -z "${KDIR:-}" ]; then
	if [ -n "${ARCH:-}" ] && [ "${ARCH}" != x86 ] && [ "${ARCH}" != x86_64 ]; then
		echo "build.sh: ARCH=$ARCH needs KDIR" >&2
		exit 2
	fi
	KDIR=$(newest_installed_headers)
	if [ -z "$KDIR" ]; then
		pkg=$(newest_available_headers)
		if [ -z "$pkg" ]; then
			apt-get update -qq
			pkg=$(newest_available_headers)
		fi
		[ -n "$pkg" ] || { echo "build.sh: no linux-headers-6.1 package" >&2; exit 1; }
		"$root/scripts/deps.sh" "$pkg"
		KDIR=$(newest_installed_headers)
	fi
fi
echo "build.sh: KDIR=$KDIR"
[ "$deps_only" = 1 ] && exit 0

args=(-C "$root/kernel/linux" KDIR="$KDIR" OUT="$out")
[ -n "${ARCH:-}" ] && args+=(ARCH="$ARCH")
[ -n "${CROSS_COMPILE:-}" ] && args+=(CROSS_COMPILE="$CROSS_COMPILE")
[ "${SPARSE:-0}" = 1 ] && args+=(C=2)

log=$out/build.log
# The two modules build one after the other; each one's objects in parallel.
make -j"${JOBS:-$(nproc)}" "${args[@]}" all 2>&1 | tee "$log"

if [ "${SPARSE:-0}" = 1 ]; then
	grep -q 'CHECK .*host_linux\.c' "$log" ||
		{ echo "build.sh: sparse did not run" >&2; exit 1; }
	if [ "${LED_DRV_CLASS:-}" = y ]; then
		grep -q 'CHECK .*led_class\.c' "$log" ||
			{ echo "build.sh: sparse did not run on led_class.c" >&2; exit 1; }
	fi
	if grep -E '(host_linux|led_class|led_classdev|led_trace|gpio_drv)\.[ch]:[0-9]+:[0-9]+: (warning|error):' "$log"; then
		echo "build.sh: sparse found problems" >&2
		exit 1
	fi
	echo "build.sh: sparse: no warnings for the C glue and gpio_drv.c"
fi

echo "$out/gpio_drv/gpio_drv.ko"
echo "$out/led_drv/led_drv.ko"
