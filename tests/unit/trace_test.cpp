// SPDX-License-Identifier: GPL-2.0-only
// The module's trace events on the simulated kernel: one scripted run of
// blinks, a pattern, force and refused commands, played tick by tick, with
// each tick's events held against what the table and the lamps did.

#include "fixture.h"

#include <functional>

namespace {

using ::testing::IsEmpty;

constexpr unsigned long rec = 0x10000;
constexpr uint32_t all_events =
	HOST_TRACE_PASS | HOST_TRACE_STEP | HOST_TRACE_CMD | HOST_TRACE_FORCE;

// What one command of the script sends, and when (ticks after the start).
struct action {
	uint32_t at;
	std::function<sim::sysret(sim::ctl_file &)> send;
	uint32_t cmd;
	uint32_t index;		// the record's LED index, 0 for force
	int force_mode;		// -1: not a force command
	uint32_t color;		// a SET's colour, else 0
};

template <class T> sim::sysret send_rec(sim::ctl_file &f, unsigned int cmd, const T &r)
{
	sim::poke(rec, r);
	return f.ioctl(cmd, rec);
}

action set(uint32_t at, uint32_t index, uint32_t color)
{
	return { at, [=](sim::ctl_file &f) {
		return send_rec(f, LED_IOC_SET, led_set_req{ index, color });
	}, LED_IOC_SET, index, -1, color };
}

action force(uint32_t at, uint8_t mode)
{
	return { at, [=](sim::ctl_file &f) {
		return send_rec(f, LED_IOC_FORCE_ALL, mode);
	}, LED_IOC_FORCE_ALL, 0, mode, 0 };
}

action status(uint32_t at, uint32_t index)
{
	return { at, [=](sim::ctl_file &f) {
		return send_rec(f, LED_IOC_GET_STATUS, led_status_req{ index, 0, 0 });
	}, LED_IOC_GET_STATUS, index, -1, 0 };
}

action blink(uint32_t at, uint32_t index, uint32_t speed, uint16_t count)
{
	return { at, [=](sim::ctl_file &f) {
		led_blink_req r{ index, LED_COLOR_DOWN, LED_COLOR_GREEN, speed,
				 count, 0, LED_COLOR_RED };
		return send_rec(f, LED_IOC_BLINK, r);
	}, LED_IOC_BLINK, index, -1, 0 };
}

action pattern(uint32_t at, uint32_t index, uint64_t bits, uint8_t len,
	       uint32_t speed, uint16_t times)
{
	return { at, [=](sim::ctl_file &f) {
		led_blink_adv_req r{};
		r.pattern = bits;
		r.index = index;
		r.pattern_len = len;
		r.color_low = LED_COLOR_DOWN;
		r.color_high = LED_COLOR_RED;
		r.speed = speed;
		r.times = times;
		r.end_color = LED_COLOR_GREEN;
		return send_rec(f, LED_IOC_BLINK_ADV, r);
	}, LED_IOC_BLINK_ADV, index, -1, 0 };
}

// Blinks that step while forced and end after it, a pattern that ends
// while forced, a SET ending a blink, status queries and refused commands
// (an index out of range, a bad force mode), beside the board's own
// endless blink on slot 3.
std::vector<action> script()
{
	return {
		blink(0, 2, 2, 6),
		pattern(3, 4, 0x2d, 6, 5, 2),
		blink(20, 5, 10, 40),
		force(40, LED_FORCE_DARK),
		status(60, 5),
		force(140, LED_FORCE_RESUME),
		set(150, 5, LED_COLOR_GREEN),
		set(155, 19, LED_COLOR_RED),
		force(158, 7),
		status(159, 0),
		force(160, LED_FORCE_LIT),
		force(170, LED_FORCE_RESUME),
	};
}
constexpr uint32_t script_ticks = 300;

// A slot's fields that a step changes.
struct slot_state {
	uint8_t blinking, pattern_pos;
	uint16_t times;
	uint32_t next_step;
};
bool operator!=(const slot_state &a, const slot_state &b)
{
	return a.blinking != b.blinking || a.pattern_pos != b.pattern_pos ||
	       a.times != b.times || a.next_step != b.next_step;
}

std::vector<slot_state> slots()
{
	std::vector<slot_state> out;
	for (uint32_t i = 0; i < LED_SLOTS; i++) {
		const led_entry &e = led_data[i];
		out.push_back({ e.blinking, e.pattern_pos, e.times, e.next_step });
	}
	return out;
}

uint32_t level_of(uint32_t slot, uint32_t color)
{
	const uint32_t lit = led_data[slot].active_high ? 1 : 0;
	return color == LED_COLOR_DOWN ? !lit : lit;
}

class Trace : public LoadedTest {
protected:
	void SetUp() override
	{
		LoadedTest::SetUp();
		sim::map(rec, sim::page_size, sim::perm::read_write);
		ASSERT_TRUE(f.open());
	}

