#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim_agree on recorded VM runs, so that the comparison is shown to
# reject what it must without booting a VM.  agree/x86_64-busy.log is a run
# on Debian's kernel under a starved host (passes late, a force's drives
# spread over three ticks) with the blink timer's passes traced;
# agree/mips.log a run on the MIPS test kernel when it had no event
# tracing, so that ledsim models its passes and the commands are placed
# by search.  agree/x86_64-events.log and agree/mips-events.log are runs
# with the module's own led_drv events: commands at their led_cmd events,
# steps held to the led_step events, the events' drawing to gpio_drv's
# trace.  agree/x86_64-first-pass-early.log is a run whose first pass came
# at the earliest tick the timer wheel allows for the load's arming (its
# clock one tick ahead of the counter), where x86_64-events.log's came at
# the latest.  All must agree as recorded, and each planted fault below
# must be reported.
#
# usage: agree_fixture.sh LEDSIM_AGREE WORKDIR
set -uo pipefail
agree=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)/agree
mkdir -p "$work" || exit 2
fail=0

for log in x86_64-busy mips x86_64-events mips-events x86_64-first-pass-early; do
	if out=$("$agree" "$here/$log.log"); then
		echo "ok: $log as recorded: $out"
	else
		echo "FAIL: $log as recorded: $out"
		fail=1
	fi
done

# fixture | what is planted | sed expression | what the report must say
while IFS='|' read -r log what expr want; do
	[ -n "$log" ] || continue
	sed -E "$expr" "$here/$log.log" >"$work/planted.log"
	if cmp -s "$here/$log.log" "$work/planted.log"; then
		echo "FAIL: $log, $what: the plant changed nothing"
		fail=1
		continue
	fi
	out=$("$agree" "$work/planted.log")
	rc=$?
	if [ $rc -eq 1 ] && grep -q -- "$want" <<<"$out"; then
		echo "ok: $log, $what: $(sed -n 2p <<<"$out" | sed 's/^ *//')"
	else
		echo "FAIL: $log, $what: exit $rc, want 1 and '$want' in:"
		echo "$out"
		fail=1
	fi
done <<'EOF'
x86_64-busy|a pass a tick before ledsim's timer|s/^(VMTEST-AGREE pass) 510$/\1 509/|timer pass at tick 509, ledsim's timer due at tick 510
x86_64-busy|a pass later than the slack|s/^(VMTEST-AGREE pass) 705$/\1 790/|timer pass at tick 790, ledsim's timer due at tick 705
x86_64-busy|the last pass missing|/^VMTEST-AGREE pass 705$/d|the VM made no pass from then
x86_64-busy|a blink step's pass missing|/^VMTEST-AGREE pass 484$/d|line 10 drive
x86_64-busy|a step's level flipped|s/^(VMTEST-AGREE drive 536 10) 1$/\1 0/|line 10 drive 7: VM level 0 at tick 536, ledsim level 1
x86_64-busy|a step two ticks early|s/^(VMTEST-AGREE drive) 562 (10 1)$/\1 560 \2/|line 10 drive 8: VM level 1 at tick 560, ledsim level 1 at tick 562
x86_64-busy|a refused command accepted|s/^(VMTEST-AGREE cmd 323 334) 1 /\1 0 /|'set 19 red': ledctl exit 0 in the VM, 1 in ledsim
mips|a step's level flipped|s/^(VMTEST-AGREE drive 197 10) 1$/\1 0/|line 10 drive
mips|a step a tick early|s/^(VMTEST-AGREE drive) 184 (13 0)$/\1 183 \2/|line 13 drive
x86_64-events|a step's event a tick late|s/(led_step: led=6 tick=)4294893593 /\14294893594 /|line 29 step drive 2: level 0 at tick 404 by the led_step events
x86_64-events|a driven step's event shown suppressed|s/(led=4 tick=4294893590 color=0x2) driven/\1 suppressed/|line 10 step drive 1:
x86_64-events|a command's event missing|/cmd=blink led=5 /d|no led_cmd event for 'blink 5 off green 2 6 0 green'
x86_64-events|a SET's colour wrong in its event|s/(cmd=set led=2 color=)0x2/\10x1/|LED 2: .* from gpio_drv's trace
mips-events|a command's event five ticks late|s/(cmd=pattern led=6 color=0x0 result=0 tick=)4294937579/\14294937584/|by its event, outside its ledctl run
x86_64-first-pass-early|the first pass a tick before the wheel allows|s/^(VMTEST-AGREE pass) 64(\r?)$/\1 63\2/|timer pass at tick 63, ledsim's timer due at ticks 64 to 67
mips-events|a step's event without its tick|s/(led_step: led=4) tick=/\1 at=/|the led_drv events do not parse
EOF
exit $fail
