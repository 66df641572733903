// SPDX-License-Identifier: GPL-2.0-only
// LED control operations, checked against the simulated GPIO trace.

#include "fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

// Every LED's line at `level`, in slot order.
drives all_slots_at(uint32_t level)
{
	drives d;
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (led_data[i].led_color)
			d.emplace_back(line_of(i), level);
	return d;
}

struct status_result {
	int32_t ret;
	uint32_t status;
	uint32_t color;
};

status_result query(uint32_t index, uint32_t color_in = 0xDEADBEEF)
{
	status_result r{ 0, 0xDEADBEEF, color_in };
	r.ret = hal_get_led_status(index, &r.status, &r.color);
	return r;
}

using LedOps = SimTest;

TEST_F(LedOps, DriveMapsDownToTheInactiveLevelAndAllElseToActive)
{
	struct {
		uint8_t active_high;
		uint32_t color;
		uint32_t level;
	} cases[] = {
		{ 1, LED_COLOR_DOWN, 0 },   { 1, LED_COLOR_GREEN, 1 },
		{ 1, 0, 1 },                { 1, LED_COLOR_ALL, 1 },
		{ 1, 0xFFFFFFFF, 1 },       { 1, 0x03, 1 },
		{ 0, LED_COLOR_DOWN, 1 },   { 0, LED_COLOR_RED, 0 },
		{ 0, 0, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "active_high " << int(c.active_high)
						<< " color " << c.color);
		sim::clear_gpio_trace();
		led_data[2].active_high = c.active_high;
		set_led_single_color(2, c.color);
		EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), c.level)));
		EXPECT_EQ(led_data[2].cur_color, c.color);
	}
}

TEST_F(LedOps, DriveRecordsTheColourEvenWhenTheGpioFails)
{
	sim::gpio_fail(8, -5);
	EXPECT_EQ(set_led_single_color(2, LED_COLOR_GREEN), -5);
	EXPECT_EQ(led_data[2].cur_color, LED_COLOR_GREEN);
	EXPECT_EQ(sim::gpio_level(8), -1);
	// hal_set_led hides the driver's failure from its caller.
	EXPECT_EQ(hal_set_led(2, LED_COLOR_DOWN), LED_OK);
	EXPECT_EQ(query(2).status, uint32_t(LED_STATUS_DARK));
}

TEST_F(LedOps, SetLedRangeAndForcedState)
{
	struct {
		uint32_t sw;
		uint32_t index;
		int32_t ret;
		bool drives;
	} cases[] = {
		{ 1, 0, LED_ERR_INDEX, false },  { 1, 19, LED_ERR_INDEX, false },
		{ 1, 0xFFFFFFFF, LED_ERR_INDEX, false },
		{ 1, 1, LED_OK, true },          { 1, 18, LED_OK, false },
		{ 1, 13, LED_OK, false },
		// The forced state swallows every index before the range test.
		{ 0, 0, LED_OK, false },         { 0, 5, LED_OK, false },
		{ 0, 19, LED_OK, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "sw " << c.sw << " index " << c.index);
		sim::reset();
		SW_CTL_LED = c.sw;
		EXPECT_EQ(hal_set_led(c.index, LED_COLOR_RED), c.ret);
		EXPECT_EQ(sim::gpio_trace().empty(), !c.drives);
	}
}

TEST_F(LedOps, SetLedInForcedStateLeavesABlinkRunning)
{
	SW_CTL_LED = 0;
	EXPECT_EQ(hal_set_led(3, LED_COLOR_RED), LED_OK);
	EXPECT_EQ(led_data[3].blinking, 1);
	EXPECT_THAT(gpio_drives(), IsEmpty());
}