	// Plays the script; `each` sees every tick's new events, with the
	// slots before the tick and the GPIO calls the tick made.
	using tick_check = std::function<void(const std::vector<slot_state> &before,
		const std::vector<sim::trace_event> &events,
		const std::vector<sim::gpio_call> &calls, uint32_t runs)>;
	void play(const tick_check &each, const std::function<void(const action &,
		  const sim::sysret &, const std::vector<sim::trace_event> &)> &after_cmd)
	{
		const std::vector<action> acts = script();
		size_t next = 0;

		for (uint32_t t = 0; t < script_ticks; t++) {
			for (; next < acts.size() && acts[next].at == t; next++) {
				const size_t from = sim::trace_events().size();
				const sim::sysret r = acts[next].send(f);

				after_cmd(acts[next], r, { sim::trace_events().begin() + from,
					  sim::trace_events().end() });
			}
			const auto before = slots();
			const size_t ev_from = sim::trace_events().size();
			const size_t gpio_from = sim::gpio_trace().size();
			const uint32_t runs = sim::timer_runs();

			sim::advance(1);
			each(before, { sim::trace_events().begin() + ev_from,
			     sim::trace_events().end() },
			     { sim::gpio_trace().begin() + gpio_from, sim::gpio_trace().end() },
			     sim::timer_runs() - runs);
		}
	}

