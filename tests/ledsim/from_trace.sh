#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim --from-trace on the led_drv events of two recorded VM runs (the
# agreement's fixtures: Debian's kernel at 250 Hz, the MIPS test kernel at
# 100 Hz).  From tracefs's text, and from the same events in trace-cmd
# report's layout (no flags column, the event name padded), the drives it
# draws must be gpio_drv's drives of the run from the first event on; the
# tick rate comes from the events' timestamps; the diagram is well-formed
# SVG with a row of segments per lamp, and the dump reads back through
# GTKWave's vcd2fst and fst2vcd with every GPIO wire.  The commands are
# labelled as ledctl's (colour words, the force's mode), and the dump says
# which tick is time 0.  A trace that lost events is refused with its line,
# and drawn with the gap marked under --lost-events.  A file without
# events, an event without its fields, no output asked for and options
# that mean nothing for a trace are refused.
#
# usage: from_trace.sh LEDSIM WORKDIR
set -uo pipefail
ledsim=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)/agree
mkdir -p "$work" || exit 2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# refused WHAT MESSAGE ARGS...: ledsim ARGS exits 2 with MESSAGE (a grep
# pattern) on stderr.
refused() {
	local what=$1 want=$2 rc
	shift 2
	"$ledsim" "$@" 2>"$work/err"
	rc=$?
	if [ $rc -eq 2 ] && grep -q -- "$want" "$work/err"; then
		echo "ok: $what: refused: $(cat "$work/err")"
	else
		bad "$what: exit $rc, want 2 and '$want': $(cat "$work/err")"
	fi
}

for run in x86_64-events mips-events; do
	log=$here/$run.log
	load=$(awk '/^VMTEST-AGREE hz/ { print $5 }' "$log")
	hz=$(awk '/^VMTEST-AGREE hz/ { print $3 }' "$log")
	sed -n 's/^VMTEST-AGREE event //p' "$log" >"$work/$run.trace"
	sed -E 's/^ *([^ ]+) +(\[[0-9]+\]) +[^ ]+ +([0-9.]+:) (led_[a-z]+:)/\1 \2 \3 \4          /' \
		"$work/$run.trace" >"$work/$run.report"
	for form in trace report; do
		in=$work/$run.$form out=$work/$run-$form
		if ! "$ledsim" --from-trace "$in" --load-tick "$load" --trace "$out.drives" \
			--svg "$out.svg" --vcd "$out.vcd" 2>"$out.err"; then
			bad "$run, $form: ledsim failed: $(cat "$out.err")"
			continue
		fi
		first=$(head -n 1 "$out.drives" | cut -d' ' -f1)
		awk -v from="$first" '/^VMTEST-AGREE drive/ && $3 >= from { print $3, $4, $5 }' \
			"$log" >"$out.want"
		if [ ! -s "$out.drives" ] || ! cmp -s "$out.drives" "$out.want"; then
			bad "$run, $form: drives differ from gpio_drv's (< ledsim, > VM):"
			diff "$out.drives" "$out.want" | head -n 10
		fi
		grep -q "one tick is $((1000 / hz)) ms" "$out.vcd" ||
			bad "$run, $form: the dump is not at $hz Hz: $(grep -m1 'one tick' "$out.vcd")"
		xmllint --noout "$out.svg" || bad "$run, $form: the SVG is not well-formed"
		rows=$(grep -o 'data-slot="[0-9]*"' "$out.svg" | sort -u | wc -l)
		[ "$rows" -eq 12 ] || bad "$run, $form: segments of $rows lamps in the SVG, want 12"
		vcd2fst "$out.vcd" "$out.fst" >/dev/null 2>&1
		wires=$(fst2vcd "$out.fst" 2>/dev/null | grep -c '\$var wire 1 .* gpio[0-9]* ')
		[ "$wires" -eq 11 ] || bad "$run, $form: $wires GPIO wires read back, want 11"
		[ $fail -eq 0 ] && echo "ok: $run, $form: $(wc -l <"$out.drives") drives as gpio_drv's, at $hz Hz"
	done
