#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# OpenWrt: packaging/openwrt/led-drv/Makefile's own Build/Prepare and
# Build/Compile, run by a stand-in of OpenWrt's make files (tests/pkg/openwrt)
# against the MIPS test kernel: the compile step is
#
#   $(KERNEL_MAKE) M=$(PKG_BUILD_DIR) ... modules
#
# with KERNEL_MAKE expanded as OpenWrt does (make -C $(LINUX_DIR)
# CROSS_COMPILE= ARCH= ... KBUILD_EXTRA_SYMBOLS=<collected symvers> CC=).
# The board's GPIO kmod is played by the stand-in gpio_drv, built as a
# package of its own whose Module.symvers lands where OpenWrt collects them.
#
# Usage: tests/pkg/openwrt.sh WORKDIR
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
pkg_mips_setup openwrt "${1:?usage: openwrt.sh WORKDIR}"

top=$pkg_work/openwrt
mkdir -p "$top/package/kernel"
cp -r "$pkg_root/tests/pkg/openwrt/." "$top/"
ln -s "$tree/packaging/openwrt/led-drv" "$top/package/kernel/led-drv"
kbuild=$top/build_dir/target/linux
openwrt=(TOPDIR="$top" LINUX_DIR="$kdir" LINUX_VERSION="$rel"
	KERNEL_CROSS=mips-linux-gnu- LINUX_KARCH=mips
	LED_DRV_BOARD=default LED_DRV_PROC_MODE=0660)

# The board's GPIO kmod, and its symbol versions as OpenWrt collects them.
pkg_gpio_package "$kbuild/gpio-drv"
mkdir -p "$kbuild/symvers"
cp "$kbuild/gpio-drv/Module.symvers" "$kbuild/symvers/gpio-drv.symvers"

pkg=$top/package/kernel/led-drv
field() { make -s -C "$pkg" "${openwrt[@]}" "print-$1"; }
[ "$(field PKG_VERSION)" = "$pkg_version" ] ||
	pkg_fail "PKG_VERSION is $(field PKG_VERSION), VERSION $pkg_version"
pkg_run make -C "$pkg" "${openwrt[@]}" prepare compile

files=$(field FILES)
[ "$files" = "$kbuild/led-drv-$pkg_version/led_drv.ko" ] || pkg_fail "FILES is '$files'"
pkg_check_ko "$files" "$kdir" "MIPS R3000" "$kbuild/symvers/gpio-drv.symvers"
pkg_check_settings "$(dirname "$files")"
[ "$(field DEPENDS)" = +kmod-gpio-drv ] || pkg_fail "DEPENDS is '$(field DEPENDS)'"
[ "$(field AUTOLOAD | xargs)" = "0 0 led_drv" ] || pkg_fail "AUTOLOAD is '$(field AUTOLOAD)'"
pkg_say "kmod-led-drv: FILES $(basename "$files"), DEPENDS $(field DEPENDS), AUTOLOAD $(field AUTOLOAD | xargs)"
pkg_say "OK"
