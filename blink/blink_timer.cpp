// SPDX-License-Identifier: GPL-2.0-only
// The blink timer pass: one step for every due blinking slot, then the
// timer is re-armed for the earliest due step, at most one second ahead.

#include "blink/blink.h"
#include "led/led_ops.h"
#include "host/host.h"

namespace {

// The colour of the slot's next step: its pattern bit at the position.
inline uint32_t step_color(const struct led_entry *e)
{
	return (e->pattern >> (e->pattern_pos & 63u)) & 1u ? e->color_high : e->color_low;
}

// Reports the step the slot is about to take, if the events ask, from its
// record before the step (so that no value of the step itself has to be
// kept for it): its colour, position, the budget it leaves and whether it
// ends the blink.  Notes the slot in the pass's *stepped.
void trace_step(uint32_t index, uint32_t now, uint32_t tracing, uint32_t *stepped)
{
	const struct led_entry *e = &led_data[index];
	const bool endless = e->times == LED_TIMES_ENDLESS;
	struct host_step_event t = {};

	*stepped |= 1u << index;
	if (!(tracing & HOST_TRACE_STEP))
		return;
	t.index = index;
	t.tick = now;
	t.color = step_color(e);
	t.end_color = e->end_color;
	t.left = endless ? e->times : static_cast<uint16_t>(e->times - 1);
	t.pos = e->pattern_pos;
	t.driven = SW_CTL_LED ? 1 : 0;
	t.ended = !endless && t.left == 0;
	host_trace_step(&t);
}

// One slot's share of a pass.  Pulls *wake in to the slot's next step.
// With events on (tracing non-zero) each step is reported first.  Always
// inlined, so that the pass's loop with the events off is built with
// tracing 0 and holds no trace code at all.
inline __attribute__((always_inline)) void step_slot(uint32_t index, uint32_t now,
						     uint32_t *wake, uint32_t tracing,
						     uint32_t *stepped)
{
	struct led_entry *e = &led_data[index];

	if (!e->blinking)
		return;
	if (!host_tick_before(now, e->next_step)) {
		if (tracing)
			trace_step(index, now, tracing, stepped);
		ral_set_led(index, step_color(e));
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

// The trace events are looked up once per pass; with them off the pass
// runs a loop without them, so that it does what it did without them,
// plus that call and one test.
extern "C" void timer_thread(unsigned long data)
{
	(void)data;
	const uint32_t now = host_jiffies();
	const uint32_t tracing = host_trace_enabled();
	uint32_t wake = now + host_hz();
	uint32_t stepped = 0;

	host_spin_lock();
	if (tracing) {
		for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
			step_slot(i, now, &wake, tracing, &stepped);
	} else {
		for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
			step_slot(i, now, &wake, 0, &stepped);
	}
	host_spin_unlock();
	host_timer_add(wake);
	if (tracing & HOST_TRACE_PASS)
		host_trace_pass(now, stepped, wake);
}
