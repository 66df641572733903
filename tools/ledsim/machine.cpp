// SPDX-License-Identifier: GPL-2.0-only
// The board in a program: the core on the simulated kernel, tick by tick.

#include "tools/ledsim/machine.h"

#include <algorithm>

#include "host/host.h"
#include "led/led_table.h"

namespace ledsim {
namespace {

// A page of user memory for command records, away from everything else.
constexpr unsigned long rec_addr = 0x10000000ul;

// The most ticks between the wheel clock's extremes that arm_check scans.
constexpr uint32_t max_clock_spread = 4096;

// Where the timer wheel of Linux 4.8+ files an expiry, seen from the
// wheel's clock: level n holds deltas below 63 << 3n, and an expiry is
// rounded up past its level's granularity (one tick at level 0), so the
// timer never runs early.  An expiry already past runs at the next tick.
uint32_t wheel_fire(uint32_t expires, uint32_t clk)
{
	const uint32_t delta = expires - clk;
	unsigned shift = 0;

	if (static_cast<int32_t>(delta) < 0)
		return clk;
	while (shift < 24 && delta >= (63u << shift))
		shift += 3;
	return ((expires >> shift) + 1) << shift;
}

} // namespace

machine::machine(uint32_t hz, timer_model timers, uint32_t load) : timers_(timers)
{
	sim::reset(load, hz);
	start_ = sim::jiffies();
	rec_.hz = hz;
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++) {
		const led_entry &e = led_data[slot];
		if (!e.led_color || !e.set_color)
			continue;
		rec_.lamps.push_back({ slot, e.gpio_index, e.led_color, e.active_high != 0 });
		rec_.lines.push_back(e.gpio_index);
	}
	std::sort(rec_.lines.begin(), rec_.lines.end());
	rec_.lines.erase(std::unique(rec_.lines.begin(), rec_.lines.end()), rec_.lines.end());

	sim::map(rec_addr, sim::page_size, sim::perm::read_write);
	sim::load();
	ctl_ = std::make_unique<sim::ctl_file>();
	cur_.assign(LED_SLOTS, 0);
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++) {
		cur_[slot] = led_data[slot].cur_color;
		rec_.slots.push_back({ 0, slot, cur_[slot] });
	}
	collect();
	arm_check(false);
}

machine::~machine()
{
	ctl_.reset();
	sim::unload();
}

uint32_t machine::now() const { return sim::jiffies() - start_; }

uint32_t machine::ticks_for(uint64_t ms, uint32_t hz)
{
	const uint64_t max = INT32_MAX;
	if (ms > max)	// more ticks than that at any rate of 1 Hz or more
		return static_cast<uint32_t>(max);
	return static_cast<uint32_t>(std::min(max, (ms * hz + 999) / 1000));
}

uint64_t machine::ms_of(uint32_t ticks) const
{
	return static_cast<uint64_t>(ticks) * 1000 / rec_.hz;
}

void machine::tick()
{
	if (timers_ == timer_model::exact) {
		sim::advance(1);
	} else {
		const uint32_t t = sim::jiffies() + 1;
		sim::set_jiffies(t);
		if (replay_ && !host_tick_before(t - start_, replay_from_)) {
			replay_pass(t - start_);
		} else if (sim::timer_pending() && !host_tick_before(t, fire_at_)) {
			sim::run_pass_now();
			arm_check(true);
		}
	}
	rec_.end = std::max(rec_.end, now());
	collect();
}

void machine::replay_passes(const std::vector<uint32_t> &ticks, uint32_t from)
{
	replay_ = timers_ == timer_model::wheel;
	replay_from_ = from;
	replay_ticks_ = ticks;
	replay_next_ = 0;
}

void machine::replay_pass(uint32_t t)
{
	while (replay_next_ < replay_ticks_.size() && replay_ticks_[replay_next_] < t)
		replay_next_++;
	if (replay_next_ == replay_ticks_.size() || replay_ticks_[replay_next_] != t)
		return;
	replay_next_++;
	const bool pending = sim::timer_pending();
	rec_.passes.push_back({ t, due(), pending });
	if (pending) {
		sim::run_pass_now();
		arm_check(true);
	}
}

void machine::run_for(uint32_t ticks)
{
	for (uint32_t i = 0; i < ticks; i++)
		tick();
}

// Notes when an armed (or re-armed) timer will run under the wheel model,
// and the window of ticks the real wheel allows for it.
//
// The wheel's clock at arming is what decides the rounding.  A pass
// re-arms from its callback, when its base's clock stands one past the
// bucket that ran it (that bucket is due no earlier than the last window's
// earliest tick, and no later than now), or, when the pass ran late, on
// anything from there to the counter.  Outside a pass the clock stands on
// the counter, one ahead after that CPU ran timers in this tick, or behind
// it by up to clock_lag_ while a timer there is overdue.  The model's own
// tick takes the usual clocks: the counter, one ahead in a pass.
void machine::arm_check(bool from_pass)
{
	const bool pending = sim::timer_pending();
	const uint32_t expires = sim::timer_expires();

	if (pending && (from_pass || !seen_pending_ || expires != seen_expires_)) {
		const uint32_t t = sim::jiffies();
		// Nothing runs before the next tick.
		const auto fire = [t, expires](uint32_t clk) {
			const uint32_t at = wheel_fire(expires, clk);
			return host_tick_before(at, t + 1) ? t + 1 : at;
		};
		uint32_t lo = t - clock_lag_;
		if (from_pass)
			lo = (host_tick_before(due_.earliest, t) ? due_.earliest : t) + 1;
		// A pass this late is refused by any check; keep the scan short.
		if (t + 1 - lo > max_clock_spread)
			lo = t + 1 - max_clock_spread;
		fire_window w = { fire(t + 1), fire(t + 1) };
		for (uint32_t clk = lo; clk != t + 1; clk++) {
			const uint32_t at = fire(clk);
			if (host_tick_before(at, w.earliest))
				w.earliest = at;
			if (host_tick_before(w.latest, at))
				w.latest = at;
		}
		due_ = w;
		fire_at_ = at_earliest_ ? w.earliest : fire(from_pass ? t + 1 : t);
	}
	seen_pending_ = pending;
	seen_expires_ = expires;
}

void machine::collect()
{
	const uint32_t t = now();

	for (const sim::gpio_call &c : sim::gpio_trace())
		if (c.result == 0)
			rec_.drives.push_back({ c.tick - start_, c.line, c.level, c.in_timer });
	sim::clear_gpio_trace();
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++) {
		if (led_data[slot].cur_color == cur_[slot])
			continue;
		cur_[slot] = led_data[slot].cur_color;
		rec_.slots.push_back({ t, slot, cur_[slot] });
	}
}

sim::sysret machine::ioctl(unsigned int cmd, void *rec, size_t len)
{
	sim::poke(rec_addr, rec, len);
	const sim::sysret r = ctl_->ioctl(cmd, rec_addr);
	sim::peek(rec_addr, rec, len);
	collect();
	arm_check(false);
	return r;
}

void machine::mark(const std::string &text, long value, int err)
{
	rec_.commands.push_back({ now(), text, value, err });
}

std::string machine::report()
{
	ctl_->lseek(0);
	return ctl_->read_all();
}

bool machine::lit(const lamp &l) const
{
	const int level = sim::gpio_level(l.line);
	return level >= 0 && (level == 1) == l.active_high;
}

} // namespace ledsim
