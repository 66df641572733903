// SPDX-License-Identifier: GPL-2.0-only
// The board's LEDs as the kernel's LED class drives them: brightness,
// blinks and patterns laid on the engine's step grid, and the release of a
// class trigger by a command.

#include "fixture.h"

#include "kernel/led_class.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr unsigned long rec = 0x10000;

class Class : public LoadedTest {
protected:
	void SetUp() override
	{
		LoadedTest::SetUp();
		sim::map(rec, sim::page_size, sim::perm::read_write);
		ASSERT_TRUE(f.open());
	}

	// A fresh load with the control file open, for each case of a table.
	void reload()
	{
		sim::reset();
		ASSERT_EQ(sim::load(), 0);
		ASSERT_TRUE(f.open());
		sim::map(rec, sim::page_size, sim::perm::read_write);
	}

	template <class T> long send(unsigned int cmd, const T &r)
	{
		sim::poke(rec, r);
		return f.ioctl(cmd, rec).value;
	}

	sim::ctl_file f;
};

// Fitting delays onto the step grid, case by case on a fresh kernel of
// its own tick rate; no case may leave a lock or context misuse behind.
class ClassFit : public SimTest {
protected:
	void fresh(uint32_t hz)
	{
		EXPECT_THAT(sim::violations(), IsEmpty()) << "left by the case before";
		sim::reset(sim::default_start, hz);
	}
};

// Each pair of delays at a tick rate: taken as (speed, pattern, length)
// with the delays written back, or refused with the delays left alone.
TEST_F(ClassFit, DelaysOnTheStepGrid)
{
	struct {
		uint32_t hz, on, off;
		bool taken;
		uint32_t speed;
		uint64_t pattern;
		uint8_t len;
		uint32_t on_back, off_back;
	} cases[] = {
		// 63 ticks each, one tick off speed 2's 62-tick step.
		{ 250, 250, 250, true, 2, 0x2, 2, 248, 248 },
		{ 100, 250, 250, true, 2, 0x2, 2, 250, 250 },
		// Dark 9 steps, then lit 1.
		{ 250, 100, 900, true, 5, 0x200, 10, 100, 900 },
		{ 100, 100, 900, true, 5, 0x200, 10, 100, 900 },
		{ 100, 900, 100, true, 5, 0x3FE, 10, 900, 100 },
		// Both 0: the class's default, 500/500.
		{ 250, 0, 0, true, 1, 0x2, 2, 500, 500 },
		{ 100, 0, 0, true, 1, 0x2, 2, 500, 500 },
		// 1 tick lit, 75 dark: 76 steps.
		{ 100, 5, 1500, false, 0, 0, 0, 0, 0 },
		{ 250, 5, 1500, false, 0, 0, 0, 0, 0 },
		{ 100, 10, 3000, false, 0, 0, 0, 0, 0 },
		// 80 steps of speed 1 each.
		{ 100, 40000, 40000, false, 0, 0, 0, 0, 0 },
		// One delay 0 is a steady lamp, which the class keeps.
		{ 100, 0, 500, false, 0, 0, 0, 0, 0 },
		{ 100, 500, 0, false, 0, 0, 0, 0, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "HZ " << c.hz << " " << c.on
						<< "/" << c.off);
		fresh(c.hz);
		ASSERT_EQ(sim::load(), 0);
		const led_entry before = led_data[2];
		uint32_t on = c.on, off = c.off;

		const int32_t ret = led_class_blink_set(2, &on, &off);
		const led_entry &e = led_data[2];
		if (!c.taken) {
			EXPECT_NE(ret, 0);
			EXPECT_EQ(on, c.on);
			EXPECT_EQ(off, c.off);
			EXPECT_EQ(std::memcmp(&before, &e, sizeof(e)), 0);
			// A blink the engine ran before stops, undriven: the
			// class's own timer takes the LED over.
			uint32_t on0 = 0, off0 = 0;
			ASSERT_EQ(led_class_blink_set(2, &on0, &off0), 0);
			sim::clear_gpio_trace();
			on = c.on;
			off = c.off;
			EXPECT_NE(led_class_blink_set(2, &on, &off), 0);
			EXPECT_EQ(e.blinking, 0);
			sim::advance(200);
			EXPECT_TRUE(line_steps(line_of(2)).empty());
			continue;
		}
		EXPECT_EQ(ret, 0);
		EXPECT_EQ(e.blinking, 1);
		EXPECT_EQ(e.speed, c.speed);
		EXPECT_EQ(e.pattern, c.pattern);
		EXPECT_EQ(e.pattern_len, c.len);
		EXPECT_EQ(e.times, LED_TIMES_ENDLESS);
		EXPECT_EQ(e.color_low, LED_COLOR_DOWN);
		EXPECT_EQ(e.color_high, e.led_color);
		EXPECT_EQ(on, c.on_back);
		EXPECT_EQ(off, c.off_back);
	}
}

