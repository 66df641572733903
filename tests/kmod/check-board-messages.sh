#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
#
# A mistake in a board table stops the build with a message that names the
# slot and the rule it breaks, and only that one.  Each case derives a board
# from led/boards/default.h with one sed edit, compiles led/led_table.cpp
# on it as strict C++11 with the core's flags, and compares the static
# assertions the compiler reports with the expected ones.
#
# Usage: tests/kmod/check-board-messages.sh OUT_DIR
# Environment: CXX  the C++ compiler (default g++)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/kmod/core.sh
. "$here/core.sh"
out=$(mkdir -p "${1:?usage: check-board-messages.sh OUT_DIR}" && cd "$1" && pwd)
cxx=${CXX:-g++}
# shellcheck disable=SC2207
flags=(-std=c++11 -pedantic -Werror $(core_fact LED_CORE_CXXFLAGS) $(core_includes)
	-D__KERNEL__ -DMODULE -I "$out" -fsyntax-only)
mkdir -p "$out/led/boards"
fail=0

# case NAME SED EXPECTED...: the board default.h edited by SED must fail
# with exactly the EXPECTED messages (none: it must build).
case_board() {
	local name=$1 edit=$2 got want
	shift 2
	sed "$edit" "$root/led/boards/default.h" >"$out/led/boards/$name.h"
	if [ -n "$edit" ] && cmp -s "$root/led/boards/default.h" "$out/led/boards/$name.h"; then
		echo "FAIL $name: the edit '$edit' changed nothing in default.h"
		fail=1
		return
	fi
	"$cxx" "${flags[@]}" -DLED_BOARD_HEADER="\"led/boards/$name.h\"" \
		"$core/led/led_table.cpp" >"$out/$name.log" 2>&1 || true
	# g++ writes "static assertion failed: MSG", clang++ quotes MSG after
	# the failed requirement.
	got=$(grep -o 'static.assert.*failed.*' "$out/$name.log" |
		grep -o 'slot [0-9]*: [^"]*' | sort -u || true)
	want=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u)
	if [ "$got" != "$want" ]; then
		echo "FAIL $name: expected"
		printf '    %s\n' "${want:-(a clean build)}"
		echo "  got"
		printf '    %s\n' "${got:-(no slot message)}"
		sed 's/^/  | /' "$out/$name.log" | head -n 20
		fail=1
	elif [ -z "$want" ] && [ -s "$out/$name.log" ]; then
		echo "FAIL $name: the default board does not build cleanly"
		sed 's/^/  | /' "$out/$name.log" | head -n 20
		fail=1
	else
		echo "ok   $name: ${want:-builds}"
	fi
}

# Slot 3 is the default board's blinking LED, slot 4 a plain lamp; the
# first line of empty slots starts at slot 13, and slot 0 is the table's
# first line.
case_board good ''
case_board speed0 's/\.speed(1)/.speed(0)/' 'slot 3: blink speed 0'
case_board len65 's/\.pattern_len(2)/.pattern_len(65)/' \
	'slot 3: blink pattern length not 1 to 64'
case_board pos2 's/\.pattern_len(2)/.pattern_len(2).pattern_pos(2)/' \
	'slot 3: blink pattern position not below its length'
case_board blinking2 's/\.blinking(1)/.blinking(2)/' 'slot 3: blinking not 0 or 1'
case_board color0 's/\.color_low(LED_COLOR_DOWN)/.color_low(0)/' 'slot 3: blink colour 0 (low or high)'
case_board loadempty '0,/^\tled_slot() x, led_slot() x,/s//\tled_slot().init_on_load(1) x, led_slot() x,/' \
	'slot 13: applied at load without a drive operation'
case_board driveempty '0,/^\tled_slot() x, led_slot() x,/s//\tled_slot().set_color(set_led_single_color) x, led_slot() x,/' \
	'slot 13: a drive operation but no LED (led_color 0)'
case_board nameempty '0,/^\tled_slot() x, led_slot() x,/s//\tled_slot().function("x") x, led_slot() x,/' \
	'slot 13: a class name but no LED (led_color 0)'
case_board nofunction 's/led_board_lamp(10, "wlan")/led_board_lamp(10, nullptr)/' \
	'slot 4: an LED without a class function name'
case_board nocolorname 's/led_board_lamp(10, "wlan")/led_board_lamp(10, "wlan").color_name(nullptr)/' \
	'slot 4: an LED without a class colour name'
case_board trigger 's/led_board_lamp(10, "wlan")/led_board_lamp(10, "wlan").default_trigger("netdev")/' ''
case_board badtrigger 's/led_board_lamp(10, "wlan")/led_board_lamp(10, "wlan").default_trigger("heartbeet")/' \
	'slot 4: a default trigger that is not a known trigger name'
case_board triggerempty '0,/^\tled_slot() x, led_slot() x,/s//\tled_slot().default_trigger("timer") x, led_slot() x,/' \
	'slot 13: a class name but no LED (led_color 0)'
# A lamp in slot 0 breaks the edge rule and nothing else.
case_board edge '0,/^\tled_slot() x,/s//\tled_board_lamp(1, "edge") x,/' \
	'slot 0: must hold no LED and no drive operation'
exit $fail
