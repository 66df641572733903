#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Yocto: what module.bbclass runs for packaging/yocto's led-drv recipe, in
# the source tree, against the MIPS test kernel as Yocto keeps one (source
# in STAGING_KERNEL_DIR, output in STAGING_KERNEL_BUILDDIR, so O= splits
# them):
#
#   do_compile: make KERNEL_SRC=<source> KERNEL_PATH=<source> KERNEL_VERSION=
#               CC= LD= AR= O=<output> KBUILD_EXTRA_SYMBOLS=<gpio_drv's>
#   do_install: make DEPMOD=echo MODLIB=<D>/lib/modules/<release>
#               INSTALL_FW_PATH= CC= LD= O=<output> modules_install
#
# with ARCH and CROSS_COMPILE in the environment (module-base.bbclass) and
# the recipe's EXTRA_OEMAKE.  The board's gpio_drv recipe is played by the
# stand-in, its Module.symvers in the sysroot where module.bbclass puts it.
# Then the object check on the split tree (the kernel's Module.symvers is in
# the output tree).
#
# Usage: tests/pkg/yocto.sh WORKDIR
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
pkg_mips_setup yocto "${1:?usage: yocto.sh WORKDIR}"
kout=$kdir
ksrc=$(readlink -f "$kout/source")
[ -f "$ksrc/Makefile" ] && [ "$ksrc" != "$kout" ] || pkg_fail "$kout has no separate source tree"
recipe=$(cd "$tree/packaging/yocto/recipes-kernel/led-drv" && ls ./*.bb)
[ "$recipe" = "./led-drv_$pkg_version.bb" ] ||
	pkg_fail "the recipe is $recipe, VERSION says $pkg_version"
# The recipe's EXTRA_OEMAKE with LED_DRV_BOARD = "default" and
# LED_DRV_PROC_MODE = "0660" in local.conf.
oemake=(LED_BOARD=default LED_DRV_PROC_MODE=0660)

# The gpio_drv recipe's build, and its Module.symvers in the sysroot.
sysinc=$pkg_work/recipe-sysroot/usr/include
pkg_gpio_package "$pkg_work/gpio-drv"
mkdir -p "$sysinc/gpio-drv"
cp "$pkg_work/gpio-drv/Module.symvers" "$sysinc/gpio-drv/"

export ARCH=mips CROSS_COMPILE=mips-linux-gnu-
unset CFLAGS CPPFLAGS CXXFLAGS LDFLAGS
cc="mips-linux-gnu-gcc -fuse-ld=bfd -fdebug-prefix-map=$ksrc=/usr/src/kernel"
cd "$tree"
pkg_run make -j4 "${oemake[@]}" KERNEL_SRC="$ksrc" KERNEL_PATH="$ksrc" \
	KERNEL_VERSION="$rel" CC="$cc" LD=mips-linux-gnu-ld.bfd AR=mips-linux-gnu-ar \
	O="$kout" KBUILD_EXTRA_SYMBOLS=" $sysinc/gpio-drv/Module.symvers"
d=$pkg_work/image
pkg_run make "${oemake[@]}" KERNEL_SRC="$ksrc" DEPMOD=echo MODLIB="$d/lib/modules/$rel" \
	INSTALL_FW_PATH="$d/lib/firmware" CC="$cc" LD=mips-linux-gnu-ld.bfd \
	O="$kout" modules_install
installed=$(cd "$d" && find . -name '*.ko' | xargs)
[ "$installed" = "./lib/modules/$rel/extra/led_drv.ko" ] || pkg_fail "installed '$installed'"
[ -f "$tree/Module.symvers" ] || pkg_fail "no Module.symvers for do_install to stage"
pkg_check_ko "$d/lib/modules/$rel/extra/led_drv.ko" "$kout" "MIPS R3000" \
	"$sysinc/gpio-drv/Module.symvers"
pkg_check_settings "$tree"
pkg_run make KERNEL_SRC="$ksrc" O="$kout" check | tail -n 3
pkg_say "OK"
