#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Buildroot: the BR2_EXTERNAL tree in packaging/buildroot (Config.in and
# package/led-drv/led-drv.mk with $(eval $(kernel-module)) and
# $(eval $(generic-package))), run by a stand-in of Buildroot's package
# steps (tests/pkg/buildroot/Makefile) against the MIPS test kernel.  The
# build step is kernel-module's
#
#   $(MAKE) -C $(LINUX_DIR) $(LINUX_MAKE_FLAGS) $(LED_DRV_MODULE_MAKE_OPTS)
#           PWD=$(@D) M=$(@D) modules
#
# and the install step the same with modules_install into TARGET_DIR.  The
# board's gpio_drv package is played by the stand-in, built and installed
# beforehand; .config names that package and the build settings.
#
# Usage: tests/pkg/buildroot.sh WORKDIR
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
pkg_mips_setup buildroot "${1:?usage: buildroot.sh WORKDIR}"
ext=$tree/packaging/buildroot
build=$pkg_work/output/build
target=$pkg_work/output/target

# The board's gpio_drv package.
pkg_gpio_package "$build/gpio-drv" INSTALL_MOD_PATH="$target" DEPMOD=/sbin/depmod modules_install

# .config as menuconfig writes it, each symbol one of Config.in's.
config=(BR2_PACKAGE_LED_DRV=y BR2_PACKAGE_LED_DRV_GPIO_PACKAGE='"gpio-drv"'
	BR2_PACKAGE_LED_DRV_BOARD='"default"' BR2_PACKAGE_LED_DRV_PROC_MODE='"0660"')
for c in "${config[@]}"; do
	grep -q "^config ${c%%=*}\$" "$ext/package/led-drv/Config.in" ||
		pkg_fail "Config.in has no ${c%%=*}"
done
pkg_say ".config: ${config[*]}"
br=(-f "$pkg_root/tests/pkg/buildroot/Makefile" BR2_EXTERNAL_LED_DRV_PATH="$ext"
	BUILD_DIR="$build" TARGET_DIR="$target" LINUX_DIR="$kdir" KERNEL_ARCH=mips
	TARGET_CROSS=mips-linux-gnu- "${config[@]}")

[ "$(make -s "${br[@]}" led-drv-print-VERSION)" = "$pkg_version" ] ||
	pkg_fail "LED_DRV_VERSION is $(make -s "${br[@]}" led-drv-print-VERSION), VERSION $pkg_version"
pkg_run make "${br[@]}" led-drv

dir=$(make -s "${br[@]}" led-drv-print-DIR)
pkg_check_ko "$dir/led_drv.ko" "$kdir" "MIPS R3000" "$build/gpio-drv/Module.symvers"
pkg_check_settings "$dir"
installed=$(cd "$target" && find . -name '*.ko' | sort | xargs)
[ "$installed" = "./lib/modules/$rel/extra/gpio_drv.ko ./lib/modules/$rel/extra/led_drv.ko" ] ||
	pkg_fail "the target holds '$installed'"
dep=$(grep '^extra/led_drv.ko:' "$target/lib/modules/$rel/modules.dep")
[ "$dep" = "extra/led_drv.ko: extra/gpio_drv.ko" ] || pkg_fail "modules.dep: '$dep'"
pkg_say "target: $installed; modules.dep: $dep"
pkg_say "OK"