	sim::ctl_file f;
};

TEST_F(Trace, EventsOfAScriptedRunMatchTheTableAndTheLamps)
{
	sim::trace_enable(all_events);
	size_t steps = 0, suppressed = 0, ended = 0, ended_suppressed = 0;
	size_t passes = 0;

	play([&](const std::vector<slot_state> &before,
		 const std::vector<sim::trace_event> &events,
		 const std::vector<sim::gpio_call> &calls, uint32_t runs) {
		const auto after = slots();
		uint32_t changed = 0;
		for (uint32_t i = 0; i < LED_SLOTS; i++)
			if (before[i] != after[i])
				changed |= 1u << i;

		ASSERT_EQ(events.size() == 0, runs == 0);
		if (runs == 0)
			return;
		// A pass: its steps in slot order, then the pass itself.
		const sim::trace_event &pass = events.back();
		ASSERT_EQ(pass.kind, sim::event_kind::pass);
		passes++;
		EXPECT_EQ(pass.tick, sim::jiffies());
		EXPECT_EQ(pass.stepped, changed) << "at tick " << pass.tick;
		EXPECT_EQ(pass.wake, sim::timer_expires());
		EXPECT_TRUE(pass.in_timer);

		size_t call = 0;
		uint32_t last = 0;
		for (size_t k = 0; k + 1 < events.size(); k++) {
			const sim::trace_event &e = events[k];
			ASSERT_EQ(e.kind, sim::event_kind::step);
			SCOPED_TRACE("step of slot " + std::to_string(e.index) +
				     " at tick " + std::to_string(e.tick));
			EXPECT_GT(e.index, last);
			last = e.index;
			EXPECT_EQ(e.tick, pass.tick);
			EXPECT_TRUE(changed & (1u << e.index));
			EXPECT_EQ(e.pos, before[e.index].pattern_pos);
			EXPECT_EQ(e.left, after[e.index].times);
			EXPECT_EQ(e.ended, !after[e.index].blinking);
			EXPECT_EQ(e.end_color, led_data[e.index].end_color);
			EXPECT_EQ(e.driven, SW_CTL_LED != 0);
			steps++;
			suppressed += !e.driven;
			ended += e.ended;
			ended_suppressed += e.ended && !e.driven;
			if (!e.driven)
				continue;
			// The lamp got the step's colour, then the end colour.
			ASSERT_LT(call, calls.size());
			EXPECT_EQ(calls[call].line, line_of(e.index));
			EXPECT_EQ(calls[call++].level, level_of(e.index, e.color));
			if (e.ended) {
				ASSERT_LT(call, calls.size());
				EXPECT_EQ(calls[call].line, line_of(e.index));
				EXPECT_EQ(calls[call++].level, level_of(e.index, e.end_color));
			}
		}
		EXPECT_EQ(call, calls.size()) << "GPIO calls without a step event";
	}, [&](const action &a, const sim::sysret &r,
	       const std::vector<sim::trace_event> &events) {
		SCOPED_TRACE("command at " + std::to_string(a.at));
		const bool accepted_force = a.force_mode >= 0 && r.value == 0;
		ASSERT_EQ(events.size(), accepted_force ? 2u : 1u);
		const sim::trace_event &c = events.back();
		EXPECT_EQ(c.kind, sim::event_kind::cmd);
		EXPECT_EQ(c.cmd, a.cmd);
		EXPECT_EQ(c.index, a.index);
		EXPECT_EQ(c.color, a.color);
		EXPECT_EQ(c.result, r.value);
		EXPECT_EQ(c.tick, sim::jiffies());
		EXPECT_FALSE(c.in_timer);
		if (accepted_force) {
			const sim::trace_event &fe = events.front();
			EXPECT_EQ(fe.kind, sim::event_kind::force);
			EXPECT_EQ(fe.mode, static_cast<uint32_t>(a.force_mode));
			EXPECT_EQ(fe.now, SW_CTL_LED);
			EXPECT_EQ(fe.was, a.force_mode == LED_FORCE_RESUME ? 0u : 1u);
		}
	});
	// The script reached what it is there for.
	EXPECT_GT(passes, 20u);
	EXPECT_GT(steps, 40u);
	EXPECT_GT(suppressed, 5u);
	EXPECT_GE(ended, 2u);
	EXPECT_GE(ended_suppressed, 1u);
}

// Events change nothing: the lamps, the passes and the table end the same
// with every choice of events, and only the chosen kinds are recorded.
TEST_F(Trace, EventsOnOrOffChangeNothingAndOnlyChosenOnesAreRecorded)
{
	const auto noop_tick = [](const std::vector<slot_state> &,
				  const std::vector<sim::trace_event> &,
				  const std::vector<sim::gpio_call> &, uint32_t) {};
	const auto noop_cmd = [](const action &, const sim::sysret &,
				 const std::vector<sim::trace_event> &) {};
	struct run {
		std::vector<std::pair<uint32_t, uint32_t>> gpio;
		std::vector<slot_state> table;
		uint32_t kinds;
		uint32_t passes, expires;
	};
	const auto play_with = [&](uint32_t mask) {
		sim::reset();
		EXPECT_EQ(sim::load(), 0);
		sim::map(rec, sim::page_size, sim::perm::read_write);
		EXPECT_TRUE(f.open());
		sim::trace_enable(mask);
		play(noop_tick, noop_cmd);
		run r{ {}, slots(), 0, sim::timer_runs(), sim::timer_expires() };
		for (const auto &c : sim::gpio_trace())
			r.gpio.emplace_back(c.tick, c.level << 8 | c.line);
		for (const auto &e : sim::trace_events())
			r.kinds |= 1u << static_cast<unsigned>(e.kind);
		return r;
	};
	const run off = play_with(0);
	EXPECT_EQ(off.kinds, 0u);
	for (uint32_t mask : { uint32_t(HOST_TRACE_PASS), uint32_t(HOST_TRACE_STEP),
			       uint32_t(HOST_TRACE_CMD | HOST_TRACE_FORCE), all_events }) {
		SCOPED_TRACE("events 0x" + std::to_string(mask));
		const run on = play_with(mask);
		EXPECT_EQ(on.gpio, off.gpio);
		EXPECT_EQ(on.passes, off.passes);
		EXPECT_EQ(on.expires, off.expires);
		EXPECT_EQ(std::memcmp(on.table.data(), off.table.data(),
				      sizeof(slot_state) * LED_SLOTS), 0);
		// event_kind's order is the order of the HOST_TRACE_* bits.
		EXPECT_EQ(on.kinds, mask);
	}
	EXPECT_THAT(sim::violations(), IsEmpty());
}

} // namespace
