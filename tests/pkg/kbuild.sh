#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The standard out-of-tree build on a fresh copy of the repository:
#
#   make -C $KDIR M=$PWD [ARCH=mips CROSS_COMPILE=mips-linux-gnu-] modules
#
# Usage: tests/pkg/kbuild.sh x86_64|mips WORKDIR
#   x86_64  against Debian's 6.1 headers; then the object check on the
#           objects left in place, modules_install (INSTALL_MOD_PATH,
#           INSTALL_MOD_DIR), clean, the build settings (LED_BOARD,
#           LED_DRV_PROC_MODE), a toolchain folder named with gcc, and
#           the stand-in (LED_DRV_GPIO_STANDIN=m),
#           whose two modules stay in WORKDIR/modules for the VM
#   mips    against the MIPS test kernel's tree, and the object check
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
arch=${1:?usage: kbuild.sh x86_64|mips WORKDIR}
pkg_setup "kbuild-$arch" "${2:?usage: kbuild.sh x86_64|mips WORKDIR}"

tree=$pkg_work/src
pkg_tree "$tree"
kos() { (cd "$tree" && find . -name '*.ko' | sort | xargs); }

case $arch in
x86_64)
	kdir=$(pkg_x86_kdir)
	cross=()
	machine="Advanced Micro Devices X86-64"
	;;
mips)
	kdir=$(pkg_mips_kdir)
	cross=(ARCH=mips CROSS_COMPILE=mips-linux-gnu-)
	machine=MIPS\ R3000
	;;
*) pkg_fail "unknown arch $arch" ;;
esac
[ -n "$kdir" ] || pkg_fail "no kernel tree for $arch"

# make help names every build setting that Kbuild reads (core.mk's facts
# aside).
help=$(make -s -C "$tree" help)
for v in $(cat "$tree/Kbuild" "$tree/kernel/linux/Kbuild" | grep -o '\$(LED_[A-Z_]*)' |
	grep -v LED_CORE_ | tr -d '$()' | sort -u); do
	grep -qw "$v" <<<"$help" || pkg_fail "make help does not name $v, which Kbuild reads"
done

pkg_run make -C "$kdir" M="$tree" "${cross[@]}" -j4 modules
[ "$(kos)" = ./led_drv.ko ] || pkg_fail "the build made '$(kos)', not led_drv.ko alone"
pkg_check_ko "$tree/led_drv.ko" "$kdir" "$machine"
pkg_run make -C "$tree" KDIR="$kdir" "${cross[@]}" check
[ "$arch" = x86_64 ] || { pkg_say "OK"; exit 0; }

rel=$(pkg_release "$kdir")
pkg_run make -C "$kdir" M="$tree" modules_install \
	INSTALL_MOD_PATH="$pkg_work/root" INSTALL_MOD_DIR=updates/led
got=$(cd "$pkg_work/root" && find . -name '*.ko*' | sort | xargs)
[ "$got" = "./lib/modules/$rel/updates/led/led_drv.ko" ] ||
	pkg_fail "modules_install put '$got'"
pkg_say "installed: $got"

# Clean leaves the tree as it was copied: every object was beside its source.
pkg_run make -C "$kdir" M="$tree" clean
pkg_tree "$pkg_work/fresh"
left=$(diff <(cd "$tree" && find . -type f | sort) \
	<(cd "$pkg_work/fresh" && find . -type f | sort) || true)
[ -z "$left" ] || pkg_fail "clean left: $left"
pkg_say "clean: the tree is as copied"

# Build settings reach the compiler, and a bad one stops the build.
settings_build() {
	make -C "$kdir" M="$tree" -j4 modules "$@" >"$pkg_work/settings.log" 2>&1
}
settings_build || pkg_fail "default build: $(tail -n 5 "$pkg_work/settings.log")"
cp -p "$tree/led/led_table.o" "$tree/kernel/linux/host_linux.o" "$pkg_work/"
# Each must be stopped by Kbuild's own guard for it, not by whatever the
# compiler makes of the value later: the refusal's message is checked.
while read -r bad why; do
	if settings_build "$bad"; then
		pkg_fail "$bad was accepted"
	fi
	grep -qF -- "*** $bad: $why" "$pkg_work/settings.log" ||
		pkg_fail "$bad failed, but not with Kbuild's refusal '$why': $(tail -n 5 "$pkg_work/settings.log")"
	pkg_say "$bad refused: $(grep -m1 -o 'Kbuild:[0-9]*: \*\*\* .*' "$pkg_work/settings.log")"
done <<-'EOF'
	LED_DRV_PROC_MODE=0777 an octal mode of read and write bits
	LED_DRV_PROC_MODE=666 an octal mode of read and write bits
	LED_BOARD=nosuchboard there is no led/boards/nosuchboard.h
	LED_BOARD=../led_board a board name is letters, digits
	LED_DRV_GPIO_STANDIN=y m builds the stand-in, empty does not
