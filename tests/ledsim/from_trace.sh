#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim --from-trace on the led_drv events of two recorded VM runs (the
# agreement's fixtures: Debian's kernel at 250 Hz, the MIPS test kernel at
# 100 Hz).  From tracefs's text, and from the same events in trace-cmd
# report's layout (no flags column, the event name padded), the drives it
# draws must be gpio_drv's drives of the run from the first event on; the
# tick rate comes from the events' timestamps; the diagram is well-formed
# SVG with a row of segments per lamp, and the dump reads back through
# GTKWave's vcd2fst and fst2vcd with every GPIO wire.  A file without
# events and an event without its fields are refused.
#
# usage: from_trace.sh LEDSIM WORKDIR
set -uo pipefail
ledsim=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)/agree
mkdir -p "$work" || exit 2
fail=0
bad() { echo "FAIL: $*"; fail=1; }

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

printf '# tracer: nop\n  bash-1 [000] ..... 1.0: sched_switch: prev=a\n' >"$work/none.trace"
printf '  bash-1 [000] ..... 1.0: led_step: led=2 color=0x2 driven\n' >"$work/broken.trace"
for t in none:"no led_drv events" broken:"line 1: a led_drv event without its fields"; do
	"$ledsim" --from-trace "$work/${t%%:*}.trace" --svg "$work/x.svg" 2>"$work/err"
	rc=$?
	if [ $rc -eq 2 ] && grep -q "${t#*:}" "$work/err"; then
		echo "ok: ${t%%:*}: refused: $(cat "$work/err")"
	else
		bad "${t%%:*}: exit $rc, want 2 and '${t#*:}': $(cat "$work/err")"
	fi
done
exit $fail
