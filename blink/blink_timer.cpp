// SPDX-License-Identifier: GPL-2.0-only
// The blink timer pass: one step for every due blinking slot, then the
// timer is re-armed for the earliest due step, at most one second ahead.

#include "blink/blink.h"
#include "led/led_ops.h"
#include "host/host.h"

namespace {

// Reports one step just performed: the colour of bit pos, and what the
// step left in the slot's record.
void trace_step(uint32_t index, uint32_t now, uint32_t color, uint8_t pos)
{
	const struct led_entry *e = &led_data[index];
	struct host_step_event t = {};

	t.index = index;
	t.tick = now;
	t.color = color;
	t.end_color = e->end_color;
	t.left = e->times;
	t.pos = pos;
	t.driven = SW_CTL_LED ? 1 : 0;
	t.ended = e->blinking ? 0 : 1;
	host_trace_step(&t);
}

// One slot's share of a pass.  Pulls *wake in to the slot's next step;
// true when the slot stepped.
bool step_slot(uint32_t index, uint32_t now, uint32_t *wake, uint32_t tracing)
{
	struct led_entry *e = &led_data[index];
	bool stepped = false;

	if (!e->blinking)
		return false;
	if (!host_tick_before(now, e->next_step)) {
		const uint8_t pos = e->pattern_pos;
		const bool bit = (e->pattern >> (pos & 63u)) & 1u;
		const uint32_t color = bit ? e->color_high : e->color_low;

		ral_set_led(index, color);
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
		if (tracing & HOST_TRACE_STEP)
			trace_step(index, now, color, pos);
		stepped = true;
	}
	if (host_tick_before(e->next_step, *wake))
		*wake = e->next_step;
	return stepped;
}

} // namespace

// The trace events are looked up once per pass, so that a pass with them
// off does what it did without them, plus one call.
extern "C" void timer_thread(unsigned long data)
{
	(void)data;
	const uint32_t now = host_jiffies();
	const uint32_t tracing = host_trace_enabled();
	uint32_t wake = now + host_hz();
	uint32_t stepped = 0;

	host_spin_lock();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (step_slot(i, now, &wake, tracing) && tracing)
			stepped |= 1u << i;
	host_spin_unlock();
	host_timer_add(wake);
	if (tracing & HOST_TRACE_PASS)
		host_trace_pass(now, stepped, wake);
}
