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

// Reports the step the slot is about to take, from its record before the
// step (so that no value of the step itself has to be kept for it): its
// colour, position, the budget it leaves and whether it ends the blink.
// Out of line, so that its record lives in its own frame: in the pass's,
// the stack protector would check a canary at every pass.
__attribute__((noinline)) void trace_step(uint32_t index, uint32_t now)
{
	const struct led_entry *e = &led_data[index];
	const bool endless = e->times == LED_TIMES_ENDLESS;
	struct host_step_event t = {};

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
// A step's drive is ral_set_led's, built in: the SW_CTL_LED test, then
// in the pass without events the board's drive inline, or else a call of
// sal_set_led; a blink's end, once per blink, calls ral_set_led.  With
// events on (tracing non-zero) each step is reported first and noted in
// *stepped.  Always inlined, so that the pass without the events is built
// with tracing 0 and holds no trace code.
inline __attribute__((always_inline)) void step_slot(uint32_t index, uint32_t now,
						     uint32_t *wake,
						     uint32_t tracing, uint32_t *stepped)
{
	struct led_entry *e = &led_data[index];

	if (!e->blinking)
		return;
	if (!host_tick_before(now, e->next_step)) {
		if (tracing) {
			*stepped |= 1u << index;
			if (tracing & HOST_TRACE_STEP)
				trace_step(index, now);
		}
		if (SW_CTL_LED) {
			const uint32_t color = step_color(e);

			if (tracing || e->set_color != set_led_single_color)
				sal_set_led(index, color);
			else
				led_drive_single(e, color);
		}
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

// One pass.  Always inlined: timer_thread builds it with tracing 0,
// timer_thread_traced with the events that are on.
inline __attribute__((always_inline)) void run_pass(uint32_t tracing)
{
	const uint32_t now = host_jiffies();
	uint32_t wake = now + host_hz();
	uint32_t stepped = 0;

	host_spin_lock();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		step_slot(i, now, &wake, tracing, &stepped);
	host_spin_unlock();
	host_timer_add(wake);
	if (tracing & HOST_TRACE_PASS)
		host_trace_pass(now, stepped, wake);
}

} // namespace

extern "C" void timer_thread(unsigned long data)
{
	(void)data;
	run_pass(0);
}

#ifndef LED_DRV_NO_TRACE
extern "C" void timer_thread_traced(uint32_t tracing)
{
	run_pass(tracing);
}
#endif