TEST_F(ClassFit, PatternsAndTheirLimits)
{
	fresh(100);
	struct led_class_steps st;
	const uint8_t lit[3] = { 1, 0, 1 };
	const uint32_t ticks[3] = { 10, 20, 0 };

	ASSERT_EQ(led_class_fit(lit, ticks, 3, &st), 0);
	EXPECT_EQ(st.step, 10u);
	EXPECT_EQ(st.speed, 5u);
	EXPECT_EQ(st.pattern, 0x1u);
	EXPECT_EQ(st.len, 3);
	EXPECT_THAT(std::vector<int>(st.count, st.count + 3), ElementsAre(1, 2, 0));

	// One tick lit and the rest on 2-tick steps: 64 steps fit, 65 do not.
	const uint8_t lit2[2] = { 1, 0 };
	const uint32_t full[2] = { 1, 127 };
	const uint32_t over[2] = { 1, 129 };
	ASSERT_EQ(led_class_fit(lit2, full, 2, &st), 0);
	EXPECT_EQ(st.step, 2u);
	EXPECT_EQ(st.len, 64);
	EXPECT_EQ(st.pattern, 0x1u);
	EXPECT_NE(led_class_fit(lit2, over, 2, &st), 0);
	const uint32_t none[2] = { 0, 0 };
	EXPECT_NE(led_class_fit(lit2, none, 2, &st), 0);
	EXPECT_NE(led_class_fit(lit2, full, 0, &st), 0);
	EXPECT_NE(led_class_fit(lit2, full, LED_CLASS_PATTERN_MAX + 1, &st), 0);
}

TEST_F(Class, PatternRunsItsCyclesAndEndsDark)
{
	const uint8_t lit[2] = { 1, 0 };
	const uint32_t ms[2] = { 100, 300 };

	ASSERT_EQ(led_class_pattern_set(2, lit, ms, 2, 3), 0);
	EXPECT_EQ(led_data[2].pattern, 0x1u);
	EXPECT_EQ(led_data[2].pattern_len, 4);
	EXPECT_EQ(led_data[2].times, 12);
	sim::advance(5 * 40);
	EXPECT_EQ(led_data[2].blinking, 0);
	EXPECT_EQ(sim::gpio_level(line_of(2)), 0);
	const auto steps = line_steps(line_of(2));
	EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
				[](const step &s) { return s.level == 1; }), 3);

	EXPECT_NE(led_class_pattern_set(2, lit, ms, 2, 0), 0);
	EXPECT_NE(led_class_pattern_set(2, lit, ms, 0, 1), 0);
	// A pattern that fits but cannot run its count is refused as one
	// that does not fit: the blink LED 3 has from load stops.
	ASSERT_EQ(led_data[3].blinking, 1);
	EXPECT_NE(led_class_pattern_set(3, lit, ms, 2, 0), 0);
	EXPECT_EQ(led_data[3].blinking, 0);
	ASSERT_EQ(led_class_pattern_set(2, lit, ms, 2, LED_CLASS_REPEAT_ENDLESS), 0);
	EXPECT_EQ(led_data[2].times, LED_TIMES_ENDLESS);
	led_class_pattern_clear(2);
	EXPECT_EQ(led_data[2].blinking, 0);
	EXPECT_EQ(sim::gpio_level(line_of(2)), 0);
}

