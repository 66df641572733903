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
