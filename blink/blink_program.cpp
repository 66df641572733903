// SPDX-License-Identifier: GPL-2.0-only
// Blink programming: validate a request in a fixed order, then store it.
// The lamp is not driven here; the timer pass performs every step.

#include "blink/blink.h"
#include "led/led_table.h"
#include "led/led_step.h"
#include "host/host.h"

namespace {

// A request's length in cycles, wide enough that no product wraps.
struct cycles {
	uint32_t count;	// cycles asked for; 0 is refused
	bool endless;
};

// Budgets at or above this would read as the endless marker or wrap.
constexpr uint32_t budget_limit = LED_TIMES_ENDLESS;

int32_t program_blink(uint32_t index, uint32_t speed, uint64_t pattern,
		      uint8_t pattern_len, uint32_t color_low,
		      uint32_t color_high, cycles len, uint32_t end_color)
{
	if (!SW_CTL_LED)
		return LED_OK;
	if (index < LED_FIRST || index > LED_LAST)
		return LED_ERR_INDEX;
	if (led_data[index].led_color == 0)
		return LED_ERR_UNSUPPORTED;
	if (color_low == 0 || color_high == 0)
		return LED_ERR_UNSUPPORTED;
	if (speed == 0)
		return LED_ERR_PARAM;
	if (len.count == 0)
		return LED_ERR_PARAM;

	uint32_t budget = LED_TIMES_ENDLESS;

	if (!len.endless) {
		// count is at most budget_limit + 1, so this fits 32 bits.
		budget = len.count * pattern_len;
		if (budget == 0 || budget >= budget_limit)
			return LED_ERR_PARAM;
	}

	host_spin_lock_bh();
	struct led_entry *e = &led_data[index];

	if (!(e->blinking == 1 && e->pattern == pattern &&
	      e->pattern_len == pattern_len && e->speed == speed)) {
		e->speed = speed;
		e->pattern = pattern;
		e->pattern_len = pattern_len;
		e->pattern_pos = 0;
		e->next_step = host_jiffies() + led_step_interval(speed);
		e->blinking = 1;
	}
	e->end_color = end_color;
	e->color_high = color_high;
	e->color_low = color_low;
	e->times = static_cast<uint16_t>(budget);
	host_spin_unlock_bh();
	return LED_OK;
}

} // namespace

extern "C" {

int32_t hal_set_led_blink_adv(uint32_t index, uint32_t speed, uint64_t pattern,
			      uint8_t pattern_len, uint32_t color_low,
			      uint32_t color_high, uint16_t times,
			      uint32_t end_color)
{
	cycles len = { times, times == LED_TIMES_ENDLESS };

	return program_blink(index, speed, pattern, pattern_len, color_low,
			     color_high, len, end_color);
}

int32_t hal_set_led_blink(uint32_t index, uint32_t color_low,
			  uint32_t color_high, uint32_t speed, uint16_t count,
			  uint16_t seconds, uint32_t end_color)
{
	cycles len = { LED_TIMES_ENDLESS, true };

	if (seconds) {
		// seconds x speed, computed wide and capped just above the
		// largest budget, so that the budget test refuses it.
		uint64_t wide = static_cast<uint64_t>(seconds) * speed;

		len.count = wide > budget_limit ? budget_limit + 1
						: static_cast<uint32_t>(wide);
		len.endless = false;
	} else if (count) {
		len.count = count / 2u;
		len.endless = false;
	}
	return program_blink(index, speed, 0x2, 2, color_low, color_high, len,
			     end_color);
}

int32_t led_blink_usb(void)
{
	return hal_set_led_blink(6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 4,
				 LED_COLOR_GREEN);
}

} // extern "C"