// Brightness is a SET in the LED's colour: swallowed while forced, and a
// blink the engine took keeps stepping without driving, then drives again.
TEST_F(Class, BrightnessAndBlinkHonourForce)
{
	led_class_brightness_set(2, 1);
	EXPECT_THAT(gpio_drives(), ElementsAre(std::make_pair(line_of(2), 1u)));
	EXPECT_EQ(led_class_brightness_get(2), 1u);
	led_class_brightness_set(2, 0);
	EXPECT_EQ(led_class_brightness_get(2), 0u);

	uint32_t on = 100, off = 100;
	ASSERT_EQ(led_class_blink_set(4, &on, &off), 0);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), 0);
	sim::clear_gpio_trace();
	led_class_brightness_set(2, 1);
	const uint8_t pos = led_data[4].pattern_pos;
	sim::advance(30);
	EXPECT_THAT(gpio_drives(), IsEmpty());
	EXPECT_EQ(led_class_brightness_get(2), 0u);
	EXPECT_EQ(led_data[4].blinking, 1);
	EXPECT_EQ(led_data[4].pattern_pos, (pos + 1) % 2);

	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_RESUME), 0);
	sim::advance(30);
	EXPECT_EQ(line_steps(line_of(4)).size(), 3u);
	EXPECT_TRUE(line_steps(line_of(2)).empty());
	// While it blinks, brightness tells what the lamp shows now.
	EXPECT_EQ(led_class_brightness_get(4), sim::gpio_level(line_of(4)) == 1 ? 1u : 0u);
}

// LEDs given the same delays step in the same pass, however far apart
// their programming fell.
TEST_F(Class, SameDelaysStepTogether)
{
	uint32_t on = 250, off = 250;
	ASSERT_EQ(led_class_blink_set(2, &on, &off), 0);
	sim::advance(7);
	ASSERT_EQ(led_class_blink_set(4, &on, &off), 0);
	sim::advance(200);
	const auto a = line_steps(line_of(2)), b = line_steps(line_of(4));
	ASSERT_EQ(a.size(), 8u);
	EXPECT_EQ(a, b);
}

// A SET or blink command ends the LED's class trigger before its own
// drive, so the class's darkening does not undo it; force does not, and
// neither does a command on a slot without an LED.
TEST_F(Class, CommandsReleaseTheTriggerBeforeTheirDrive)
{
	struct {
		const char *what;
		unsigned int cmd;
		uint32_t index;
		bool forced;
		bool released;
	} cases[] = {
		{ "set", LED_IOC_SET, 2, false, true },
		{ "blink", LED_IOC_BLINK, 2, false, true },
		{ "pattern", LED_IOC_BLINK_ADV, 2, false, true },
		{ "set while forced", LED_IOC_SET, 2, true, false },
		{ "set on an empty slot", LED_IOC_SET, 13, false, false },
		{ "set out of range", LED_IOC_SET, 19, false, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_NO_FATAL_FAILURE(reload());
		uint32_t on = 100, off = 100;
		ASSERT_EQ(led_class_blink_set(2, &on, &off), 0);
		sim::class_set_trigger(c.index, true);
		if (c.forced) {
			ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), 0);
		}
		sim::clear_gpio_trace();

		long ret = 0;
		if (c.cmd == LED_IOC_SET)
			ret = send(c.cmd, led_set_req{ c.index, LED_COLOR_GREEN });
		else if (c.cmd == LED_IOC_BLINK)
			ret = send(c.cmd, led_blink_req{ c.index, LED_COLOR_DOWN,
							LED_COLOR_GREEN, 2, 0, 0,
							LED_COLOR_DOWN });
		else {
			led_blink_adv_req r = {};
			r.pattern = 0x6;
			r.index = c.index;
			r.pattern_len = 4;
			r.color_low = LED_COLOR_DOWN;
			r.color_high = LED_COLOR_GREEN;
			r.speed = 2;
			r.times = LED_TIMES_ENDLESS;
			r.end_color = LED_COLOR_DOWN;
			ret = send(c.cmd, r);
		}
		EXPECT_EQ(ret, c.index == 19 ? LED_ERR_INDEX : 0);
		if (!c.released) {
			EXPECT_THAT(sim::class_releases(), IsEmpty());
			EXPECT_TRUE(sim::class_has_trigger(c.index));
			continue;
		}
		ASSERT_EQ(sim::class_releases().size(), 1u);
		EXPECT_EQ(sim::class_releases()[0].index, c.index);
		EXPECT_EQ(sim::class_releases()[0].gpio_calls, 0u);
		EXPECT_FALSE(sim::class_has_trigger(c.index));
		if (c.cmd == LED_IOC_SET) {
			EXPECT_EQ(sim::gpio_level(line_of(2)), 1);
			EXPECT_EQ(led_data[2].blinking, 0);
		} else {
			EXPECT_EQ(led_data[2].blinking, 1);
			EXPECT_EQ(led_data[2].speed, 2u);
		}
	}
}

