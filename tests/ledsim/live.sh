#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# ledsim's live mode in a real terminal: tmux runs it in a detached pane,
# capture-pane reads the panel and send-keys types a command.
#   1. LED 1 is lit (green) from the first panel on.
#   2. LED 3 follows the board's blink at 100 Hz: dark from 50 ticks, then
#      red and dark by turns, 50 ticks (half a second) each; every panel
#      must show the state its own tick calls for, several turns must be
#      seen, and the panel's clock may not run ahead of real time.
#   3. Typing "set 2 green" lights lamp 2 and prints the result code;
#      "help set" prints that command's help.
#   4. "quit" ends it.
#   5. In a terminal of 50 columns the panel fits: ten lamps a row, the
#      rule as wide as the terminal, nothing wrapped.
# Waits are for a count of things seen, with generous deadlines: a slow
# machine only makes the test take longer.
#
# usage: live.sh LEDSIM
set -uo pipefail
ledsim=$1
sock=ledsim-live-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "last panel:"; tm capture-pane -p -t live 2>/dev/null | sed 's/^/  | /'; exit 1; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The panel: row 1 "... tick N ...", row 4 the lamps' cells, 5 columns each.
tick=-1
declare -a cell
read_panel() {
	local text
	text=$(tm capture-pane -p -t live 2>/dev/null) || return 1
	tick=$(sed -n '1s/.*tick \([0-9][0-9]*\).*/\1/p' <<<"$text")
	[ -n "$tick" ] || { tick=-1; return 1; }
	local row
	row=$(sed -n 4p <<<"$text")
	for k in $(seq 1 12); do
		cell[k]=${row:$((5 * (k - 1) + 1)):3}
	done
	panel=$text
}

# LED 3's state at tick t: never driven before 50, then off and red by turns.
led3_at() {
	local t=$1
	if [ "$t" -ge 100 ] && [ $(((t / 50) % 2)) -eq 0 ]; then echo "[R]"; else echo "[ ]"; fi
}

# start COLUMNS: ledsim live in a terminal that wide, and its first panel.
start() {
	tm new-session -d -s live -x "$1" -y 24 "exec '$ledsim' --hz 100" ||
		fail "tmux could not start"
	local deadline=$(($(now_ms) + 20000))
	until read_panel; do
		[ "$(now_ms)" -lt $deadline ] || fail "no $1-column panel within 20 s"
		sleep 0.05
	done
}

t0=$(now_ms)
start 100
[ "${cell[1]}" = "[G]" ] || fail "LED 1 not lit green at tick $tick: '${cell[1]}'"
echo "ok: LED 1 lit green in the first panel (tick $tick)"

# Sample until 400 ticks have gone by on the panel's clock.
declare -A lit_turns dark_turns
samples=0
deadline=$(($(now_ms) + 120000))
while :; do
	read_panel || fail "panel unreadable"
	t_wall=$(($(now_ms) - t0))
	[ "$tick" -le $((t_wall / 10 + 2)) ] ||
		fail "panel clock ahead of real time: tick $tick after $t_wall ms"
	want=$(led3_at "$tick")
	[ "${cell[3]}" = "$want" ] || fail "LED 3 at tick $tick shows '${cell[3]}', want '$want'"
	if [ "$tick" -ge 50 ]; then
		if [ "$want" = "[R]" ]; then lit_turns[$((tick / 50))]=1; else dark_turns[$((tick / 50))]=1; fi
	fi
	samples=$((samples + 1))
	[ "$tick" -ge 400 ] && break
	[ "$(now_ms)" -lt $deadline ] || fail "the panel's clock did not reach tick 400 in 120 s"
	sleep 0.07
done
if [ ${#lit_turns[@]} -lt 2 ] || [ ${#dark_turns[@]} -lt 2 ]; then
	fail "LED 3 seen lit in ${#lit_turns[@]} and dark in ${#dark_turns[@]} half-seconds; want 2 each"
fi
echo "ok: LED 3 as its blink calls for in $samples panels, lit in ${#lit_turns[@]} and dark in ${#dark_turns[@]} half-second turns"

tm send-keys -t live "set 2 green" Enter
deadline=$(($(now_ms) + 20000))
while :; do
	read_panel || fail "panel unreadable"
	[ "${cell[2]}" = "[G]" ] && grep -q 'set 2 green -> 0 LED_OK' <<<"$panel" && break
	[ "$(now_ms)" -lt $deadline ] || fail "lamp 2 not lit 20 s after typing 'set 2 green'"
	sleep 0.05
done
echo "ok: typed 'set 2 green' lit lamp 2 (tick $tick) and printed its result"

tm send-keys -t live "help set" Enter
deadline=$(($(now_ms) + 20000))
until tm capture-pane -p -t live | grep -q '^Usage: ledsim set IDX COLOR$'; do
	[ "$(now_ms)" -lt $deadline ] || fail "no help 20 s after typing 'help set'"
	sleep 0.05
done
echo "ok: typed 'help set' printed its usage"

tm send-keys -t live "quit" Enter
deadline=$(($(now_ms) + 10000))
while tm has-session -t live 2>/dev/null; do
	[ "$(now_ms)" -lt $deadline ] || fail "'quit' did not end ledsim"
	sleep 0.05
done
echo "ok: quit ended it"

start 50
# capture-pane drops the blanks that end a row.
numbers() { printf ' %3u ' "$@" | sed 's/ *$//'; }
rows=()
mapfile -t rows <<<"$panel"
[ "${rows[2]}" = "$(numbers $(seq 1 10))" ] && [ "${cell[1]}" = "[G]" ] &&
	[ "${rows[4]}" = "$(numbers 11 12)" ] && [ "${rows[7]}" = "$(printf -- '-%.0s' $(seq 1 50))" ] ||
	fail "the 50-column panel does not fit: rows 3, 5 and 8 are '${rows[2]}', '${rows[4]}', '${rows[7]}'"
echo "ok: in 50 columns the panel holds ten lamps a row and a 50-column rule"
tm send-keys -t live "quit" Enter
