// SPDX-License-Identifier: GPL-2.0-only
// Blink programming and the timer pass, in virtual time, read from the
// simulated GPIO trace.

#include "fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

// The board's slot 3 stopped, and the timer armed for the next tick as if
// a pass had just run: each test starts with nothing blinking.
class Blink : public SimTest {
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		led_data[3].blinking = 0;
		host_timer_setup();
		host_timer_add(sim::jiffies() + 1);
		t0 = sim::jiffies();
	}

	// A finite on/off blink of `steps` steps on slot 5, low dark, high
	// green, end colour `end`.
	int32_t blink5(uint32_t speed, uint16_t cycles, uint32_t end = LED_COLOR_DOWN)
	{
		return hal_set_led_blink_adv(5, speed, 0x2, 2, LED_COLOR_DOWN,
					     LED_COLOR_GREEN, cycles, end);
	}

	uint32_t t0 = 0;
};

TEST_F(Blink, StepIntervalIsOneSecondOverTwiceTheSpeed)
{
	struct {
		uint32_t hz, speed, interval;
	} cases[] = {
		{ 100, 1, 50 },	{ 100, 2, 25 },	{ 100, 5, 10 },	{ 100, 10, 5 },
		{ 100, 26, 1 },	{ 100, 50, 1 },	{ 100, 51, 0 },	{ 100, 1000, 0 },
		// Twice these wraps 32 bits; they must not divide by zero.
		{ 100, 0x80000000u, 0 }, { 100, 0x80000001u, 0 },
		{ 100, 0xFFFFFFFFu, 0 },
		{ 250, 1, 125 }, { 250, 2, 62 }, { 250, 125, 1 }, { 250, 126, 0 },
		{ 1000, 1, 500 }, { 1000, 500, 1 }, { 1000, 501, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "hz " << c.hz << " speed " << c.speed);
		sim::reset(sim::default_start, c.hz);
		EXPECT_EQ(led_step_interval(c.speed), c.interval);
	}
}

TEST_F(Blink, ValidationOrderDecidesTheResult)
{
	struct {
		const char *what;
		uint32_t sw, index, speed, low, high;
		uint16_t times;
		uint8_t len;
		int32_t ret;
	} cases[] = {
		{ "forced swallows a bad index", 0, 0, 0, 0, 0, 0, 2, LED_OK },
		{ "forced swallows a valid one", 0, 5, 1, 1, 2, 1, 2, LED_OK },
		{ "index 0", 1, 0, 0, 0, 0, 0, 2, LED_ERR_INDEX },
		{ "index 19", 1, 19, 1, 1, 2, 1, 2, LED_ERR_INDEX },
		{ "no LED before colours", 1, 13, 0, 0, 0, 0, 2, LED_ERR_UNSUPPORTED },
		{ "no LED in 18", 1, 18, 1, 1, 2, 1, 2, LED_ERR_UNSUPPORTED },
		{ "low 0 before speed", 1, 5, 0, 0, 2, 0, 2, LED_ERR_UNSUPPORTED },
		{ "high 0 before speed", 1, 5, 0, 1, 0, 0, 2, LED_ERR_UNSUPPORTED },
		{ "speed 0 before times", 1, 5, 0, 1, 2, 0, 2, LED_ERR_PARAM },
		{ "times 0", 1, 5, 1, 1, 2, 0, 2, LED_ERR_PARAM },
		{ "budget 0 from length 0", 1, 5, 1, 1, 2, 3, 0, LED_ERR_PARAM },
		{ "budget at the marker", 1, 5, 1, 1, 2, 257, 255, LED_ERR_PARAM },
		{ "budget past 16 bits", 1, 5, 1, 1, 2, 0x8000, 2, LED_ERR_PARAM },
		{ "largest budget", 1, 5, 1, 1, 2, 0x7FFF, 2, LED_OK },
		{ "endless with length 0", 1, 5, 1, 1, 2, 0xFFFF, 0, LED_OK },
		{ "speed 2^31", 1, 5, 0x80000000u, 1, 2, 1, 2, LED_OK },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		sim::reset();
		SW_CTL_LED = c.sw;
		led_entry before[LED_SLOTS];
		std::copy(led_data, led_data + LED_SLOTS, before);
		EXPECT_EQ(hal_set_led_blink_adv(c.index, c.speed, 0x2, c.len, c.low,
						c.high, c.times, 0),
			  c.ret);
		if (c.ret != LED_OK || !c.sw) {
			EXPECT_EQ(std::memcmp(before, led_data, sizeof(before)), 0);
		}
		EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	}
}

