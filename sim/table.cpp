// SPDX-License-Identifier: GPL-2.0-only
// The board table's invariants, checked at run time for the tests and the
// fuzzer; the module proves them at build time (led/led_board.h) and
// carries no code for them.

#include "sim/sim.h"
#include "led/led_table.h"

extern "C" int led_table_check(const struct led_entry *table)
{
	if (table[0].led_color || table[0].set_color ||
	    table[LED_SLOTS - 1].led_color || table[LED_SLOTS - 1].set_color)
		return 6;
	for (uint32_t i = 0; i < LED_SLOTS; i++) {
		const struct led_entry *e = &table[i];

		if (e->led_color == 0 && e->set_color)
			return 1;
		if (e->init_on_load && !e->set_color)
			return 2;
		if (e->blinking == 1 && e->speed == 0)
			return 3;
		if (e->blinking > 1)
			return 4;
		if (e->blinking && (e->color_low == 0 || e->color_high == 0))
			return 5;
	}
	return 0;
}
