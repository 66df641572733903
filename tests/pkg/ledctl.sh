#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledctl built by a firmware build system's own package for MIPS32
# big-endian, on a fresh copy of the repository, and checked as the board
# would carry it (tests/tools/check-board-ledctl.sh: only the C library at
# run time, no iostreams, at most 150 KB stripped, runs under qemu-mips).
# Debian's MIPS cross compiler plays the build system's toolchain, with
# the flags that build system passes:
#
#   openwrt    packaging/openwrt/ledctl/Makefile run by the stand-in of
#              OpenWrt's make files (tests/pkg/openwrt): Build/Prepare,
#              the default Build/Compile (MAKE_VARS, $(MAKE) -C
#              $(PKG_BUILD_DIR)/$(MAKE_PATH) $(MAKE_FLAGS)) and
#              Package/ledctl/install; DEPENDS names kmod-led-drv and no
#              libstdcpp
#   buildroot  packaging/buildroot's package/ledctl/ledctl.mk run by the
#              stand-in of Buildroot's package steps (tests/pkg/buildroot):
#              LEDCTL_BUILD_CMDS and LEDCTL_INSTALL_TARGET_CMDS into
#              TARGET_DIR, with -O2 and Buildroot's default hardening
#   yocto      the recipe's do_compile and do_install as bitbake runs them:
#              oe_runmake with the recipe's EXTRA_OEMAKE, CXX, CXXFLAGS and
#              LDFLAGS in the environment as OE's cross toolchain sets them
#
# Usage: tests/pkg/ledctl.sh openwrt|buildroot|yocto WORKDIR
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
form=${1:?usage: ledctl.sh openwrt|buildroot|yocto WORKDIR}
pkg_setup "ledctl-$form" "${2:?usage: ledctl.sh FORM WORKDIR}"
"$pkg_root/scripts/deps.sh" g++-mips-linux-gnu
tree=$pkg_work/src
pkg_tree "$tree"
cross=mips-linux-gnu-

case $form in
openwrt)
	top=$pkg_work/openwrt
	mkdir -p "$top/package/utils"
	cp -r "$pkg_root/tests/pkg/openwrt/." "$top/"
	ln -s "$tree/packaging/openwrt/ledctl" "$top/package/utils/ledctl"
	# A MIPS 24Kc target's flags, less OpenWrt's own compiler's
	# -fhonour-copts and its soft-float and MIPS16 ABI (Debian's C library
	# is hard-float).
	openwrt=(TOPDIR="$top" TARGET_CROSS=$cross ARCH=mips
		TARGET_CFLAGS="-Os -pipe -mno-branch-likely -mips32r2 -mtune=24kc -fno-caller-saves -fno-plt -D_FORTIFY_SOURCE=1 -Wl,-z,now -Wl,-z,relro"
		TARGET_LDFLAGS="-znow -zrelro")
	pkg=$top/package/utils/ledctl
	field() { make -s -C "$pkg" "${openwrt[@]}" "print-$1"; }
	[ "$(field PKG_VERSION)" = "$pkg_version" ] ||
		pkg_fail "PKG_VERSION is $(field PKG_VERSION), VERSION $pkg_version"
	[ "$(field DEPENDS)" = +kmod-led-drv ] || pkg_fail "DEPENDS is '$(field DEPENDS)'"
	idir=$pkg_work/ipkg
	pkg_run make -C "$pkg" "${openwrt[@]}" IDIR="$idir" prepare compile install
	bin=$idir/usr/bin/ledctl
	pkg_say "ledctl: DEPENDS $(field DEPENDS), installed as /usr/bin/ledctl"
	;;
buildroot)
	build=$pkg_work/output/build
	target=$pkg_work/output/target
	br=(-f "$pkg_root/tests/pkg/buildroot/Makefile"
		BR2_EXTERNAL_LED_DRV_PATH="$tree/packaging/buildroot" BUILD_DIR="$build"
		TARGET_DIR="$target" TARGET_CROSS=$cross BR2_PACKAGE_LEDCTL=y)
	grep -q '^config BR2_PACKAGE_LEDCTL$' "$tree/packaging/buildroot/package/ledctl/Config.in" ||
		pkg_fail "Config.in has no BR2_PACKAGE_LEDCTL"
	grep -q 'package/ledctl/Config.in' "$tree/packaging/buildroot/Config.in" ||
		pkg_fail "the tree's Config.in does not source package/ledctl/Config.in"
	[ "$(make -s "${br[@]}" ledctl-print-VERSION)" = "$pkg_version" ] ||
		pkg_fail "LEDCTL_VERSION is $(make -s "${br[@]}" ledctl-print-VERSION), VERSION $pkg_version"
	pkg_run make "${br[@]}" ledctl
	installed=$(cd "$target" && find . -type f | sort | xargs)
	[ "$installed" = ./usr/bin/ledctl ] || pkg_fail "the target holds '$installed'"
	bin=$target/usr/bin/ledctl
	;;
yocto)
	recipe=$(cd "$tree/packaging/yocto/recipes-support/ledctl" && ls ./*.bb)
	[ "$recipe" = "./ledctl_$pkg_version.bb" ] ||
		pkg_fail "the recipe is $recipe, VERSION says $pkg_version"
	recipe=$tree/packaging/yocto/recipes-support/ledctl/${recipe#./}
	S=$tree B=$pkg_work/build D=$pkg_work/image
	mkdir -p "$B"
	# The recipe's own EXTRA_OEMAKE and install arguments, with bitbake's
	# variables in place.
	oe() { sed -e "s|\${S}|$S|g" -e "s|\${B}|$B|g" -e "s|\${D}|$D|g" -e 's|\${bindir}|/usr/bin|g'; }
	oemake=$(sed -n 's/^EXTRA_OEMAKE = "\(.*\)"$/\1/p' "$recipe" | oe)
	install=$(sed -n 's/^ *oe_runmake \(install .*\)$/\1/p' "$recipe" | oe)
	[ -n "$oemake" ] && [ -n "$install" ] || pkg_fail "$recipe: no EXTRA_OEMAKE or install line"
	# OE's cross toolchain for a MIPS32r2 big-endian machine, as bitbake
	# exports it (TUNE_CCARGS in CXX; -O2, SECURITY_CFLAGS; LDFLAGS).
	export CXX="${cross}g++ -meb -mabi=32 -mhard-float -march=mips32r2"
	export CXXFLAGS="-O2 -pipe -g -feliminate-unused-debug-types -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Wformat-security -Werror=format-security"
	export LDFLAGS="-Wl,-O1 -Wl,--hash-style=sysv -Wl,--as-needed -fstack-protector-strong -Wl,-z,relro,-z,now"
	unset CPPFLAGS CFLAGS
	# shellcheck disable=SC2086  # the recipe's words
	pkg_run make -j4 $oemake
	# shellcheck disable=SC2086
	pkg_run make $oemake $install
	installed=$(cd "$D" && find . -type f | sort | xargs)
	[ "$installed" = ./usr/bin/ledctl ] || pkg_fail "installed '$installed'"
	[ -z "$(find "$tree/tools" -name '*.o' -o -name ledctl -type f)" ] ||
		pkg_fail "objects left in the source tree, not in \${B}"
	bin=$D/usr/bin/ledctl
	;;
*)
	pkg_fail "unknown form '$form'"
	;;
esac
pkg_run "$pkg_root/tests/tools/check-board-ledctl.sh" "$bin"
pkg_say "OK"