TEST_F(Blink, AcceptedRequestStoresTheBlink)
{
	ASSERT_EQ(hal_set_led_blink_adv(5, 2, 0xF0F0, 8, LED_COLOR_RED,
					LED_COLOR_BLUE, 3, 0), LED_OK);
	const led_entry &e = led_data[5];
	EXPECT_EQ(e.blinking, 1);
	EXPECT_EQ(e.pattern, 0xF0F0u);
	EXPECT_EQ(e.pattern_len, 8);
	EXPECT_EQ(e.pattern_pos, 0);
	EXPECT_EQ(e.speed, 2u);
	EXPECT_EQ(e.times, 24);
	EXPECT_EQ(e.color_low, LED_COLOR_RED);
	EXPECT_EQ(e.color_high, LED_COLOR_BLUE);
	EXPECT_EQ(e.end_color, 0u);
	EXPECT_EQ(e.next_step, t0 + 25);
	EXPECT_EQ(e.cur_color, LED_COLOR_DOWN);
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(led_table_check(led_data), 0);

	ASSERT_EQ(hal_set_led_blink_adv(6, 1, 0, 3, 1, 1, 0xFFFF, 0), LED_OK);
	EXPECT_EQ(led_data[6].times, LED_TIMES_ENDLESS);
}

TEST_F(Blink, BoardBlinkStepsEveryHalfSecondFromLoad)
{
	sim::reset();
	const uint32_t load = sim::jiffies();
	ASSERT_EQ(sim::load(), 0);
	sim::clear_gpio_trace();
	sim::advance(25);
	EXPECT_EQ(sim::timer_runs(), 1u);	// the first pass, 250 ms in
	sim::advance(236);
	EXPECT_THAT(line_steps(line_of(3)), ElementsAre(step{ load + 50, 0 }, step{ load + 100, 1 },
					       step{ load + 150, 0 }, step{ load + 200, 1 },
					       step{ load + 250, 0 }));
	EXPECT_EQ(sim::gpio_trace().size(), 5u);
}

TEST_F(Blink, BoardBlinkFollowsTheKernelsTickRate)
{
	sim::reset(sim::default_start, 250);
	const uint32_t load = sim::jiffies();
	ASSERT_EQ(sim::load(), 0);
	sim::clear_gpio_trace();
	sim::advance(400);
	EXPECT_THAT(line_steps(line_of(3)), ElementsAre(step{ load + 125, 0 }, step{ load + 250, 1 },
					       step{ load + 375, 0 }));
	// With nothing blinking, the pass wakes one second of ticks later.
	ASSERT_EQ(hal_set_led(3, LED_COLOR_DOWN), LED_OK);
	sim::advance(200);
	EXPECT_EQ(sim::timer_expires() - sim::jiffies() <= 250u, true);
	sim::run_pass_now();
	EXPECT_EQ(sim::timer_expires(), sim::jiffies() + 250);
}

TEST_F(Blink, StepsFollowTheSpeedOfTheLatestProgramming)
{
	auto gaps = [] {
		std::vector<uint32_t> out;
		const auto steps = line_steps(line_of(5));
		for (size_t k = 1; k < steps.size(); k++)
			out.push_back(steps[k].tick - steps[k - 1].tick);
		return out;
	};
	ASSERT_EQ(blink5(2, 0xFFFF), LED_OK);
	sim::advance(60);		// 25-tick steps at t0 + 25 and + 50
	EXPECT_THAT(gaps(), ElementsAre(25u));
	// A new speed restarts the blink with its own interval ...
	ASSERT_EQ(blink5(5, 0xFFFF), LED_OK);
	sim::clear_gpio_trace();
	sim::advance(35);
	EXPECT_THAT(gaps(), ElementsAre(10u, 10u));
	// ... which the same request again keeps ...
	ASSERT_EQ(blink5(5, 0xFFFF, LED_COLOR_RED), LED_OK);
	sim::clear_gpio_trace();
	sim::advance(30);
	EXPECT_THAT(gaps(), ElementsAre(10u, 10u));
	// ... and a blink started afresh after a steady colour replaces.
	ASSERT_EQ(hal_set_led(5, LED_COLOR_DOWN), LED_OK);
	ASSERT_EQ(blink5(1, 0xFFFF), LED_OK);
	sim::clear_gpio_trace();
	sim::advance(160);
	EXPECT_THAT(gaps(), ElementsAre(50u, 50u));
}

