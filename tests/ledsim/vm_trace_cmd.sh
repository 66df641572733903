#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim --from-trace on a real `trace-cmd report`: the suite's case
# "trace trace-cmd" records the module's events with Debian's trace-cmd in
# the VM and prints its report and gpio_drv's drives in the serial log
# (VMTEST-TRACECMD lines).  ledsim must draw from the report the drives
# gpio_drv made, line by line in order, each at its event's tick or up to
# the VM's slack before the drive; the diagram must be well-formed with
# the commands labelled as ledctl's.
#
# usage: vm_trace_cmd.sh SERIAL_LOG LEDSIM WORKDIR
# (agree/x86_64-trace-cmd.log holds those lines and the group's KTAP
# results of one run, for a check without a VM: ctest's
# ledsim.trace_cmd_fixture.)
# Exit status 0 when they agree, 1 when not, 77 when the case was skipped
# (no trace-cmd in that VM).
set -uo pipefail
log=$1 ledsim=$2 work=$3
mkdir -p "$work" || exit 2
[ -f "$log" ] || { echo "vm_trace_cmd: no serial log $log"; exit 1; }
tr -d '\r' <"$log" >"$work/serial.log"
# The case's result, from the suite's KTAP (tests/vm/ktap.awk).
results=$(awk -f "$(dirname "$0")/../vm/ktap.awk" "$work/serial.log")
if skip=$(grep '^skip trace trace-cmd: ' <<<"$results"); then
	echo "vm_trace_cmd: $skip"
	exit 77
fi
grep -q '^ok trace trace-cmd$' <<<"$results" ||
	{ echo "vm_trace_cmd: the case did not pass in the VM"; exit 1; }
sed -n 's/^VMTEST-TRACECMD report //p' "$work/serial.log" >"$work/report.txt"
sed -n 's/^VMTEST-TRACECMD drive //p' "$work/serial.log" >"$work/want"
slack=$(sed -n 's/^VMTEST-TRACECMD slack //p' "$work/serial.log")
[ -s "$work/report.txt" ] && [ -s "$work/want" ] && [ -n "$slack" ] ||
	{ echo "vm_trace_cmd: no report, drives or slack in the log"; exit 1; }

# The drawing counts ticks from the first event; gpio_drv's drives are
# counted from there too, in 32 bits as the kernel's counter wraps.
origin=$(grep -m1 -o ' tick=[0-9]*' "$work/report.txt" | cut -d= -f2)
awk -v o="$origin" '{ $1 = ($1 - o + 4294967296) % 4294967296; print }' "$work/want" \
	>"$work/want.rel"
"$ledsim" --from-trace "$work/report.txt" --trace "$work/got" \
	--svg "$work/report.svg" --vcd "$work/report.vcd" || exit 1
fail=0
# Each line's drives in order: the same levels, each no earlier than its
# event and at most the slack later.
if ! awk -v slack="$slack" '
	NR == FNR { n[$2]++; want[$2, n[$2]] = $1 " " $3; next }
	{ m[$2]++; got[$2, m[$2]] = $1 " " $3 }
	END {
		bad = 0
		for (l in n) if (n[l] != m[l]) { print "line " l ": " m[l] " drives drawn, gpio_drv made " n[l]; bad = 1 }
		for (l in m) if (!(l in n)) { print "line " l ": drawn, never driven"; bad = 1 }
		for (k in want) {
			split(want[k], w, " "); split(got[k], g, " ")
			late = w[1] - g[1]
			if (w[2] != g[2] || late < 0 || late > slack) {
				split(k, kl, SUBSEP)
				print "line " kl[1] " drive " kl[2] ": gpio_drv " want[k] ", drawn " got[k]
				bad = 1
			}
		}
		exit bad
	}' "$work/want.rel" "$work/got"; then
	echo "FAIL: the drives drawn from trace-cmd report are not gpio_drv's"
	fail=1
else
	echo "ok: $(wc -l <"$work/got") drives drawn from trace-cmd report, as gpio_drv made them"
fi
xmllint --noout "$work/report.svg" || { echo "FAIL: the SVG is not well-formed"; fail=1; }
legend=$(grep -o '</tspan> at [0-9]* ms: [^<(]*' "$work/report.svg" | sed 's/.*ms: //; s/ $//' | paste -sd '|')
if [ "$legend" = "set 2 green|pattern 4|blink 5|set 19 red|force dark|force resume|pattern 6|set 2 off" ]; then
	echo "ok: the commands read: $legend"
else
	echo "FAIL: the commands read: $legend"
	fail=1
fi
exit $fail
