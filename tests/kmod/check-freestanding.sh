#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Fails when a core object carries C++ runtime sections that a kernel module
# cannot have: static constructors, unwind tables or exception tables.
set -eu
: "${OBJDUMP:=objdump}"
bad=0
for o in "$@"; do
	secs=$("$OBJDUMP" -h "$o" | awk '$2 ~ /^\./ {print $2}')
	for s in $secs; do
		case "$s" in
		.init_array*|.ctors*|.eh_frame*|.gcc_except_table*)
			echo "FAIL: $(basename "$o") has section $s"; bad=1 ;;
		esac
	done
done
[ "$bad" -eq 0 ] && echo "core objects: no .init_array, .ctors, .eh_frame or .gcc_except_table ($# objects)"
exit "$bad"