// A set deferred from hard IRQ context is made later, unless a request
// that came after it took the LED: a command, a class set or a class
// blink.  Otherwise the last request would be undone by an older one.
TEST_F(Class, ADeferredSetYieldsToLaterRequests)
{
	enum class later { nothing, set_cmd, blink_cmd, class_set, class_blink, defer_after };
	struct {
		const char *what;
		later between;
		bool applied;
	} cases[] = {
		{ "nothing in between", later::nothing, true },
		{ "a SET command", later::set_cmd, false },
		{ "a BLINK command", later::blink_cmd, false },
		{ "a class set", later::class_set, false },
		{ "a class blink", later::class_blink, false },
		{ "deferred after the command", later::defer_after, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_NO_FATAL_FAILURE(reload());

		uint32_t token = led_class_defer(2, 1);
		switch (c.between) {
		case later::nothing:
			break;
		case later::set_cmd:
		case later::defer_after:
			ASSERT_EQ(send(LED_IOC_SET, led_set_req{ 2, LED_COLOR_DOWN }), 0);
			break;
		case later::blink_cmd:
			ASSERT_EQ(send(LED_IOC_BLINK,
				       led_blink_req{ 2, LED_COLOR_DOWN, LED_COLOR_GREEN,
						      2, 0, 0, LED_COLOR_DOWN }), 0);
			break;
		case later::class_set:
			led_class_brightness_set(2, 0);
			break;
		case later::class_blink: {
			uint32_t on = 100, off = 100;
			ASSERT_EQ(led_class_blink_set(2, &on, &off), 0);
			break;
		}
		}
		if (c.between == later::defer_after)
			token = led_class_defer(2, 1);
		const bool was_blinking = led_data[2].blinking;
		sim::clear_gpio_trace();

		led_class_apply_deferred(2, token);
		if (c.applied) {
			EXPECT_THAT(gpio_drives(), ElementsAre(std::make_pair(line_of(2), 1u)));
			EXPECT_EQ(led_data[2].blinking, 0);
		} else {
			EXPECT_THAT(gpio_drives(), IsEmpty());
			EXPECT_EQ(led_data[2].blinking, was_blinking);
		}
	}

	// Two sets deferred at one count, the work item applying the first
	// while the second is made: applying a deferred set takes nothing, so
	// the second is still made and the LED ends as last asked.
	ASSERT_NO_FATAL_FAILURE(reload());
	const uint32_t lit = led_class_defer(2, 1);
	const uint32_t dark = led_class_defer(2, 0);
	led_class_apply_deferred(2, lit);
	EXPECT_EQ(led_class_brightness_get(2), 1u);
	led_class_apply_deferred(2, dark);
	EXPECT_EQ(led_class_brightness_get(2), 0u);
	EXPECT_EQ(sim::gpio_level(line_of(2)), 0);
}

// A class blink is stored and takes the LED in one locked section: a set
// deferred before it, applied by the work item on another CPU as soon as
// the lock is free, finds itself void and leaves the blink running.
TEST_F(Class, ABlinkTakesTheLedAsItIsStored)
{
	const uint32_t token = led_class_defer(2, 1);
	bool applied = false;

	sim::set_interleave(true, [&] {
		if (!applied && led_data[2].blinking) {
			applied = true;
			led_class_apply_deferred(2, token);
		}
	});
	uint32_t on = 100, off = 100;
	ASSERT_EQ(led_class_blink_set(2, &on, &off), 0);
	sim::set_interleave(false);
	EXPECT_TRUE(applied);
	EXPECT_EQ(led_data[2].blinking, 1);
}

// A command that turns a class LED's lamp on or off tells the class, once
// for each LED it changed; one that changes no lamp, a status query and the
// class's own requests tell it nothing.
TEST_F(Class, CommandsThatChangeALampTellTheClass)
{
	using change = std::pair<uint32_t, uint32_t>;
	auto since = [](size_t from) {
		const auto &c = sim::class_changes();
		return std::vector<change>(c.begin() + from, c.end());
	};
	size_t from = sim::class_changes().size();

	ASSERT_EQ(send(LED_IOC_SET, led_set_req{ 2, LED_COLOR_GREEN }), 0);
	EXPECT_THAT(since(from), ElementsAre(change(2, 1)));
	from = sim::class_changes().size();
	ASSERT_EQ(send(LED_IOC_SET, led_set_req{ 2, LED_COLOR_GREEN }), 0);
	led_class_brightness_set(4, 1);
	ASSERT_EQ(send(LED_IOC_GET_STATUS, led_status_req{ 4, 0, 0 }), 0);
	ASSERT_EQ(send(LED_IOC_BLINK, led_blink_req{ 5, LED_COLOR_DOWN, LED_COLOR_GREEN,
						     2, 0, 0, LED_COLOR_DOWN }), 0);
	EXPECT_THAT(since(from), IsEmpty());

	// Force darkens every lit LED, and resume drives none.
	std::vector<change> lit;
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (led_data[i].led_color && led_class_brightness_get(i))
			lit.emplace_back(i, 0);
	ASSERT_GE(lit.size(), 2u);
	from = sim::class_changes().size();
	ASSERT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ LED_FORCE_DARK }), 0);
	EXPECT_EQ(since(from), lit);
	from = sim::class_changes().size();
	ASSERT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ LED_FORCE_RESUME }), 0);
	EXPECT_THAT(since(from), IsEmpty());
}

