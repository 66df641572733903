// SPDX-License-Identifier: GPL-2.0-only
// The status report read from the control file.

#include "fixture.h"

#include "kernel/led_report.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char header[] =
	"Output: \n"
	"LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\tpattern_len\tcolor_low\t"
	"color_high\t\tspeed\ttimes\n";

std::string steady_row(int index, int gpio, int pin)
{
	char buf[64];
	snprintf(buf, sizeof(buf), "%-9d\t%-10d\t%-4d\t%-6d\n", index, gpio, pin, 0);
	return buf;
}

class Report : public LoadedTest {
protected:
	void SetUp() override
	{
		LoadedTest::SetUp();
		ASSERT_TRUE(f.open());
	}
	// The row of slot `index` in a report.
	static std::string row(const std::string &report, int index)
	{
		size_t at = std::strlen(header);
		for (int i = 1; i < index; i++)
			at = report.find('\n', at) + 1;
		return report.substr(at, report.find('\n', at) + 1 - at);
	}
	sim::ctl_file f;
};

TEST_F(Report, AtLoadByteForByte)
{
	sim::gpio_set_pin(0, -7);	// whatever the driver says goes in unchanged
	std::string expect = header;
	for (int i = 1; i <= 18; i++) {
		const int g = static_cast<int>(line_of(i));
		const int pin = g ? 100 + g : -7;
		if (i != 3) {
			expect += steady_row(i, g, pin);
			continue;
		}
		// The board's blink: pattern 0x2 of 2 steps, dark and red.
		char lead[64];
		snprintf(lead, sizeof(lead), "%-9d\t%-10d\t%-4d\t%-6d", i, g, pin, 1);
		expect += std::string(lead) + "\t0x2    \t2          \t"
			  "[ down ] \t[ red ]   \t\t1  HZ\t0xffff\n";
	}
	EXPECT_EQ(row(expect, 13), "13       \t0         \t-7  \t0     \n");
	EXPECT_EQ(f.read_all(), expect);
}

TEST_F(Report, ColourNames)
{
	struct {
		uint32_t color;
		const char *names;
	} cases[] = {
		{ 0, "[ ]" },
		{ 0x02, "[ green ]" },
		{ 0x05, "[ down red ]" },
		{ 0x3F, "[ down green red orange yellow blue ]" },
		{ 0xFFFF, "[ down green red orange yellow blue all ]" },
		{ 0xFFFFFFFF, "[ down green red orange yellow blue ]" },
		{ 0x40, "[ ]" },
		{ 0x1FFFF, "[ down green red orange yellow blue ]" },
	};
	for (const auto &c : cases) {
		char names[LED_COLOR_NAMES_SIZE] = {};
		EXPECT_EQ(color_led(c.color, names), 0);
		EXPECT_STREQ(names, c.names) << std::hex << c.color;
	}
	// It appends to what the string already holds.
	char names[LED_COLOR_NAMES_SIZE] = "x";
	color_led(0x04, names);
	EXPECT_STREQ(names, "x[ red ]");
}

TEST_F(Report, BlinkingRowsCarryNoNamesOver)
{
	ASSERT_EQ(hal_set_led_blink_adv(2, 25, 0xA, 4, 0x3F, 0xFFFF, 3, 0), LED_OK);
	ASSERT_EQ(hal_set_led_blink_adv(4, 100, 0xFFFFFFFFFFFFFFFFull, 0xAB, LED_COLOR_GREEN,
					LED_COLOR_RED, 0xFFFF, 0), LED_OK);
	const std::string report = f.read_all();
	EXPECT_EQ(row(report, 2),
		  "2        \t8         \t108 \t1     \t0x10   \t4          \t"
		  "[ down green red orange yellow blue ]\t"
		  "[ down green red orange yellow blue all ]\t\t25 HZ\t0xc\n");
	EXPECT_EQ(row(report, 4),
		  "4        \t10        \t110 \t1     \t0x18446744073709551615\tab         \t"
		  "[ green ]\t[ red ]   \t\t100 HZ\t0xffff\n");
}

