#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The demo as its user meets it.
#   tests/vm/demo-test.sh help WORKDIR
#       scripts/demo.sh --help prints its usage and exits 0, and a wrong
#       argument exits 2, both before anything is installed: apt-get,
#       sudo and dpkg-query on PATH are stand-ins that record any call.
#   tests/vm/demo-test.sh vm WORKDIR
#       the demo in its VM: every command it shows is the real ledctl's
#       (the refusals carry ledctl's own messages), and what reaches the
#       terminal holds no escape sequence.
set -uo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:?usage: demo-test.sh help|vm WORKDIR}
work=$(mkdir -p "${2:?usage: demo-test.sh help|vm WORKDIR}" && cd "$2" && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

case $mode in
help)
	rm -rf "${work:?}/bin" && mkdir -p "$work/bin" && : >"$work/calls"
	for t in apt-get sudo dpkg-query; do
		printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$t" "$work/calls" >"$work/bin/$t"
		chmod +x "$work/bin/$t"
	done
	PATH=$work/bin:$PATH bash "$top/scripts/demo.sh" --help >"$work/help.out" 2>&1
	rc=$?
	[ $rc -eq 0 ] || bad "scripts/demo.sh --help exited $rc"
	grep -q '^usage: scripts/demo.sh \[--shell | --help\]$' "$work/help.out" ||
		bad "no usage line in: $(head -n 3 "$work/help.out")"
	PATH=$work/bin:$PATH bash "$top/scripts/demo.sh" --shel >"$work/wrong.out" 2>&1
	rc=$?
	[ $rc -eq 2 ] || bad "scripts/demo.sh --shel exited $rc"
	grep -q "unknown argument '--shel'" "$work/wrong.out" ||
		bad "a wrong argument is not named: $(head -n 2 "$work/wrong.out")"
	[ ! -s "$work/calls" ] || bad "package tools ran: $(head -n 3 "$work/calls")"
	;;
vm)
	VM_WORK=$work/vm bash "$top/scripts/demo.sh" >"$work/demo.out" 2>&1
	rc=$?
	[ $rc -eq 0 ] || bad "the demo exited $rc: $(tail -n 5 "$work/demo.out")"
	grep -q '^==== end of demo' "$work/demo.out" || bad "the demo did not run to its end"
	if grep -q $'\x1b' "$work/demo.out"; then
		bad "escape sequences reached the terminal: $(grep -a -m 2 $'\x1b' "$work/demo.out" | cat -v)"
	fi
	# Each command shown is followed by what ledctl printed; a refusal by
	# the message that names its result code, never a made-up summary.
	n=$(grep -c '^board# ledctl ' "$work/demo.out")
	[ "$n" -ge 15 ] || bad "only $n ledctl commands shown"
	refused=$(grep -c '^ledctl: .*\[LED_ERR_[A-Z_]* [0-9]*\]$' "$work/demo.out")
	[ "$refused" -eq 4 ] || bad "$refused refusals with ledctl's own message, want 4"
	grep -q -- '-> \(result\|failed\)' "$work/demo.out" &&
		bad "results not printed by ledctl: $(grep -m 2 -- '-> ' "$work/demo.out")"
	grep -q "gpio_drv, the board's GPIO driver" "$work/demo.out" ||
		bad "gpio_drv's lines are not explained"
	;;
*) echo "usage: demo-test.sh help|vm WORKDIR" >&2; exit 2 ;;
esac
[ $fail -eq 0 ] && echo "demo-test $mode: ok"
exit $fail
