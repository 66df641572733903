#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Fails when a core object carries a section that only C++ run-time support
# fills (core.mk's list: static constructors and destructors, unwind and
# exception tables), which a kernel module cannot have.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$root/tests/kmod/core.sh"
: "${OBJDUMP:=objdump}"
forbidden=$(core_fact LED_CORE_FORBIDDEN_SECTIONS)
bad=0
for o in "$@"; do
	for s in $("$OBJDUMP" -h "$o" | awk '$2 ~ /^\./ {print $2}'); do
		for f in $forbidden; do
			case "$s" in
			"$f"|"$f".*)
				echo "FAIL: $(basename "$o") has section $s"; bad=1 ;;
			esac
		done
	done
done
[ "$bad" -eq 0 ] && echo "core objects: none of $forbidden ($# objects)"
exit "$bad"
