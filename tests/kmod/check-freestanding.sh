#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Fails when a core object carries a section that only C++ run-time support
# fills (core.mk's list: static constructors and destructors, unwind and
# exception tables), which a kernel module cannot have.  An object that
# objdump cannot read, or no object at all, fails too: a check that read
# nothing has proved nothing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$root/tests/kmod/core.sh"
: "${OBJDUMP:=objdump}"
forbidden=$(core_fact LED_CORE_FORBIDDEN_SECTIONS)
[ -n "$forbidden" ] || { echo "FAIL: core.mk lists no forbidden sections"; exit 1; }
[ $# -gt 0 ] || { echo "FAIL: no objects to check"; exit 1; }
bad=0
for o in "$@"; do
	if ! headers=$("$OBJDUMP" -h "$o"); then
		echo "FAIL: $OBJDUMP -h $o failed"
		bad=1
		continue
	fi
	sections=$(printf '%s\n' "$headers" | awk '$2 ~ /^\./ {print $2}')
	if ! printf '%s\n' "$sections" | grep -q '^\.text'; then
		echo "FAIL: $(basename "$o"): objdump listed no .text section"
		bad=1
		continue
	fi
	for s in $sections; do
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
