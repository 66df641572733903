// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: spin_led_lock and IoctlSetLedMutex, with checks of
// how and where they are used, and the injected second-CPU timer pass.

#include "sim/state.h"

#include <utility>

namespace sim {

using detail::s;

void detail::violation(const std::string &what)
{
	s.locks.violations.push_back(what);
}

void detail::might_sleep(const char *what)
{
	if (s.locks.spin_held || s.clock.in_timer)
		violation(std::string("sleeping function called from invalid context: ") + what);
}

// A second CPU's timer pass may run wherever process context has bottom
// halves enabled and does not hold the spin lock.
void detail::maybe_interleave()
{
	lock_state &l = s.locks;

	if (!l.interleave || s.clock.in_timer || l.in_injected || l.bh_disabled ||
	    l.spin_held || !s.clock.timer_setup)
		return;
	l.in_injected = true;
	if (l.observer)
		l.observer();
	// The pass re-arms the timer; keep the pending state as it was.
	const bool pending = s.clock.timer_pending;
	const uint32_t expires = s.clock.timer_expires;
	s.clock.timer_pending = false;
	run_callback();
	s.clock.timer_pending = pending || s.clock.timer_pending;
	if (pending)
		s.clock.timer_expires = expires;
	l.in_injected = false;
}

const std::vector<std::string> &violations() { return s.locks.violations; }
void clear_violations() { s.locks.violations.clear(); }

void set_interleave(bool on, std::function<void()> observer)
{
	s.locks.interleave = on;
	s.locks.observer = std::move(observer);
}

} // namespace sim

using sim::detail::s;
using sim::detail::violation;

extern "C" {

void host_spin_init(void)
{
	if (s.locks.spin_held)
		violation("spin lock initialised while held");
	s.locks.spin_held = false;
}

void host_spin_lock(void)
{
	if (!s.clock.in_timer)
		violation("plain spin_lock in process context: the timer can interrupt it");
	if (s.locks.spin_held)
		violation("spin_led_lock taken twice (deadlock)");
	s.locks.spin_held = true;
}

void host_spin_unlock(void)
{
	if (!s.locks.spin_held)
		violation("spin_unlock without the lock");
	s.locks.spin_held = false;
}

void host_spin_lock_bh(void)
{
	if (s.clock.in_timer)
		violation("spin_lock_bh in timer context");
	sim::detail::maybe_interleave();
	if (s.locks.spin_held)
		violation("spin_led_lock taken twice (deadlock)");
	s.locks.bh_disabled++;
	s.locks.spin_held = true;
}

int host_spin_trylock(void)
{
	if (s.locks.spin_held)
		return 0;
	s.locks.spin_held = true;
	return 1;
}

void host_spin_assert_held(void)
{
	if (!s.locks.spin_held)
		violation("spin_led_lock not held by a caller that needs it");
}

void host_spin_unlock_bh(void)
{
	if (!s.locks.spin_held || s.locks.bh_disabled == 0)
		violation("spin_unlock_bh without spin_lock_bh");
	s.locks.spin_held = false;
	if (s.locks.bh_disabled)
		s.locks.bh_disabled--;
	sim::detail::maybe_interleave();
}

void host_mutex_lock(void)
{
	sim::detail::might_sleep("mutex_lock");
	sim::detail::maybe_interleave();
	if (s.locks.mutex_held)
		violation("IoctlSetLedMutex taken twice (deadlock)");
	s.locks.mutex_held = true;
}

void host_mutex_unlock(void)
{
	if (!s.locks.mutex_held)
		violation("mutex_unlock without the mutex");
	s.locks.mutex_held = false;
	sim::detail::maybe_interleave();
}

} // extern "C"
