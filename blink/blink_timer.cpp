// SPDX-License-Identifier: GPL-2.0-only
// The blink timer pass: one step for every due blinking slot, then the
// timer is re-armed for the earliest due step, at most one second ahead.

#include "blink/blink.h"
#include "led/led_ops.h"
#include "host/host.h"

namespace {

// One slot's share of a pass.  Pulls *wake in to the slot's next step.
void step_slot(uint32_t index, uint32_t now, uint32_t *wake)
{
	struct led_entry *e = &led_data[index];

	if (!e->blinking)
		return;
	if (!host_tick_before(now, e->next_step)) {
		const bool bit = (e->pattern >> (e->pattern_pos & 63u)) & 1u;

		ral_set_led(index, bit ? e->color_high : e->color_low);
		e->pattern_pos++;
		if (e->pattern_pos >= e->pattern_len)
			e->pattern_pos = 0;
		if (e->times != LED_TIMES_ENDLESS) {
			e->times--;
			if (e->times == 0) {
				ral_set_led(index, e->end_color);
				e->blinking = 0;
				e->pattern_pos = 0;
			}
		}
		e->next_step = now + led_step_ticks[index];
	}
	if (host_tick_before(e->next_step, *wake))
		*wake = e->next_step;
}

} // namespace

extern "C" void timer_thread(unsigned long data)
{
	(void)data;
	const uint32_t now = host_jiffies();
	uint32_t wake = now + host_hz();

	host_spin_lock();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		step_slot(i, now, &wake);
	host_spin_unlock();
	host_timer_add(wake);
}