// While the kernel panics a class set drives the lamp at once, with the
// lock free or held by a CPU the panic stopped, and forced or not; it
// leaves the lock as it found it.
TEST_F(Class, APanicSetDrivesAtOnce)
{
	uint32_t on = 100, off = 100;
	ASSERT_EQ(led_class_blink_set(2, &on, &off), 0);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), 0);
	sim::clear_gpio_trace();
	led_class_panic_set(2, 1);
	EXPECT_THAT(gpio_drives(), ElementsAre(std::make_pair(line_of(2), 1u)));
	EXPECT_EQ(led_data[2].blinking, 0);
	EXPECT_EQ(host_spin_trylock(), 1) << "the lock was left held";
	led_class_panic_set(2, 0);
	host_spin_unlock();
	EXPECT_THAT(gpio_drives(), ElementsAre(std::make_pair(line_of(2), 1u),
					       std::make_pair(line_of(2), 0u)));
	led_class_panic_set(0, 1);
	led_class_panic_set(19, 1);
	EXPECT_EQ(gpio_drives().size(), 2u);
}

// While all LEDs are forced a class blink is kept, stepping unseen, and
// drives after resume; a class stop while forced (pattern cleared, trigger
// removed) ends it for good.
TEST_F(Class, BlinksTakenWhileForcedDriveAfterResume)
{
	const uint8_t lit[2] = { 1, 0 };
	const uint32_t ms[2] = { 100, 100 };
	uint32_t on = 100, off = 100;

	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), 0);
	sim::clear_gpio_trace();
	ASSERT_EQ(led_class_blink_set(4, &on, &off), 0);
	ASSERT_EQ(led_class_pattern_set(5, lit, ms, 2, LED_CLASS_REPEAT_ENDLESS), 0);
	ASSERT_EQ(led_class_blink_set(7, &on, &off), 0);
	EXPECT_EQ(led_data[4].blinking, 1);
	EXPECT_EQ(led_data[5].blinking, 1);
	sim::advance(50);
	EXPECT_THAT(gpio_drives(), IsEmpty());

	led_class_pattern_clear(5);
	led_class_brightness_set(7, 0);
	EXPECT_EQ(led_data[5].blinking, 0);
	EXPECT_EQ(led_data[7].blinking, 0);
	EXPECT_THAT(gpio_drives(), IsEmpty());

	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_RESUME), 0);
	sim::clear_gpio_trace();
	sim::advance(50);
	EXPECT_EQ(line_steps(line_of(4)).size(), 5u);
	EXPECT_TRUE(line_steps(line_of(5)).empty());
	EXPECT_TRUE(line_steps(line_of(7)).empty());
}

} // namespace