EOF
# Boards derived from the default: one with an LED on another line, one
# that applies an empty slot at load, which the table's checks refuse.
derive_board() {
	sed "$2" "$tree/led/boards/default.h" >"$tree/led/boards/$1.h"
	cmp -s "$tree/led/boards/default.h" "$tree/led/boards/$1.h" &&
		pkg_fail "could not derive board $1 from led/boards/default.h"
	return 0
}
derive_board broken 's/^\tled_slot() x, led_slot() x,/\tled_slot().init_on_load(1) x, led_slot() x,/'
if settings_build LED_BOARD=broken; then
	pkg_fail "LED_BOARD=broken (an empty slot applied at load) was accepted"
fi
grep -q 'static assertion failed' "$pkg_work/settings.log" ||
	pkg_fail "LED_BOARD=broken failed, but not on the table's checks: $(tail -n 5 "$pkg_work/settings.log")"
pkg_say "LED_BOARD=broken refused: $(grep -m1 -o 'static assertion failed: .\{0,40\}' "$pkg_work/settings.log")..."
rm "$tree/led/boards/broken.h"
derive_board moved 's/led_board_lamp(32,/led_board_lamp(47,/'
settings_build LED_BOARD=moved LED_DRV_PROC_MODE=0660 ||
	pkg_fail "LED_BOARD=moved LED_DRV_PROC_MODE=0660: $(tail -n 5 "$pkg_work/settings.log")"
grep -q 'led/boards/moved\.h' "$tree/led/.led_table.o.cmd" ||
	pkg_fail "LED_BOARD=moved did not reach led_table.o"
cmp -s "$pkg_work/led_table.o" "$tree/led/led_table.o" &&
	pkg_fail "LED_BOARD=moved built the same led_table.o"
grep -q 'DLED_DRV_PROC_MODE=0660' "$tree/kernel/linux/.host_linux.o.cmd" ||
	pkg_fail "LED_DRV_PROC_MODE=0660 did not reach host_linux.o"
cmp -s "$pkg_work/host_linux.o" "$tree/kernel/linux/host_linux.o" &&
	pkg_fail "LED_DRV_PROC_MODE=0660 built the same host_linux.o"
pkg_say "LED_BOARD=moved and LED_DRV_PROC_MODE=0660 built a different led_table.o and host_linux.o"
rm "$tree/led/boards/moved.h"

# A vendor toolchain in a folder named with gcc, its compilers named by
# their target: only the compiler's own name turns into g++'s.
tc=$pkg_work/gcc-12-tc/bin
tc_cc=$tc/x86_64-openwrt-linux-musl-gcc
tc_cxx=$tc/x86_64-openwrt-linux-musl-g++
mkdir -p "$tc"
ln -sf "$(command -v gcc)" "$tc_cc"
ln -sf "$(command -v g++)" "$tc_cxx"
settings_build CC="$tc_cc" ||
	pkg_fail "CC=$tc_cc: $(tail -n 5 "$pkg_work/settings.log")"
grep -qF "led_table.o := $tc_cxx " "$tree/led/.led_table.o.cmd" ||
	pkg_fail "CC=$tc_cc did not compile led_table.o with $tc_cxx: $(head -c 300 "$tree/led/.led_table.o.cmd")"
pkg_say "CC=$tc_cc: the core compiled with $tc_cxx"
# Without its g++, the build names the compiler it looked for.
rm "$tc_cxx"
if settings_build CC="$tc_cc"; then
	pkg_fail "CC=$tc_cc without $tc_cxx was accepted"
fi
grep -qF "*** the C++ compiler $tc_cxx (from CC=$tc_cc) does not run" "$pkg_work/settings.log" ||
	pkg_fail "CC=$tc_cc without its g++ failed, but not naming $tc_cxx: $(tail -n 5 "$pkg_work/settings.log")"
pkg_say "CC=$tc_cc without its g++: $(grep -m1 -o '\*\*\* the C++ compiler.*' "$pkg_work/settings.log")"
pkg_run make -C "$kdir" M="$tree" clean >/dev/null

# With the stand-in: both modules, led_drv with gpio_drv's symbol versions.
pkg_run make -C "$kdir" M="$tree" LED_DRV_GPIO_STANDIN=m -j4 modules
[ "$(kos)" = "./gpio_drv/gpio_drv.ko ./led_drv.ko" ] ||
	pkg_fail "LED_DRV_GPIO_STANDIN=m made '$(kos)'"
grep -F gpio_drv/gpio_drv "$tree/Module.symvers" >"$pkg_work/gpio_drv.symvers"
pkg_check_ko "$tree/led_drv.ko" "$kdir" "$machine" "$pkg_work/gpio_drv.symvers"
mkdir -p "$pkg_work/modules"
cp "$tree/led_drv.ko" "$tree/gpio_drv/gpio_drv.ko" "$pkg_work/modules/"
pkg_say "OK"
