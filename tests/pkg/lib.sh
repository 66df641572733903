# SPDX-License-Identifier: GPL-2.0-only
# shellcheck shell=bash
# Shared steps of the build-form tests (sourced).  Each test copies the
# repository as a fresh clone has it, runs one build system's command on
# the copy and checks the led_drv.ko it gives.
#
#   pkg_setup NAME WORKDIR   start a test: WORKDIR emptied, set -e
#   pkg_tree DIR             the repository's files (tracked and new, not
#                            ignored) copied into DIR
#   pkg_x86_kdir             Debian's 6.1 amd64 headers (installed if missing)
#   pkg_mips_kdir            the board's test kernel's output tree (the VM
#                            profile with board=yes; built once, cached);
#                            its source tree is $KDIR/source
#   pkg_mips_setup NAME WORKDIR
#                            pkg_setup, then kdir (the MIPS kernel's output
#                            tree), rel (its release) and tree (a fresh
#                            copy in WORKDIR/src)
#   pkg_gpio_package DIR [ARGS...]
#                            the stand-in gpio_drv built for MIPS as a
#                            package of its own in DIR, as the board's
#                            gpio_drv is (ARGS: more make goals)
#   pkg_check_ko KO KDIR MACHINE [SYMVERS]
#                            led_drv.ko built against KDIR for MACHINE (as
#                            readelf names it), with the version of VERSION;
#                            with SYMVERS, gpio_drv's symbol versions from it
#   pkg_check_settings TREE  the objects in TREE were compiled with the
#                            build settings that the packaging tests ask
#                            their recipe for: LED_BOARD=default,
#                            LED_DRV_PROC_MODE=0660
#   pkg_run CMD...           prints the command, then runs it

pkg_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pkg_version=$(cat "$pkg_root/VERSION")
root=$pkg_root
# shellcheck source=tests/kmod/core.sh
. "$pkg_root/tests/kmod/core.sh"

pkg_say() { echo "pkg[$pkg_name]: $*"; }
pkg_fail() { echo "pkg[$pkg_name]: FAIL: $*" >&2; exit 1; }

pkg_setup() {
	pkg_name=$1
	pkg_work=$2
	set -euo pipefail
	rm -rf "$pkg_work" && mkdir -p "$pkg_work"
	pkg_work=$(cd "$pkg_work" && pwd)
	# modinfo and modprobe; rsync for the copies.
	"$pkg_root/scripts/deps.sh" kmod rsync
}

pkg_run() {
	echo "+ $*"
	"$@"
}

pkg_tree() {
	rm -rf "$1" && mkdir -p "$1"
	if git -C "$pkg_root" rev-parse --git-dir >/dev/null 2>&1; then
		git -C "$pkg_root" ls-files -z -co --exclude-standard |
			rsync -a --from0 --files-from=- --ignore-missing-args \
				"$pkg_root/" "$1/"
	else
		rsync -a --exclude=.git --exclude-from="$pkg_root/.gitignore" \
			"$pkg_root/" "$1/"
	fi
}

pkg_x86_kdir() {
	bash "$pkg_root/tests/kmod/build.sh" --deps-only "$pkg_work/deps" |
		sed -n 's/^build.sh: KDIR=//p'
}

# The board's test kernel: the VM profile with board=yes.
pkg_mips_kdir() {
	local board
	board=$(bash "$pkg_root/tests/vm/kernels/profile.sh" --find board | head -n 1)
	bash "$pkg_root/tests/vm/kernels/build-kernel.sh" "$board" | sed -n 's/^KDIR=//p'
}

# The release a module built against tree $1 carries (Debian's headers
# hold another one in include/config/kernel.release).
# shellcheck disable=SC2034  # kdir, rel and tree are for the caller
pkg_mips_setup() {
	pkg_setup "$1" "$2"
	kdir=$(pkg_mips_kdir)
	[ -n "$kdir" ] || pkg_fail "no MIPS kernel tree"
	rel=$(pkg_release "$kdir")
	tree=$pkg_work/src
	pkg_tree "$tree"
}

pkg_gpio_package() {
	local dir=$1
	shift
	mkdir -p "$dir"
	cp "$tree/gpio_drv/gpio_drv.c" "$tree/gpio_drv/gpio_drv.h" "$tree/gpio_drv/Kbuild" "$dir/"
	pkg_run make -C "$kdir" ARCH=mips CROSS_COMPILE=mips-linux-gnu- M="$dir" modules "$@"
}

pkg_release() {
	sed -n 's/^#define UTS_RELEASE "\(.*\)"$/\1/p' "$1/include/generated/utsrelease.h"
}

# The command line Kbuild saved for an object, from its .cmd file.
pkg_cmdline() {
	grep -m1 -E '^(saved)?cmd_' "$1"
}

pkg_check_settings() {
	pkg_cmdline "$1/led/.led_table.o.cmd" | grep -q 'LED_BOARD_HEADER=.*led/boards/default\.h' ||
		pkg_fail "LED_BOARD=default did not reach led/led_table.o"
	pkg_cmdline "$1/kernel/linux/.host_linux.o.cmd" | grep -q -- '-DLED_DRV_PROC_MODE=0660' ||
		pkg_fail "LED_DRV_PROC_MODE=0660 did not reach kernel/linux/host_linux.o"
	pkg_say "the compiler got LED_BOARD=default and LED_DRV_PROC_MODE=0660"
}

pkg_check_ko() {
	local ko=$1 kdir=$2 machine=$3 symvers=${4:-} got want sym crc
	[ -f "$ko" ] || pkg_fail "no $ko"
	got=$(modinfo -F version "$ko")
	[ "$got" = "$pkg_version" ] || pkg_fail "$ko: version '$got', VERSION says '$pkg_version'"
	got=$(modinfo -F vermagic "$ko" | awk '{ print $1 }')
	want=$(pkg_release "$kdir")
	[ "$got" = "$want" ] || pkg_fail "$ko: built for $got, the kernel tree is $want"
	got=$(readelf -h "$ko" | sed -n 's/^ *Machine: *//p')
	[ "$got" = "$machine" ] || pkg_fail "$ko: machine '$got', want '$machine'"
	pkg_say "$(basename "$ko"): version $pkg_version, kernel $want, $machine"
	[ -n "$symvers" ] || return 0
	[ "$(modinfo -F depends "$ko")" = gpio_drv ] ||
		pkg_fail "$ko: depends '$(modinfo -F depends "$ko")', want gpio_drv"
	for sym in $(core_fact LED_GPIO_DRV_SYMBOLS); do
		want=$(awk -v s="$sym" '$2 == s { print $1 }' "$symvers")
		crc=$(/sbin/modprobe --dump-modversions "$ko" | awk -v s="$sym" '$2 == s { print $1 }')
		[ -n "$want" ] && [ "$crc" = "$want" ] ||
			pkg_fail "$ko: $sym has version '$crc', $symvers has '$want'"
		pkg_say "  $sym $crc, as in $(basename "$(dirname "$symvers")")/$(basename "$symvers")"
	done
}
