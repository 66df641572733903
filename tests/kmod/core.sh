# SPDX-License-Identifier: GPL-2.0-only
# Sourced by the checks in tests/kmod/: core_fact NAME prints a fact of
# the core from core.mk (its folders, flags, forbidden sections, gpio_drv's
# symbols).  Needs $root, the repository.
core_fact() {
	MAKEFLAGS= MAKELEVEL= make -s --no-print-directory -f "$root/core.mk" "print-$1"
}
