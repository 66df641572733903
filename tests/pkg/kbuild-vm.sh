#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Loads the modules of the standard build (kbuild.sh x86_64, with the
# stand-in) in the VM on Debian's 6.1 kernel and runs the suite's load,
# commands and unload groups on them.
#
# Usage: tests/pkg/kbuild-vm.sh MODULES WORKDIR
#   MODULES  the folder with gpio_drv.ko and led_drv.ko (kbuild.sh's
#            WORKDIR/modules)
set -euo pipefail
# shellcheck source=tests/pkg/lib.sh
. "$(dirname "$0")/lib.sh"
modules=${1:?usage: kbuild-vm.sh MODULES WORKDIR}
pkg_setup kbuild-vm "${2:?usage: kbuild-vm.sh MODULES WORKDIR}"
for m in gpio_drv led_drv; do
	[ -f "$modules/$m.ko" ] || pkg_fail "no $modules/$m.ko (run kbuild.sh x86_64 first)"
done
pkg_say "$(modinfo -F filename "$modules/led_drv.ko"): version $(modinfo -F version "$modules/led_drv.ko")"
export VM_MODULES=$modules VM_WORK=$pkg_work/vm
pkg_run bash "$pkg_root/tests/vm/run.sh" --groups load,commands,unload