done

# The x86_64 run's commands as ledctl would give them, and its origin.
legend=$(grep -o '</tspan> at [0-9]* ms: [^<(]*' "$work/x86_64-events-trace.svg" | sed 's/.*ms: //; s/ $//' | paste -sd '|')
[ "$legend" = "set 3 off|set 2 green|pattern 4|blink 5|set 19 red|force dark|force resume|pattern 6|set 2 off" ] &&
	echo "ok: the commands read: $legend" || bad "the commands read: $legend"
grep -q 'time 0 is tick [0-9]* of the board.s tick counter (--load-tick)' "$work/x86_64-events-trace.vcd" &&
	echo "ok: the dump's time 0 is the --load-tick" ||
	bad "the dump's time 0: $(grep -m1 -o 'time 0 is[^$]*' "$work/x86_64-events-trace.vcd")"

# Lost events: refused, naming the line, unless --lost-events, which
# marks the gap at the event after it in the diagram and the dump.
in=$work/x86_64-events.trace
sed '30a\CPU:1 [LOST 12 EVENTS]' "$in" >"$work/lost.trace"
next_tick=$(sed -n '31s/.* tick=\([0-9]*\).*/\1/p' "$in")
first_tick=$(sed -n '1s/.* tick=\([0-9]*\).*/\1/p' "$in")
refused "lost events" 'line 31: the trace lost events (CPU:1 \[LOST 12 EVENTS\])' \
	--from-trace "$work/lost.trace" --svg "$work/lost.svg"
# trace-cmd report's forms of it.
for mark in 'CPU:0 [7 EVENTS DROPPED]' 'CPU:0 [EVENTS DROPPED]'; do
	sed "12a\\$mark" "$work/x86_64-events.report" >"$work/dropped.report"
	refused "trace-cmd's '$mark'" "line 13: the trace lost events ($(sed 's/[][]/\\&/g' <<<"$mark"))" \
		--from-trace "$work/dropped.report" --svg "$work/lost.svg"
done
if "$ledsim" --from-trace "$work/lost.trace" --lost-events --svg "$work/lost.svg" \
	--vcd "$work/lost.vcd" 2>"$work/err"; then
	gap=$(grep -o 'class="gap" data-tick="[0-9]*"' "$work/lost.svg" | grep -o '[0-9]*')
	[ "$gap" = $((next_tick - first_tick)) ] && xmllint --noout "$work/lost.svg" &&
		grep -q '\$comment events lost before time [0-9]* (CPU:1 \[LOST 12 EVENTS\])' "$work/lost.vcd" &&
		echo "ok: --lost-events: the gap marked at tick $gap" ||
		bad "--lost-events: gap at '$gap', want $((next_tick - first_tick)); dump: $(grep -c 'events lost' "$work/lost.vcd")"
else
	bad "--lost-events: $(cat "$work/err")"
fi

# Options that do nothing for a trace are refused, as is no output at all.
refused "no output" "--from-trace needs --vcd, --svg or --trace" --from-trace "$in"
for opt in "--report-at 1s" "--until 2s"; do
	# shellcheck disable=SC2086
	refused "$opt" "--from-trace draws a trace: it takes" --from-trace "$in" --svg "$work/x.svg" $opt
done

printf '# tracer: nop\n  bash-1 [000] ..... 1.0: sched_switch: prev=a\n' >"$work/none.trace"
printf '  bash-1 [000] ..... 1.0: led_step: led=2 color=0x2 driven\n' >"$work/broken.trace"
for t in none:"no led_drv events" broken:"line 1: a led_drv event without its fields"; do
	refused "${t%%:*}" "${t#*:}" --from-trace "$work/${t%%:*}.trace" --svg "$work/x.svg"
done
exit $fail
