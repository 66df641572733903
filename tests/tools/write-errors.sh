#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Output that cannot be written fails the program, as with the core
# utilities: ledctl and ledsim into /dev/full exit 3 and say why.
#
# usage: write-errors.sh LEDCTL LEDSIM SCRIPT
ledctl=$1 ledsim=$2 script=$3
fail=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT

expect() {
	want_msg=$1
	shift
	"$@" >/dev/full 2>"$err"
	rc=$?
	if [ $rc -eq 3 ] && [ "$(cat "$err")" = "$want_msg" ]; then
		echo "ok: $* >/dev/full: exit 3"
	else
		echo "FAIL: $* >/dev/full: exit $rc, said '$(cat "$err")', want exit 3 and '$want_msg'"
		fail=1
	fi
}

full="standard output: No space left on device"
expect "ledctl: $full" "$ledctl" --help
expect "ledctl: $full" "$ledctl" set --help
expect "ledctl: $full" "$ledctl" --version
expect "ledsim: $full" "$ledsim" --help
expect "ledsim: $full" "$ledsim" -q --script "$script" --report-at 1s
expect "ledsim: $full" "$ledsim" --script "$script"
exit $fail
