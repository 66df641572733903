#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The result check of the VM runs (ktap.awk) on a recorded serial log, so
# that it is shown to reject what it must without booting a VM.
# ktap-fixture.log is a passing run of the groups load and unload on
# Debian's kernel.  It must pass as recorded, and with each harmless change
# below; each planted fault must fail with the line given.
#
# usage: ktap-test.sh WORKDIR
set -uo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
log=$here/ktap-fixture.log
mkdir -p "$work" || exit 2
fail=0

# what is planted | sed expression | exit status | a line the check must print
while IFS='|' read -r what expr want_rc want; do
	[ -n "$what" ] || continue
	sed -E "$expr" "$log" >"$work/planted.log"
	if [ -n "$expr" ] && cmp -s "$log" "$work/planted.log"; then
		echo "FAIL: $what: the plant changed nothing"
		fail=1
		continue
	fi
	out=$(awk -f "$here/ktap.awk" "$work/planted.log")
	rc=$?
	if [ "$rc" -eq "$want_rc" ] && grep -qxF -- "$want" <<<"$out"; then
		echo "ok: $what: $want"
	else
		echo "FAIL: $what: exit $rc, want $want_rc and the line '$want' in:"
		echo "$out"
		fail=1
	fi
done <<'EOF'
as recorded||0|totals: pass=14 fail=0 skip=0
serial line ends|s/$/\r/|0|ok unload cycles
a kernel message between results|/^  ok 2 cycles$/i [    3.141592] gpio_drv: a message of the kernel's own|0|totals: pass=14 fail=0 skip=0
a case skipped|s/^(  ok 3 status-at-load)$/\1 # SKIP no such thing here/;s/pass:14 fail:0 skip:0/pass:13 fail:0 skip:1/|0|skip load status-at-load: no such thing here
a case failed|s/^  ok 3 status-at-load$/  not ok 3 status-at-load # g_load.c:80: slot 3: status 1, want 0/;s/^ok 2 load$/not ok 2 load/;s/pass:14 fail:0/pass:13 fail:1/|1|not ok load status-at-load: g_load.c:80: slot 3: status 1, want 0
a group not ok with no case failed|s/^ok 2 load$/not ok 2 load/|1|broken: load is not ok with no case failed
a group ok with a case failed|s/^  ok 3 status-at-load$/  not ok 3 status-at-load/;s/pass:14 fail:0/pass:13 fail:1/|1|broken: load is ok with 1 cases failed
a case's result missing|/^  ok 2 report-at-load$/d|1|broken: load status-at-load: result 3 where 2 was due (line 20)
a case never ended|/^  # 20 load\/unload cycles/,$d|1|broken: unload cycles never ended: the log stops in it (the VM hung, timed out or died)
a group's last result missing|/^  ok 6 kernel-log-clean$/d|1|broken: load planned 6 results and has 5
a plan one too long|s/^  1\.\.5$/  1..6/|1|broken: unload planned 6 results and has 5
a plan one too short|s/^  1\.\.5$/  1..4/|1|broken: unload planned 4 results and has 5
a result under another name|s/^  ok 1 control-file$/  ok 1 control-files/|1|broken: load control-file began and load control-files ended (line 17)
a group without its result line|/^ok 2 load$/d|1|broken: load has no result line of its own (line 28)
the run cut after a group|/^  # Subtest: final$/,$d|1|broken: the run planned 4 groups and has 3 results
a second run|$a KTAP version 1|1|broken: a second KTAP run begins at line 54
the Totals line disagreeing|s/pass:14/pass:15/|1|broken: the Totals line says pass:15 fail:0 skip:0; the results are pass:14 fail:0 skip:0
every case skipped|s/^(  ok [0-9]+ [a-z_-]+)$/\1 # SKIP/;s/pass:14 fail:0 skip:0/pass:0 fail:0 skip:14/|1|broken: no case passed
no Totals line|/^# Totals:/d|1|broken: no closing Totals line
no KTAP at all|/KTAP version 1/d|1|broken: no KTAP version line: the suite never began
EOF
exit $fail
