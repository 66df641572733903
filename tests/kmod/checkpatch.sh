#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# Runs the kernel's checkpatch.pl --no-tree over the C of both modules and
# fails on any error or warning.
#
# Usage: tests/kmod/checkpatch.sh [CACHE_DIR]
#   CACHE_DIR  where checkpatch.pl and its data files are extracted from
#              Debian's linux-source-6.1 (default: build/checkpatch)
#
# Three checks do not apply to this code and are switched off, for these
# files only:
#   LINUX_VERSION_CODE, CONSTANT_COMPARISON  the version shims: the module is
#       built out of tree for 3.18 and current kernels alike, and checkpatch
#       takes "LINUX_VERSION_CODE >= KERNEL_VERSION()" for a constant on the
#       left;
#   EXPORTED_WORLD_WRITABLE  /proc/qv_led is open to every user (0666) by
#       design; host_linux.c only.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${1:-$root/build/checkpatch}

files=(checkpatch.pl spelling.txt const_structs.checkpatch)
if [ ! -x "$cache/checkpatch.pl" ]; then
	"$root/scripts/deps.sh" linux-source-6.1
	tarball=$(ls /usr/src/linux-source-6.1.tar.xz)
	mkdir -p "$cache"
	# The test kernels' builds (tests/vm/kernels) extract the same package
	# whole; a tree of this version that they finished is read instead of
	# decompressing the 140 MB tarball again for three files.
	ver=$(dpkg-query -W -f='${Version}' linux-source-6.1)
	tree=
	for d in "${LED_DRV_CACHE:-$HOME/.cache/led_drv}/kernels/src-$ver-"*/; do
		[ -f "$d.extracted" ] && tree=${d%/} && break
	done
	if [ -n "$tree" ]; then
		for f in "${files[@]}"; do
			cp "$tree/scripts/$f" "$cache/$f.tmp" && mv "$cache/$f.tmp" "$cache/$f"
		done
	else
		tar -xJf "$tarball" -C "$cache" --strip-components=2 \
			"${files[@]/#/linux-source-6.1/scripts/}"
	fi
fi

shims=LINUX_VERSION_CODE,CONSTANT_COMPARISON
status=0
run() {
	local ignore=$1
	shift
	"$cache/checkpatch.pl" --no-tree --show-types --ignore "$ignore" \
		--max-line-length=80 -f "$@" || status=1
}

cd "$root"
run "$shims" gpio_drv/gpio_drv.c gpio_drv/gpio_drv.h tests/kmod/gpio_drv_types.c
run "$shims,EXPORTED_WORLD_WRITABLE" kernel/linux/host_linux.c
run "$shims" kernel/linux/led_class.c kernel/linux/led_classdev.h \
	kernel/linux/led_trace.c kernel/linux/led_trace.h
[ "$status" -eq 0 ] && echo "checkpatch: clean"
exit "$status"
