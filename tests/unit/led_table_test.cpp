// SPDX-License-Identifier: GPL-2.0-only
// The board table and its invariants.

#include "fixture.h"

namespace {

using LedTable = SimTest;

TEST_F(LedTable, BoardTableHoldsItsInvariants)
{
	EXPECT_EQ(led_table_check(led_data), 0);
}

TEST_F(LedTable, BoardSlotsMatchTheBoard)
{
	const uint32_t gpio[] = { 32, 8, 9, 10, 13, 29, 25, 21, 22, 28, 35, 35 };
	for (uint32_t i = 1; i <= 12; i++) {
		SCOPED_TRACE(i);
		const led_entry &e = led_data[i];
		EXPECT_EQ(e.gpio_index, gpio[i - 1]);
		EXPECT_EQ(e.led_color, i == 3 ? LED_COLOR_RED : LED_COLOR_GREEN);
		EXPECT_EQ(e.active_high, 1);
		EXPECT_EQ(e.init_on_load, (i == 1 || i == 3) ? 1 : 0);
		EXPECT_EQ(e.cur_color, LED_COLOR_DOWN);
		EXPECT_EQ(e.set_color, &set_led_single_color);
		EXPECT_EQ(e.blinking, i == 3 ? 1 : 0);
	}
	EXPECT_EQ(led_data[1].init_color, LED_COLOR_GREEN);
	EXPECT_EQ(led_data[3].init_color, LED_COLOR_RED);
	for (uint32_t i : { 0u, 13u, 14u, 15u, 16u, 17u, 18u, 19u }) {
		SCOPED_TRACE(i);
		const led_entry &e = led_data[i];
		EXPECT_EQ(e.gpio_index, 0u);
		EXPECT_EQ(e.led_color, 0u);
		EXPECT_EQ(e.cur_color, 0u);
		EXPECT_EQ(e.init_on_load, 0);
		EXPECT_EQ(e.blinking, 0);
		EXPECT_EQ(e.set_color, nullptr);
	}
	EXPECT_EQ(SW_CTL_LED, 1u);
}

TEST_F(LedTable, SlotThreeStartsAsAnEndlessBlink)
{
	const led_entry &e = led_data[3];
	EXPECT_EQ(e.pattern, 0x2u);
	EXPECT_EQ(e.pattern_len, 2);
	EXPECT_EQ(e.pattern_pos, 0);
	EXPECT_EQ(e.times, LED_TIMES_ENDLESS);
	EXPECT_EQ(e.color_low, LED_COLOR_DOWN);
	EXPECT_EQ(e.color_high, LED_COLOR_RED);
	EXPECT_EQ(e.end_color, LED_COLOR_DOWN);
	EXPECT_EQ(e.speed, 1u);
}

// Each broken invariant is reported by its number.
TEST_F(LedTable, CheckNamesTheBrokenInvariant)
{
	struct {
		const char *what;
		void (*breakit)(led_entry *t);
		int expect;
	} cases[] = {
		{ "drive without LED", [](led_entry *t) { t[13].set_color = set_led_single_color; }, 1 },
		{ "colour 0 on an LED", [](led_entry *t) { t[2].led_color = 0; }, 1 },
		{ "init without drive", [](led_entry *t) { t[14].init_on_load = 1; }, 2 },
		{ "blinking at speed 0", [](led_entry *t) { t[5].blinking = 1; t[5].speed = 0; }, 3 },
		{ "blinking 2", [](led_entry *t) { t[5].blinking = 2; t[5].speed = 1; }, 4 },
		{ "blinking in colour 0", [](led_entry *t) { t[3].color_low = 0; }, 5 },
		{ "LED in slot 0", [](led_entry *t) { t[0].led_color = 2; t[0].set_color = set_led_single_color; }, 6 },
		{ "LED in slot 19", [](led_entry *t) { t[19].led_color = 2; t[19].set_color = set_led_single_color; }, 6 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		led_entry t[LED_SLOTS];
		std::copy(led_data, led_data + LED_SLOTS, t);
		c.breakit(t);
		EXPECT_EQ(led_table_check(t), c.expect);
	}
}

} // namespace
