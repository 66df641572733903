// SPDX-License-Identifier: GPL-2.0-only
// The report parser on reports composed by the core on the simulated
// kernel, and on reports that are not the board's.

#include <climits>
#include <string>
#include <vector>

#include "ledreport.h"
#include "tests/unit/fixture.h"
#include "led/led_table.h"
#include "blink/blink.h"

namespace {

using ::testing::StartsWith;

class ReportParse : public LoadedTest {
protected:
	static std::string report()
	{
		sim::ctl_file f;
		EXPECT_TRUE(f.open());
		return f.read_all();
	}
	static std::vector<ledreport::row> parsed()
	{
		std::vector<ledreport::row> rows;
		std::string err;
		EXPECT_TRUE(ledreport::parse(report(), rows, err)) << err;
		return rows;
	}
};

TEST_F(ReportParse, EveryRowAtLoad)
{
	sim::gpio_set_pin(0, -7);	// slots without an LED sit on line 0
	std::vector<ledreport::row> rows = parsed();
	ASSERT_EQ(rows.size(), 18u);
	for (uint32_t i = 1; i <= 18; i++) {
		const ledreport::row &r = rows[i - 1];
		SCOPED_TRACE(i);
		EXPECT_EQ(r.index, i);
		EXPECT_EQ(r.gpio, led_data[i].gpio_index);
		EXPECT_EQ(r.pin, i <= 12 ? int32_t(100 + led_data[i].gpio_index) : -7);
		EXPECT_EQ(r.blinking, i == 3);
		EXPECT_EQ(r.state, ledreport::lamp::unknown);
	}
	const ledreport::row &r = rows[2];
	EXPECT_EQ(r.pattern, 0x2u);
	EXPECT_EQ(r.pattern_len, 2);
	EXPECT_EQ(r.color_low, LED_COLOR_DOWN);
	EXPECT_EQ(r.color_high, LED_COLOR_RED);
	EXPECT_EQ(r.speed, 1u);
	EXPECT_EQ(r.times, LED_TIMES_ENDLESS);
}

// Each blink form as the module stores it, read back from its row.
TEST_F(ReportParse, BlinkForms)
{
	struct {
		const char *what;
		int32_t (*program)();
		uint32_t index;
		uint64_t pattern;
		uint8_t len;
		uint32_t low, high, speed;
		uint16_t times;
	} cases[] = {
		{ "count", [] { return hal_set_led_blink(1, 0x01, 0x02, 5, 7, 0, 0x04); },
		  1, 0x2, 2, 0x01, 0x02, 5, 6 },
		{ "seconds", [] { return hal_set_led_blink(2, 0x04, 0x08, 3, 100, 4, 0); },
		  2, 0x2, 2, 0x04, 0x08, 3, 24 },
		{ "endless", [] { return hal_set_led_blink(4, 0x10, 0x20, 25, 0, 0, 0); },
		  4, 0x2, 2, 0x10, 0x20, 25, LED_TIMES_ENDLESS },
		{ "pattern", [] { return hal_set_led_blink_adv(5, 100, 0x2d, 6, 0x01, 0x3F, 3, 0); },
		  5, 0x2d, 6, 0x01, 0x3F, 100, 18 },
		{ "pattern endless",
		  [] { return hal_set_led_blink_adv(6, 7, 0xA, 0, 0xFFFF, 0x05, 0xFFFF, 0); },
		  6, 0xA, 0, 0xFFFF, 0x05, 7, LED_TIMES_ENDLESS },
		{ "preset", led_blink_usb, 6, 0x2, 2, 0x01, 0x02, 5, 40 },
		// Bits above 0x20 have no name: the report shows only the rest.
		{ "unknown bits", [] { return hal_set_led_blink_adv(7, 1, 1, 1, 0x40, 0x1FFC2, 9, 0); },
		  7, 1, 1, 0, 0x02, 1, 9 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(c.program(), LED_OK);
		const ledreport::row r = parsed()[c.index - 1];
		EXPECT_TRUE(r.blinking);
		EXPECT_EQ(r.pattern, c.pattern);
		EXPECT_EQ(r.pattern_len, c.len);
		EXPECT_EQ(r.color_low, c.low);
		EXPECT_EQ(r.color_high, c.high);
		EXPECT_EQ(r.speed, c.speed);
		EXPECT_EQ(r.times, c.times);
	}
	// A finite blink counts down, then its row is steady again.
	sim::advance(10 * 50);
	EXPECT_FALSE(parsed()[0].blinking);
}

TEST_F(ReportParse, WidestValues)
{
	for (uint32_t i = 1; i <= 18; i++) {
		led_entry &e = led_data[i];
		e.gpio_index = 0x80000000u;
		e.blinking = 1;
		e.pattern = ~0ull;
		e.pattern_len = 0xFF;
		e.color_low = 0xFFFF;
		e.color_high = 0xFFFFFFFFu;
		e.speed = 0x80000000u;
		e.times = 0xFFFE;
	}
	sim::gpio_set_pin(0x80000000u, INT32_MIN);
	for (const ledreport::row &r : parsed()) {
		SCOPED_TRACE(r.index);
		EXPECT_EQ(r.gpio, 0x80000000u);
		EXPECT_EQ(r.pin, INT32_MIN);
		EXPECT_EQ(r.pattern, ~0ull);
		EXPECT_EQ(r.pattern_len, 0xFF);
		EXPECT_EQ(r.color_low, 0xFFFFu);
		EXPECT_EQ(r.color_high, 0x3Fu);
		EXPECT_EQ(r.speed, 0x80000000u);
		EXPECT_EQ(r.times, 0xFFFE);
	}
	led_data[5].speed = 0x7FFFFFFF;
	led_data[5].gpio_index = 0x7FFFFFFF;
	sim::gpio_set_pin(0x7FFFFFFF, INT32_MAX);
	const ledreport::row r = parsed()[4];
	EXPECT_EQ(r.speed, 0x7FFFFFFFu);
	EXPECT_EQ(r.pin, INT32_MAX);
}

// Reports that are not the board's: each fails and names its line.
TEST_F(ReportParse, Malformed)
{
	ASSERT_EQ(hal_set_led_blink_adv(2, 25, 0xA, 4, 0x3F, 0xFFFF, 3, 0), LED_OK);
	const std::string good = report();
	// Replaces the first `from` at or after the start of line `line`.
	auto edit = [&](int line, const std::string &from, const std::string &to) {
		size_t at = 0;
		for (int i = 1; i < line; i++)
			at = good.find('\n', at) + 1;
		at = good.find(from, at);
		EXPECT_NE(at, std::string::npos) << from;
		return good.substr(0, at) + to + good.substr(at + from.size());
	};
	const std::string row3 = "3        \t9         \t109 \t1     \t0x2    \t2          \t"
				 "[ down ] \t[ red ]   \t\t1  HZ\t0xffff\n";
	struct {
		const char *what;
		std::string text;
		const char *err;
	} cases[] = {
		{ "empty", "", "line 1: the report is empty" },
		{ "cut short", good.substr(0, good.size() - 5),
		  "line 20: the report ends in the middle of a line" },
		{ "title", edit(1, "Output: ", "Output:"), "line 1: 'Output:', expected 'Output: '" },
		{ "header", edit(2, "\t\tspeed", "\tspeed"), "line 2: not the report's header line" },
		{ "row missing", edit(3, "1        \t32        \t132 \t0     \n", ""),
		  "line 20: 17 rows, expected 18" },
		{ "row out of order", edit(3, "1        \t", "2        \t"),
		  "line 3: LED_Index '2        ', expected 1" },
		{ "row too many", good + "19       \t0         \t100 \t0     \n",
		  "line 21: 19 rows, expected 18" },
		{ "index padding", edit(3, "1        \t", "1       \t"),
		  "line 3: LED_Index '1       ', expected 1" },
		{ "gpio", edit(3, "32        ", "3x        "), "line 3: GPIO_INDEX '3x        ' is not a number" },
		{ "pin", edit(3, "132 ", "+13 "), "line 3: GPIO '+13 ' is not a number" },
		{ "status", edit(3, "0     \n", "2     \n"), "line 3: Status '2     ' is neither 0 nor 1" },
		{ "fields", edit(3, "0     \n", "0     \tx\n"),
		  "line 3: 5 fields, a row has 4 (steady) or 11 (blinking)" },
		{ "steady with blink fields", edit(5, "1     \t0x2", "0     \t0x2"),
		  "line 5: steady row with blink fields" },
		{ "blinking without", edit(3, "0     \n", "1     \n"),
		  "line 3: blinking row without its blink fields" },
		{ "pattern in hex", edit(5, "0x2    ", "0xa    "),
		  "line 5: pattern '0xa    ' is not 0x and a decimal number" },
		{ "pattern_len", edit(5, "\t2          ", "\t100        "),
		  "line 5: pattern_len '100        ' is not a hex byte" },
		{ "unknown colour", edit(5, "[ red ]   ", "[ pink ]  "),
		  "line 5: color_high '[ pink ]  ' is not a colour list" },
		{ "colour order", edit(4, "[ down green red", "[ green down red"),
		  "line 4: color_low '[ green down red orange yellow blue ]' is not a colour list" },
		{ "all alone", edit(5, "[ red ]   ", "[ all ]   "),
		  "line 5: color_high '[ all ]   ' is not a colour list" },
		{ "empty column", edit(5, "\t\t1  HZ", "\tx\t1  HZ"), "line 5: 'x' where the empty column stands" },
		{ "speed", edit(5, "1  HZ", "1 Hz "), "line 5: speed '1 Hz ' is not a number and ' HZ'" },
		{ "times", edit(5, "0xffff", "0x10000"), "line 5: times '0x10000' is not 0x and a hex number" },
		{ "times upper case", edit(5, "0xffff", "0xFFFF"), "line 5: times '0xFFFF' is not 0x and a hex number" },
		{ "crlf", edit(3, "0     \n", "0     \r\n"), "line 3: Status '0     \r' is neither 0 nor 1" },
	};
	EXPECT_THAT(good, ::testing::HasSubstr(row3));
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<ledreport::row> rows(1);
		std::string err;
		EXPECT_FALSE(ledreport::parse(c.text, rows, err));
		EXPECT_EQ(err, c.err);
		EXPECT_TRUE(rows.empty());
	}
}

} // namespace
