// SPDX-License-Identifier: GPL-2.0-only
// The board's LEDs and the step rule, from the module's own sources: the
// suite links the core's table (led/led_table.cpp) and step interval
// (led/led_step.cpp) and reads them here, so it holds no copy of the
// board's lines and colours or of the rule.

#include "led/led_ops.h"
#include "led/led_step.h"

extern "C" {

// The tick rate the step interval divides: the kernel's, as the suite
// found it (cfg.hz).
int vm_hz;

uint32_t host_hz(void)
{
	return static_cast<uint32_t>(vm_hz);
}

// The table names the slots' drive operation; the suite has no GPIO
// driver to drive through and never calls it.
int32_t set_led_single_color(uint32_t index, uint32_t color)
{
	(void)index;
	(void)color;
	__builtin_trap();
}

int board_line_of(unsigned int slot)
{
	return slot < LED_SLOTS && led_data[slot].led_color
	       ? static_cast<int>(led_data[slot].gpio_index) : 0;
}

uint32_t board_colour_of(unsigned int slot)
{
	return slot < LED_SLOTS ? led_data[slot].led_color : 0;
}

uint32_t board_step_interval(uint32_t speed)
{
	return led_step_interval(speed);
}

} // extern "C"

extern "C" const char *board_default_trigger(unsigned int slot)
{
	return slot < LED_SLOTS ? led_names[slot].trigger : nullptr;
}

extern "C" int board_class_name(unsigned int slot, char *buf, unsigned long n)
{
	if (slot >= LED_SLOTS || !led_names[slot].color)
		return -1;
	const char *parts[3] = { "board", led_names[slot].color,
				 led_names[slot].function };
	unsigned long k = 0;

	for (int p = 0; p < 3; p++) {
		for (const char *c = parts[p]; *c && k + 1 < n; c++)
			buf[k++] = *c;
		if (p < 2 && k + 1 < n)
			buf[k++] = ':';
	}
	buf[k] = 0;
	return 0;
}
