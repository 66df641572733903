// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: the whole machine's reset, and module load and unload.

#include "sim/state.h"

#include <cstring>

#include "kernel/led_core.h"
#include "led/gpio_drv.h"
#include "led/led_board.h"

namespace sim {

detail::state detail::s;

using detail::s;

namespace {

// A fresh module image, as the loader maps it: the board table, no step
// intervals yet, software control on.
void reload_image()
{
	const struct led_entry board[LED_SLOTS] = LED_BOARD_TABLE;
	std::memcpy(led_data, board, sizeof(board));
	std::memset(led_step_ticks, 0, sizeof(led_step_ticks));
	SW_CTL_LED = 1;
}

} // namespace

void reset(uint32_t start, uint32_t hz)
{
	s = detail::state();
	s.clock.now = start;
	s.clock.hz = hz;
	reload_image();
	usb_led_blink = 1;
}

int load()
{
	reload_image();
	return led_init_module();
}

void unload()
{
	led_cleanup_module();
}

} // namespace sim
