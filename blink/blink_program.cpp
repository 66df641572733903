// SPDX-License-Identifier: GPL-2.0-only
// Blink programming: validate a request in a fixed order, then store it.
// The lamp is not driven here; the timer pass performs every step.

#include "blink/blink.h"
#include "led/led_ops.h"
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

// Tests a request in a fixed order and derives its step budget; LED_OK
// when it may be stored.  Reads the slot: led_blink_program_locked()
// calls it, with spin_led_lock held.
int32_t check_request(uint32_t index, uint32_t speed, uint8_t pattern_len,
		      uint32_t color_low, uint32_t color_high, cycles len,
		      uint16_t *budget)
{
	if (!led_index_in_range(index))
		return LED_ERR_INDEX;
	if (!is_color_supported(index, color_low) ||
	    !is_color_supported(index, color_high))
		return LED_ERR_UNSUPPORTED;
	if (speed == 0 || len.count == 0)
		return LED_ERR_PARAM;
	if (len.endless) {
		*budget = LED_TIMES_ENDLESS;
		return LED_OK;
	}
	// count is at most budget_limit + 1, so this fits 32 bits.
	const uint32_t steps = len.count * pattern_len;

	if (steps == 0 || steps >= budget_limit)
		return LED_ERR_PARAM;
	*budget = static_cast<uint16_t>(steps);
	return LED_OK;
}

} // namespace

extern "C" int32_t led_blink_program_locked(uint32_t index, uint32_t speed,
					    uint64_t pattern, uint8_t pattern_len,
					    uint32_t color_low, uint32_t color_high,
					    uint32_t count, int endless,
					    uint32_t end_color, int store_forced)
{
	const cycles len = { count, endless != 0 };
	uint16_t budget = 0;

	host_spin_assert_held();
	// The forced state swallows a command's request before any test.  The
	// switch is read under the lock, as every other reader does.
	const bool take = SW_CTL_LED || store_forced;

	if (!take)
		return LED_OK;
	const int32_t ret = check_request(index, speed, pattern_len, color_low,
					  color_high, len, &budget);
	if (ret != LED_OK)
		return ret;
	struct led_entry *e = &led_data[index];

	if (!(e->blinking == 1 && e->pattern == pattern &&
	      e->pattern_len == pattern_len && e->speed == speed)) {
		e->speed = speed;
		e->pattern = pattern;
		e->pattern_len = pattern_len;
		e->pattern_pos = 0;
		led_step_ticks[index] = led_step_interval(speed);
		e->next_step = host_jiffies() + led_step_ticks[index];
		e->blinking = 1;
	}
	e->end_color = end_color;
	e->color_high = color_high;
	e->color_low = color_low;
	e->times = budget;
	return LED_OK;
}

extern "C" int32_t led_blink_program(uint32_t index, uint32_t speed,
				     uint64_t pattern, uint8_t pattern_len,
				     uint32_t color_low, uint32_t color_high,
				     uint32_t count, int endless,
				     uint32_t end_color, int store_forced)
{
	host_spin_lock_bh();
	const int32_t ret = led_blink_program_locked(index, speed, pattern,
						     pattern_len, color_low,
						     color_high, count, endless,
						     end_color, store_forced);
	host_spin_unlock_bh();
	return ret;
}

extern "C" {

int32_t hal_set_led_blink_adv(uint32_t index, uint32_t speed, uint64_t pattern,
			      uint8_t pattern_len, uint32_t color_low,
			      uint32_t color_high, uint16_t times,
			      uint32_t end_color)
{
	return led_blink_program(index, speed, pattern, pattern_len, color_low,
				 color_high, times, times == LED_TIMES_ENDLESS,
				 end_color, 0);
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
	return led_blink_program(index, speed, 0x2, 2, color_low, color_high,
				 len.count, len.endless, end_color, 0);
}

int32_t led_blink_usb(void)
{
	return hal_set_led_blink(6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 4,
				 LED_COLOR_GREEN);
}

} // extern "C"