TEST_F(Report, FiniteBudgetShowsWhatIsLeft)
{
	ASSERT_EQ(hal_set_led_blink(5, 1, 2, 1, 4, 0, 0), LED_OK);	// 4 steps
	EXPECT_THAT(row(f.read_all(), 5), HasSubstr("\t\t1  HZ\t0x4\n"));
	sim::advance(60);
	ASSERT_TRUE(f.open());
	EXPECT_THAT(row(f.read_all(), 5), HasSubstr("\t\t1  HZ\t0x3\n"));
}

TEST_F(Report, WidestReportReachesItsBoundExactly)
{
	for (uint32_t i = 1; i <= 18; i++) {
		led_entry &e = led_data[i];
		e.gpio_index = 0x80000000u;	// -2147483648, 11 characters
		e.blinking = 1;
		e.pattern = ~0ull;
		e.pattern_len = 0xFF;
		e.color_low = e.color_high = 0xFFFF;
		e.speed = 0x80000000u;
		e.times = 0xFFFE;
	}
	sim::gpio_set_pin(0x80000000u, INT32_MIN);
	led_data[3].speed = 0x80000000u;
	const uint32_t before = sim::report_compositions();
	const std::string report = f.read_all();
	EXPECT_EQ(report.size(), LED_REPORT_MAX_LEN);
	// It fits seq_file's first buffer: composed once, never retried.
	EXPECT_EQ(sim::report_compositions() - before, 1u);
	EXPECT_EQ(report.back(), '\n');
	EXPECT_THAT(report, Not(HasSubstr(std::string(1, '\0'))));
}

TEST_F(Report, PiecesAddUpToOneReport)
{
	const std::string whole = f.read_all();
	for (unsigned long piece : { 1ul, 7ul, 100ul, 4096ul }) {
		SCOPED_TRACE(piece);
		ASSERT_TRUE(f.open());
		const uint32_t before = sim::report_compositions();
		EXPECT_EQ(f.read_all(piece), whole);
		EXPECT_EQ(sim::report_compositions() - before, 1u);
	}
	// Composed once: a change between pieces does not show in the rest.
	ASSERT_TRUE(f.open());
	sim::map(0x20000, 4096, sim::perm::read_write);
	ASSERT_EQ(f.read(0x20000, 100).value, 100);
	ASSERT_EQ(hal_set_led_blink(18 - 6, 1, 2, 1, 0, 0, 0), LED_OK);	// slot 12
	std::string rest = f.read_all();
	std::string first(100, '\0');
	sim::peek(0x20000, first.data(), 100);
	EXPECT_EQ(first + rest, whole);
	// At the end: end of file, whatever the count.
	EXPECT_EQ(f.read(0x20000, 4096).value, 0);
	// A seek to 0 composes afresh.
	ASSERT_EQ(f.lseek(0).value, 0);
	EXPECT_NE(f.read_all(), whole);
}

TEST_F(Report, CountZeroDeliversNothing)
{
	sim::map(0x20000, 4096, sim::perm::read_write);
	sim::sysret r = f.read(0x20000, 0);
	EXPECT_EQ(r.value, 0);
	EXPECT_EQ(f.pos(), 0);
	EXPECT_THAT(f.read_all(), HasSubstr("LED_Index"));
}

TEST_F(Report, UnwritableBufferGivesEfaultAndKeepsThePosition)
{
	sim::map(0x20000, 4096, sim::perm::read);
	for (unsigned long buf : { 0ul, 0x20000ul, 0x30000ul, 0x80000000ul }) {
		sim::sysret r = f.read(buf, 100);
		EXPECT_EQ(r.value, -1);
		EXPECT_EQ(r.err, EFAULT);
		EXPECT_EQ(f.pos(), 0);
	}
	// The report is still delivered whole afterwards.
	const std::string report = f.read_all();
	EXPECT_EQ(report.rfind(header, 0), 0u);
	EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 20);
	// A buffer that ends part-way gives a short read, then the rest.
	ASSERT_TRUE(f.open());
	sim::map(0x40000, 4096, sim::perm::read_write);
	sim::sysret r = f.read(0x40000 + 4096 - 10, 100);
	EXPECT_EQ(r.value, 10);
	EXPECT_EQ(f.pos(), 10);
	EXPECT_EQ(f.read_all().size() + 10, report.size());
}

} // namespace