TEST_F(LedOps, SetLedStopsABlinkAndKeepsItsFields)
{
	led_data[3].pattern_pos = 1;
	led_data[3].times = 77;
	EXPECT_EQ(hal_set_led(3, LED_COLOR_GREEN), LED_OK);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(3), 1u)));
	EXPECT_EQ(led_data[3].blinking, 0);
	EXPECT_EQ(led_data[3].pattern_pos, 1);
	EXPECT_EQ(led_data[3].times, 77);
	EXPECT_EQ(led_data[3].pattern, 0x2u);
	status_result r = query(3);
	EXPECT_EQ(r.status, uint32_t(LED_STATUS_LIT));
	EXPECT_EQ(r.color, LED_COLOR_GREEN);
}

TEST_F(LedOps, StatusFollowsTheLastColourDriven)
{
	struct {
		uint32_t color;
		uint32_t status;
	} cases[] = {
		{ LED_COLOR_RED, LED_STATUS_LIT },   // a colour the LED lacks
		{ 0, LED_STATUS_LIT },
		{ LED_COLOR_DOWN, LED_STATUS_DARK },
		{ LED_COLOR_ALL, LED_STATUS_LIT },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.color);
		ASSERT_EQ(hal_set_led(2, c.color), LED_OK);
		status_result r = query(2);
		EXPECT_EQ(r.ret, LED_OK);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.color, c.color);
	}
}

TEST_F(LedOps, StatusOfABlinkingSlotLeavesTheCallersColour)
{
	status_result r = query(3, 0x12345678);
	EXPECT_EQ(r.ret, LED_OK);
	EXPECT_EQ(r.status, uint32_t(LED_STATUS_BLINKING));
	EXPECT_EQ(r.color, 0x12345678u);
}

TEST_F(LedOps, StatusRangeWritesNothingOutside)
{
	for (uint32_t index : { 0u, 19u, 25u }) {
		status_result r = query(index, 0x55);
		EXPECT_EQ(r.ret, LED_ERR_INDEX);
		EXPECT_EQ(r.status, 0xDEADBEEFu);
		EXPECT_EQ(r.color, 0x55u);
	}
	// An empty slot answers from its record, in the forced state too.
	SW_CTL_LED = 0;
	status_result r = query(15);
	EXPECT_EQ(r.ret, LED_OK);
	EXPECT_EQ(r.status, uint32_t(LED_STATUS_LIT));
	EXPECT_EQ(r.color, 0u);
}

TEST_F(LedOps, ForceDarkDrivesEveryLedInAscendingOrder)
{
	EXPECT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	EXPECT_EQ(SW_CTL_LED, 0u);
	EXPECT_THAT(gpio_drives(), ElementsAreArray(all_slots_at(0)));
	EXPECT_EQ(led_data[3].blinking, 1);
	EXPECT_EQ(query(3).status, uint32_t(LED_STATUS_BLINKING));
	// Forced again: every LED is driven again.
	sim::clear_gpio_trace();
	EXPECT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	EXPECT_EQ(sim::gpio_trace().size(), board_leds());
}

TEST_F(LedOps, ForceLitUsesEachLedsOwnColour)
{
	EXPECT_EQ(hal_led_force_set_all(LED_FORCE_LIT), LED_OK);
	EXPECT_THAT(gpio_drives(), ElementsAreArray(all_slots_at(1)));
	// Slot 3 is red among green ones; it still blinks, undriven.
	EXPECT_EQ(led_data[3].cur_color, led_data[3].led_color);
	EXPECT_NE(led_data[3].led_color, led_data[1].led_color);
	for (uint32_t i : { 1u, 2u, 4u, 12u }) {
		status_result r = query(i);
		EXPECT_EQ(r.status, uint32_t(LED_STATUS_LIT));
		EXPECT_EQ(r.color, led_data[i].led_color);
	}
}

TEST_F(LedOps, ResumeDrivesNothingAndRestoresControl)
{
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	ASSERT_EQ(hal_set_led(1, LED_COLOR_GREEN), LED_OK);
	sim::clear_gpio_trace();
	EXPECT_EQ(hal_led_force_set_all(LED_FORCE_RESUME), LED_OK);
	EXPECT_EQ(SW_CTL_LED, 1u);
	EXPECT_THAT(gpio_drives(), IsEmpty());
	EXPECT_EQ(hal_set_led(1, LED_COLOR_GREEN), LED_OK);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(1), 1u)));
}