TEST_F(Blink, FiniteBlinkEndsWithItsEndColour)
{
	ASSERT_EQ(blink5(1, 2, LED_COLOR_RED), LED_OK);
	EXPECT_EQ(led_data[5].times, 4);
	sim::advance(300);
	EXPECT_THAT(line_steps(line_of(5)),
		    ElementsAre(step{ t0 + 50, 0 }, step{ t0 + 100, 1 }, step{ t0 + 150, 0 },
				step{ t0 + 200, 1 }, step{ t0 + 200, 1 }));
	EXPECT_EQ(led_data[5].cur_color, LED_COLOR_RED);
	EXPECT_EQ(led_data[5].blinking, 0);
	EXPECT_EQ(led_data[5].pattern_pos, 0);
	EXPECT_EQ(led_data[5].times, 0);
}

// The drives a slot's own drive operation was called with.
std::vector<std::pair<uint32_t, uint32_t>> own_drives;

int32_t own_drive(uint32_t index, uint32_t color)
{
	own_drives.emplace_back(index, color);
	return 0;
}

// The pass builds the board's drive in; a slot with a drive operation of
// its own gets that one, with and without the trace events.
TEST_F(Blink, SlotWithItsOwnDriveIsDrivenThroughIt)
{
	for (uint32_t events : { 0u, uint32_t{ HOST_TRACE_PASS | HOST_TRACE_STEP } }) {
		SCOPED_TRACE(testing::Message() << "events " << events);
		sim::trace_enable(events);
		own_drives.clear();
		sim::clear_gpio_trace();
		led_data[5].set_color = own_drive;
		ASSERT_EQ(blink5(10, 2, LED_COLOR_RED), LED_OK);
		sim::advance(150);	// the pending pass, a second at most, then 20 ticks
		EXPECT_THAT(own_drives, ElementsAre(Pair(5u, LED_COLOR_DOWN), Pair(5u, LED_COLOR_GREEN),
						    Pair(5u, LED_COLOR_DOWN), Pair(5u, LED_COLOR_GREEN),
						    Pair(5u, LED_COLOR_RED)));
		EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	}
}

TEST_F(Blink, NothingBlinkingMeansPassesDriveNothingAndWakeASecondLater)
{
	sim::advance(1);
	EXPECT_EQ(sim::timer_expires(), sim::jiffies() + 100);
	sim::advance(300);
	EXPECT_EQ(sim::timer_runs(), 4u);
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
}

TEST_F(Blink, ForcedStateStepsUndrivenAndEndsOnTime)
{
	ASSERT_EQ(blink5(1, 2, LED_COLOR_GREEN), LED_OK);
	sim::advance(60);	// first step done at t0 + 50
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	sim::clear_gpio_trace();
	sim::advance(140);	// the remaining three steps fall due by t0 + 200
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(led_data[5].blinking, 0);
	EXPECT_EQ(led_data[5].times, 0);
	EXPECT_EQ(led_data[5].cur_color, LED_COLOR_DOWN);	// still forced dark
}

TEST_F(Blink, ResumedBlinkDrivesAgainFromItsNextStep)
{
	ASSERT_EQ(hal_set_led_blink_adv(5, 1, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN,
					0xFFFF, 0), LED_OK);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_LIT), LED_OK);
	sim::advance(120);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_RESUME), LED_OK);
	sim::clear_gpio_trace();
	sim::advance(40);	// step 3 (bit 0, dark) at t0 + 150
	EXPECT_THAT(line_steps(line_of(5)), ElementsAre(step{ t0 + 150, 0 }));
}

TEST_F(Blink, LatePassPerformsOneStepPerDueSlot)
{
	ASSERT_EQ(hal_set_led_blink_adv(5, 5, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
	host_timer_del_sync();
	sim::advance(95);	// nine and a half intervals with no pass
	sim::run_pass_now();
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(5), 0u)));
	EXPECT_EQ(led_data[5].pattern_pos, 1);
	EXPECT_EQ(led_data[5].next_step, sim::jiffies() + 10);
	EXPECT_EQ(sim::timer_expires(), sim::jiffies() + 10);
}

