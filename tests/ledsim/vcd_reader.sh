#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim's value change dump through two real VCD readers.  GTKWave's
# vcd2fst converts it to FST and fst2vcd converts it back; vcd2fst exits 0
# even on a file that is no dump at all, so a dump counts as read only when
# the round trip lists every signal and the value changes expected.
# Debian's sigrok-cli (PulseView's reader) turns it into CSV, one row a
# tick, which must hold every signal and run to the dump's end: that
# reader stops silently at a comment among the changes or at a vector
# value.  Broken files show first that each check rejects what it cannot
# read.
#
# usage: vcd_reader.sh LEDSIM WORKDIR
set -uo pipefail
ledsim=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work" || exit 2
fail=0

deps=$here/../../scripts/deps.sh
bash "$deps" sigrok-cli >/dev/null || { echo "FAIL: cannot install sigrok-cli"; exit 1; }

# Signals of the board: a wire per GPIO line, 32 wires per LED slot.
signals="gpio8 gpio9 gpio10 gpio13 gpio21 gpio22 gpio25 gpio28 gpio29 gpio32 gpio35"
leds="1 2 3 4 5 6 7 8 9 10 11 12"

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
	for s in $leds; do
		[ "$(grep -Ec "^\\\$var wire 1 .* led$s \\[[0-9]+\\] \\\$end" "$back")" = 32 ] ||
			{ echo "led$s is not 32 wires"; return 1; }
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

# The same changes through sigrok-cli, where an unknown value reads as 0
# (gpio9's first change, to 0 at tick 50, does not show) and the rows end
# before the dump's last time (400, its end).  LED 3's red bit follows
# gpio9 and LED 4's green bit gpio10.
sigrok_expected=$(sed -e '/^gpio9 50 /d' -e '/ 400 /d' \
	-e 'p' -e 's/^gpio9 /led3[2] /' -e 's/^gpio10 /led4[1] /' <<<"$expected" |
	sort -k1,1 -k2,2n)

sigrok_read() {
	local vcd=$1 csv=${1%.vcd}.csv got
	if ! sigrok-cli -I vcd -i "$vcd" -O csv >"$csv" 2>/dev/null; then
		echo "sigrok-cli failed"
		return 1
	fi
	got=$(awk -F, '
		/^; Channels/ { sub(/^; Channels \([0-9\/]+\): /, ""); n = split($0, name, ", ")
				for (i = 1; i <= n; i++) col[name[i]] = i; next }
		/^;|^META|^logic/ { next }
		{ for (s in want) { v = $col[s]; if (t > 0 && v != last[s]) print s, t, v; last[s] = v }
		  t++ }
		BEGIN { want["gpio9"]; want["gpio10"]; want["led3[2]"]; want["led4[1]"] }
		END { print "channels", n; print "ticks", t }
	' "$csv" | sort -k1,1 -k2,2n)
	local channels ticks
	channels=$(echo "$got" | awk '$1 == "channels" { print $2 }')
	ticks=$(echo "$got" | awk '$1 == "ticks" { print $2 }')
	got=$(echo "$got" | grep -v '^channels \|^ticks ')
	# 11 lines and 12 slots of 32 bits; a row for every tick up to 400.
	[ "$channels" = 395 ] || { echo "$channels channels, want 395"; return 1; }
	[ "${ticks:-0}" -ge 400 ] || { echo "read up to tick ${ticks:-0} of 400"; return 1; }
	if [ "$got" != "$sigrok_expected" ]; then
		echo "changes differ:"
		diff <(echo "$sigrok_expected") <(echo "$got") | sed 's/^/    /'
		return 1
	fi
}

check() {
	local what=$1 want=$2 file=$3 reader=${4:-round_trip} why
	why=$($reader "$file")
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

check "sigrok-cli: a file of text" rejected "$work/garbage.vcd" sigrok_read
# A comment among the changes and a vector value, each where the dump's
# changes begin.
awk '{ print } /^\$end$/ && !done { print "#1\n$comment a note $end"; done = 1 }' \
	"$work/known.vcd" >"$work/comment.vcd"
check "sigrok-cli: a comment among the changes" rejected "$work/comment.vcd" sigrok_read
awk '/^\$enddefinitions/ { print "$scope module v $end\n$var reg 4 ~~ v $end\n$upscope $end" }
     { print } /^\$end$/ && !done { print "#1\nb0101 ~~"; done = 1 }' "$work/known.vcd" >"$work/vector.vcd"
check "sigrok-cli: a vector value" rejected "$work/vector.vcd" sigrok_read
check "sigrok-cli: ledsim's dump of the known script" read "$work/known.vcd" sigrok_read
exit $fail
