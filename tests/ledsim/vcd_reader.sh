#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim's value change dump through a real VCD reader: GTKWave's vcd2fst
# converts it to FST and fst2vcd converts it back.  vcd2fst exits 0 even on
# a file that is no dump at all, so a dump counts as read only when the
# round trip lists every signal and the value changes expected.  Two broken
# files show first that the round trip does reject what it cannot read.
#
# usage: vcd_reader.sh LEDSIM WORKDIR
set -uo pipefail
ledsim=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work" || exit 2
fail=0

# Signals of the board: a wire per GPIO line, a reg per LED slot.
signals="gpio8 gpio9 gpio10 gpio13 gpio21 gpio22 gpio25 gpio28 gpio29 gpio32 gpio35
	led1 led2 led3 led4 led5 led6 led7 led8 led9 led10 led11 led12"

# The changes of gpio9 (LED 3's own blink) and gpio10 (the script's
# pattern on LED 4) in ticks of 10 ms, as "name time value" lines.
expected="gpio10 150 1
gpio10 200 0
gpio10 250 1
gpio10 300 0
gpio9 50 0
gpio9 100 1
gpio9 150 0
gpio9 200 1
gpio9 250 0
gpio9 300 1
gpio9 350 0
gpio9 400 1"

# Round trip of $1; prints why it is not read as expected, returns 1 then.
round_trip() {
	local vcd=$1 fst=${1%.vcd}.fst back=${1%.vcd}.back.vcd s
	rm -f "$fst" "$back"
	vcd2fst "$vcd" "$fst" >/dev/null 2>&1
	if ! fst2vcd "$fst" >"$back" 2>/dev/null; then
		echo "no FST came out of vcd2fst"
		return 1
	fi
	for s in $signals; do
		grep -Eq "^\\\$var .* $s \\\$end" "$back" || { echo "signal $s missing"; return 1; }
	done
	grep -A1 "^\\\$timescale" "$back" | grep -q '10ms' ||
		{ echo "timescale is not 10 ms"; return 1; }
	# id -> name from the declarations, then every change of the two lines.
	local got
	got=$(awk '
		$1 == "$var" { name[$4] = $5; next }
		/^#/ { t = substr($0, 2); next }
		/^[01x]/ { id = substr($0, 2); v = substr($0, 1, 1)
			   if ((name[id] == "gpio9" || name[id] == "gpio10") && t > 0)
				print name[id], t, v }
	' "$back" | sort -k1,1 -k2,2n)
	if [ "$got" != "$expected" ]; then
		echo "changes differ:"
		diff <(echo "$expected") <(echo "$got") | sed 's/^/    /'
		return 1
	fi
}

check() {
	local what=$1 want=$2 file=$3 why
	why=$(round_trip "$file")
	local rc=$?
	if { [ "$want" = read ] && [ $rc -eq 0 ]; } || { [ "$want" = rejected ] && [ $rc -ne 0 ]; }; then
		echo "ok: $what: $want${why:+ ($why)}"
	else
		echo "FAIL: $what: expected $want${why:+ ($why)}"
		fail=1
	fi
}

"$ledsim" --script "$here/known.led" --until 4s --vcd "$work/known.vcd" -q || {
	echo "FAIL: ledsim did not run the known script"
	exit 1
}

printf 'this is no value change dump\n' >"$work/garbage.vcd"
check "a file of text" rejected "$work/garbage.vcd"
# The dump cut off inside its declarations.
head -n 12 "$work/known.vcd" >"$work/truncated.vcd"
check "a dump cut off in its declarations" rejected "$work/truncated.vcd"
check "ledsim's dump of the known script" read "$work/known.vcd"
exit $fail