TEST_F(Blink, PatternLengthZeroShowsBitZeroEveryStep)
{
	// Bit 0 set, bit 1 clear: advancing the position would show dark.
	ASSERT_EQ(hal_set_led_blink_adv(5, 51, 0x1, 0, LED_COLOR_DOWN, LED_COLOR_GREEN,
					0xFFFF, 0), LED_OK);
	sim::advance(10);
	ASSERT_GE(line_steps(line_of(5)).size(), 8u);
	for (const step &s : line_steps(line_of(5)))
		EXPECT_EQ(s.level, 1u);
	EXPECT_EQ(led_data[5].pattern_pos, 0);
}

TEST_F(Blink, PatternLongerThan64BitsWrapsItsBitNumber)
{
	const uint64_t pattern = 0xA5C3000F12345679ull;
	ASSERT_EQ(hal_set_led_blink_adv(5, 51, pattern, 100, LED_COLOR_DOWN,
					LED_COLOR_GREEN, 0xFFFF, 0), LED_OK);
	sim::advance(250);
	const auto steps = line_steps(line_of(5));
	ASSERT_GE(steps.size(), 200u);
	for (size_t k = 0; k < 200; k++) {
		const uint32_t pos = k % 100;
		SCOPED_TRACE(k);
		EXPECT_EQ(steps[k].level, (pattern >> (pos % 64)) & 1u);
	}
}