TEST_F(LedOps, BadForceModeChangesNothing)
{
	for (uint32_t sw : { 0u, 1u }) {
		for (int mode : { 3, 4, 255 }) {
			SW_CTL_LED = sw;
			EXPECT_EQ(hal_led_force_set_all(static_cast<uint8_t>(mode)),
				  LED_ERR_FORCE_MODE);
			EXPECT_EQ(SW_CTL_LED, sw);
		}
	}
	EXPECT_THAT(gpio_drives(), IsEmpty());
}

// Both run with spin_led_lock held, as the timer pass and the commands
// call them.
TEST_F(LedOps, GuardedDriveObeysTheSwitchUnguardedDoesNot)
{
	host_spin_lock_bh();
	SW_CTL_LED = 0;
	EXPECT_EQ(ral_set_led(2, LED_COLOR_GREEN), 0);
	EXPECT_THAT(gpio_drives(), IsEmpty());
	EXPECT_EQ(sal_set_led(2, LED_COLOR_GREEN), 0);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 1u)));
	SW_CTL_LED = 1;
	EXPECT_EQ(ral_set_led(2, LED_COLOR_DOWN), 0);
	// Slots 0, 13 and 19 have nothing to drive.
	for (uint32_t i : { 0u, 13u, 19u }) {
		EXPECT_EQ(ral_set_led(i, LED_COLOR_GREEN), 0);
		EXPECT_EQ(sal_set_led(i, LED_COLOR_GREEN), 0);
	}
	host_spin_unlock_bh();
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 1u), Pair(line_of(2), 0u)));
	EXPECT_EQ(led_data[2].blinking, 0);
}

TEST_F(LedOps, ColourSupportNeedsAnLedAndAColour)
{
	EXPECT_EQ(is_color_supported(1, LED_COLOR_RED), 1);
	EXPECT_EQ(is_color_supported(1, 0), 0);
	for (uint32_t i : { 0u, 13u, 18u, 19u })
		EXPECT_EQ(is_color_supported(i, LED_COLOR_GREEN), 0);
}

TEST_F(LedOps, SharedLineKeepsEachSlotsOwnColour)
{
	const uint32_t shared = line_of(11);
	ASSERT_EQ(line_of(12), shared);
	ASSERT_EQ(hal_set_led(11, LED_COLOR_GREEN), LED_OK);
	ASSERT_EQ(hal_set_led(12, LED_COLOR_DOWN), LED_OK);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(shared, 1u), Pair(shared, 0u)));
	EXPECT_EQ(sim::gpio_level(shared), 0);
	EXPECT_EQ(query(11).color, LED_COLOR_GREEN);
	EXPECT_EQ(query(12).color, LED_COLOR_DOWN);
}

TEST_F(LedOps, InitLightsSlotOneAndSchedulesSlotThree)
{
	const uint32_t t0 = sim::jiffies();
	led_init();
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(1), 1u)));
	EXPECT_EQ(led_data[3].next_step, t0 + 50);
	status_result one = query(1), two = query(2);
	EXPECT_EQ(one.status, uint32_t(LED_STATUS_LIT));
	EXPECT_EQ(one.color, led_data[1].init_color);
	EXPECT_EQ(two.status, uint32_t(LED_STATUS_DARK));
	EXPECT_EQ(two.color, LED_COLOR_DOWN);
}

TEST_F(LedOps, InitWorksOnTheTableAsItFindsIt)
{
	// A command before init stopped slot 3's blink and forced all dark.
	ASSERT_EQ(hal_set_led(3, LED_COLOR_DOWN), LED_OK);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	sim::clear_gpio_trace();
	led_init();
	// Init ignores the switch: slot 1 green, slot 3 to its init colour.
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(1), 1u), Pair(line_of(3), 1u)));
	EXPECT_EQ(led_data[3].cur_color, led_data[3].init_color);
}

} // namespace
