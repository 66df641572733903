// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: virtual time and the blink timer.

#include "sim/state.h"

#include "kernel/led_core.h"

namespace sim {

using detail::s;

void detail::run_callback()
{
	s.clock.in_timer = true;
	s.clock.timer_runs++;
	// As the kernel's timer does: the pass with its events while one is on.
	const uint32_t tracing = s.trace.enabled & (HOST_TRACE_PASS | HOST_TRACE_STEP);
	if (tracing)
		timer_thread_traced(tracing);
	else
		timer_thread(0);
	s.clock.in_timer = false;
	if (s.locks.spin_held)
		violation("timer pass returned with spin_led_lock held");
}

uint32_t jiffies() { return s.clock.now; }
void set_jiffies(uint32_t now) { s.clock.now = now; }
void set_hz(uint32_t hz) { s.clock.hz = hz; }

void advance(uint32_t ticks)
{
	for (uint32_t i = 0; i < ticks; i++) {
		s.clock.now++;
		if (s.clock.timer_pending &&
		    !host_tick_before(s.clock.now, s.clock.timer_expires)) {
			s.clock.timer_pending = false;
			detail::run_callback();
		}
	}
}

bool timer_pending() { return s.clock.timer_pending; }
uint32_t timer_expires() { return s.clock.timer_expires; }
uint32_t timer_runs() { return s.clock.timer_runs; }

void run_pass_now()
{
	s.clock.timer_pending = false;
	detail::run_callback();
}

} // namespace sim

using sim::detail::s;

extern "C" {

uint32_t host_jiffies(void)
{
	sim::detail::maybe_interleave();
	return s.clock.now;
}

uint32_t host_hz(void) { return s.clock.hz; }

uint32_t host_msecs_to_jiffies(uint32_t msecs)
{
	return static_cast<uint32_t>((static_cast<uint64_t>(msecs) * s.clock.hz + 999) / 1000);
}

// As the kernel's jiffies_to_msecs: exact where HZ divides 1000, else
// rounded up.
uint32_t host_jiffies_to_msecs(uint32_t ticks)
{
	return static_cast<uint32_t>((static_cast<uint64_t>(ticks) * 1000 + s.clock.hz - 1) /
				     s.clock.hz);
}

void host_timer_setup(void)
{
	s.clock.timer_setup = true;
	s.clock.timer_pending = false;
}

void host_timer_add(uint32_t expires)
{
	if (!s.clock.timer_setup)
		sim::detail::violation("timer added before it was set up");
	if (s.clock.timer_pending)
		sim::detail::violation("add_timer on a pending timer");
	s.clock.timer_pending = true;
	s.clock.timer_expires = expires;
}

void host_timer_del_sync(void)
{
	sim::detail::might_sleep("del_timer_sync");
	if (s.clock.in_timer)
		sim::detail::violation("del_timer_sync from the timer's own callback");
	s.clock.timer_pending = false;
}

} // extern "C"
