# SPDX-License-Identifier: GPL-2.0-only
# shellcheck shell=sh
# Sourced by the checks in tests/kmod/, with $root set to the repository.
# Sets $core, the tree whose core is checked (CORE_SRC, default $root).
#   core_fact NAME  a fact of the core from core.mk (its folders, flags,
#                   forbidden sections, gpio_drv's symbols)
#   core_sources    the core's .cpp files, relative to $core
#   core_module_sources  those that led_drv.ko links (LED_DRV_CLASS)
#   core_includes   -I flags for the core's include folders in $core
core=$(cd "${CORE_SRC:-$root}" && pwd)

core_fact() {
	MAKEFLAGS='' MAKELEVEL='' make -s --no-print-directory -f "$root/core.mk" "print-$1"
}

core_sources() {
	(cd "$core" && for d in $(core_fact LED_CORE_SRC_DIRS); do ls "$d"/*.cpp; done)
}

# The core's .cpp files that led_drv.ko links: the class's half only with
# LED_DRV_CLASS=y.
core_module_sources() {
	if [ "${LED_DRV_CLASS:-}" = y ]; then
		core_sources
	else
		core_sources | grep -vxF "$(core_fact LED_CORE_CLASS_SRC)"
	fi
}

core_includes() {
	for d in $(core_fact LED_CORE_INCLUDE_DIRS); do printf ' -I%s' "$core/$d"; done
}