TEST_F(Blink, SpeedAboveHalfTheRateStepsEveryTick)
{
	for (uint32_t speed : { 26u, 50u, 51u, 0xFFFFFFFFu }) {
		SCOPED_TRACE(speed);
		ASSERT_EQ(hal_set_led(5, LED_COLOR_DOWN), LED_OK);
		sim::clear_gpio_trace();
		ASSERT_EQ(hal_set_led_blink_adv(5, speed, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
		const uint32_t start = sim::jiffies();
		sim::advance(6);
		auto steps = line_steps(line_of(5));
		ASSERT_GE(steps.size(), 5u);
		for (size_t k = 1; k < steps.size(); k++)
			EXPECT_EQ(steps[k].tick, steps[k - 1].tick + 1);
		EXPECT_LE(steps[0].tick, start + 2);
	}
}

TEST_F(Blink, TwoDueSlotsAreDrivenInAscendingOrderOncePerPass)
{
	ASSERT_EQ(hal_set_led_blink_adv(7, 1, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
	ASSERT_EQ(hal_set_led_blink_adv(2, 1, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
	sim::advance(50);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 0u), Pair(line_of(7), 0u)));
}

TEST_F(Blink, StepsAcrossTheTickCounterWrap)
{
	// next_step lands after the wrap while the pass time is before it.
	sim::reset(0xFFFFFFF0u);
	led_data[3].blinking = 0;
	host_timer_setup();
	host_timer_add(0xFFFFFFF1u);
	ASSERT_EQ(blink5(1, 2), LED_OK);
	EXPECT_EQ(led_data[5].next_step, 0x22u);
	sim::advance(1);
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(sim::timer_expires(), 0x22u);
	sim::advance(0x40);
	EXPECT_THAT(line_steps(line_of(5)), ElementsAre(step{ 0x22u, 0 }));

	// next_step just before the wrap, found due by a pass after it; the
	// pass before it must wake for it although now + 100 has wrapped.
	sim::reset(0xFFFFFFC0u);
	led_data[3].blinking = 0;
	host_timer_setup();
	host_timer_add(0xFFFFFFC1u);
	ASSERT_EQ(hal_set_led_blink_adv(5, 1, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
	led_data[5].next_step = 0xFFFFFFFEu;
	sim::advance(1);
	EXPECT_EQ(sim::timer_expires(), 0xFFFFFFFEu);
	sim::advance(0x40 + 60);
	const auto steps = line_steps(line_of(5));
	ASSERT_GE(steps.size(), 2u);
	EXPECT_EQ(steps[0].tick, 0xFFFFFFFEu);
	EXPECT_EQ(steps[1].tick, 0xFFFFFFFEu + 50);
}

TEST_F(Blink, SameRequestKeepsThePhaseOtherSpeedRestarts)
{
	ASSERT_EQ(blink5(2, 10), LED_OK);	// 25-tick steps
	sim::advance(30);			// one step done at t0 + 25
	ASSERT_EQ(led_data[5].pattern_pos, 1);
	const uint32_t next = led_data[5].next_step;

	ASSERT_EQ(hal_set_led_blink_adv(5, 2, 0x2, 2, LED_COLOR_RED, LED_COLOR_BLUE, 3,
					LED_COLOR_GREEN), LED_OK);
	EXPECT_EQ(led_data[5].pattern_pos, 1);
	EXPECT_EQ(led_data[5].next_step, next);
	EXPECT_EQ(led_data[5].times, 6);	// new budget, not what was left
	EXPECT_EQ(led_data[5].color_low, LED_COLOR_RED);
	EXPECT_EQ(led_data[5].end_color, LED_COLOR_GREEN);

	// Only the speed differs: start afresh one new interval ahead.
	ASSERT_EQ(hal_set_led_blink_adv(5, 5, 0x2, 2, LED_COLOR_RED, LED_COLOR_BLUE, 3,
					LED_COLOR_GREEN), LED_OK);
	EXPECT_EQ(led_data[5].pattern_pos, 0);
	EXPECT_EQ(led_data[5].next_step, sim::jiffies() + 10);

	// An ended blink starts afresh even with the same request.
	led_data[5].blinking = 0;
	led_data[5].pattern_pos = 1;
	ASSERT_EQ(hal_set_led_blink_adv(5, 5, 0x2, 2, LED_COLOR_RED, LED_COLOR_BLUE, 3,
					LED_COLOR_GREEN), LED_OK);
	EXPECT_EQ(led_data[5].pattern_pos, 0);
	EXPECT_EQ(led_data[5].blinking, 1);
}

TEST_F(Blink, SimpleBlinkDerivesItsCycles)
{
	struct {
		uint32_t speed;
		uint16_t count, seconds;
		int32_t ret;
		uint16_t times;
	} cases[] = {
		{ 1, 7, 0, LED_OK, 6 },		// an odd count loses its last step
		{ 1, 0, 0, LED_OK, 0xFFFF },	// endless
		{ 2, 100, 3, LED_OK, 12 },	// seconds win: 3 x 2 cycles
		{ 1, 1, 0, LED_ERR_PARAM, 0 },	// half a cycle is none
		{ 1, 0xFFFF, 0, LED_OK, 0xFFFE },
		{ 100, 0, 100, LED_OK, 20000 },
		// seconds x speed that no longer fits a budget
		{ 1, 0, 0xFFFF, LED_ERR_PARAM, 0 },
		{ 1, 0, 0x8000, LED_ERR_PARAM, 0 },
		{ 100, 0, 1000, LED_ERR_PARAM, 0 },
		{ 0x10000, 0, 1, LED_ERR_PARAM, 0 },	// wraps to 0 in 16 bits
		{ 0x10001, 0, 0xFFFF, LED_ERR_PARAM, 0 }, // wraps to 0xFFFF
		{ 0, 0, 3, LED_ERR_PARAM, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "speed " << c.speed << " count " << c.count
						<< " seconds " << c.seconds);
		sim::reset();
		EXPECT_EQ(hal_set_led_blink(5, LED_COLOR_DOWN, LED_COLOR_GREEN, c.speed,
					    c.count, c.seconds, LED_COLOR_RED), c.ret);
		EXPECT_EQ(led_data[5].blinking, c.ret == LED_OK ? 1 : 0);
		if (c.ret == LED_OK) {
			EXPECT_EQ(led_data[5].times, c.times);
			EXPECT_EQ(led_data[5].pattern, 0x2u);
			EXPECT_EQ(led_data[5].pattern_len, 2);
		}
	}
}

TEST_F(Blink, UsbPresetBlinksSlotSixThenStaysGreen)
{
	ASSERT_EQ(led_blink_usb(), LED_OK);
	EXPECT_EQ(led_data[6].times, 40);
	sim::advance(500);
	auto steps = line_steps(line_of(6));
	ASSERT_EQ(steps.size(), 41u);
	for (size_t k = 0; k < 40; k++) {
		EXPECT_EQ(steps[k].tick, t0 + 10 * (k + 1));
		EXPECT_EQ(steps[k].level, k % 2);
	}
	EXPECT_EQ(steps[40].tick, t0 + 400);
	EXPECT_EQ(led_data[6].cur_color, LED_COLOR_GREEN);
	EXPECT_EQ(led_data[6].blinking, 0);
}

TEST_F(Blink, UsbPresetCalledAgainRestartsItsBudgetWithoutABreak)
{
	ASSERT_EQ(led_blink_usb(), LED_OK);
	sim::advance(205);	// 20 steps done
	ASSERT_EQ(led_data[6].times, 20);
	ASSERT_EQ(led_blink_usb(), LED_OK);
	EXPECT_EQ(led_data[6].times, 40);
	sim::advance(600);
	auto steps = line_steps(line_of(6));
	ASSERT_EQ(steps.size(), 61u);	// 20 + 40 steps, then green
	for (size_t k = 0; k < 60; k++)
		EXPECT_EQ(steps[k].tick, t0 + 10 * (k + 1));
	EXPECT_EQ(steps[60].tick, t0 + 600);
}

TEST_F(Blink, CommandsNeverTearARecordForAConcurrentPass)
{
	// A pass runs at every host call a command makes with bottom halves
	// enabled.  Before each one, every blinking slot must be whole: the
	// values of one request, with next_step from the same request.
	int passes = 0;
	sim::set_interleave(true, [&] {
		passes++;
		ASSERT_EQ(led_table_check(led_data), 0);
		const led_entry &e = led_data[5];
		if (e.blinking) {
			EXPECT_TRUE(e.speed == 1 || e.speed == 5) << e.speed;
			const uint32_t interval = e.speed == 1 ? 50 : 10;
			EXPECT_FALSE(host_tick_before(sim::jiffies() + interval, e.next_step));
			EXPECT_EQ(led_step_ticks[5], interval);
			EXPECT_EQ(e.pattern, e.speed == 1 ? 0x2u : 0x5u);
			EXPECT_NE(e.times, 0);
		}
	});
	led_data[5].next_step = sim::jiffies() + 5000;	// a stale value
	ASSERT_EQ(blink5(1, 2), LED_OK);
	sim::advance(20);
	ASSERT_EQ(hal_set_led_blink_adv(5, 5, 0x5, 3, 1, 2, 4, 0), LED_OK);
	sim::advance(20);
	ASSERT_EQ(hal_set_led(5, LED_COLOR_GREEN), LED_OK);
	ASSERT_EQ(hal_set_led_blink(5, 1, 2, 1, 8, 0, 0), LED_OK);
	sim::set_interleave(false);
	EXPECT_GT(passes, 0);
}

TEST_F(Blink, ProgrammingReadsTheSwitchUnderTheLock)
{
	// Software control goes off just before the programming takes the
	// lock, as a force on another CPU could do: the blink must not start.
	bool forced = false;
	sim::set_interleave(true, [&] {
		if (!forced)
			SW_CTL_LED = 0;
		forced = true;
	});
	EXPECT_EQ(blink5(1, 2), LED_OK);
	sim::set_interleave(false);
	ASSERT_TRUE(forced);
	EXPECT_EQ(led_data[5].blinking, 0);
	EXPECT_EQ(led_data[5].times, 0);
}

TEST_F(Blink, NoPassDrivesAfterAForceBegins)
{
	// Slot 5 steps at every tick; a pass may run between the force's
	// drives, but none may drive once the force has begun.
	ASSERT_EQ(hal_set_led_blink_adv(5, 100, 0x2, 2, 1, 2, 0xFFFF, 0), LED_OK);
	sim::advance(3);
	ASSERT_FALSE(sim::gpio_trace().empty());
	sim::clear_gpio_trace();
	sim::set_interleave(true);
	for (uint8_t mode : { LED_FORCE_LIT, LED_FORCE_DARK }) {
		ASSERT_EQ(hal_led_force_set_all(mode), LED_OK);
		sim::advance(3);
	}
	sim::set_interleave(false);
	const auto &trace = sim::gpio_trace();
	auto first_forced = std::find_if(trace.begin(), trace.end(),
					 [](const sim::gpio_call &c) { return !c.in_timer; });
	ASSERT_NE(first_forced, trace.end());
	for (auto it = first_forced; it != trace.end(); ++it)
		EXPECT_FALSE(it->in_timer) << "pass drove line " << it->line;
	EXPECT_EQ(sim::gpio_level(line_of(5)), 0);
}

} // namespace
