// SPDX-License-Identifier: GPL-2.0-only
// The five commands through the control file, with real record bytes in
// simulated user memory.

#include "fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr unsigned long rec = 0x10000;		// a mapped, writable page
constexpr unsigned long unmapped = 0x30000;
constexpr unsigned long ro = 0x40000;		// a read-only page
constexpr unsigned long edge = 0x50000;		// last mapped page before a hole

class Cmd : public LoadedTest {
protected:
	void SetUp() override
	{
		LoadedTest::SetUp();
		sim::map(rec, sim::page_size, sim::perm::read_write);
		sim::map(ro, sim::page_size, sim::perm::read);
		sim::map(edge, sim::page_size, sim::perm::read_write);
		ASSERT_TRUE(f.open());
	}

	template <class T> sim::sysret send(unsigned int cmd, const T &r, unsigned long at = rec)
	{
		sim::poke(at, r);
		return f.ioctl(cmd, at);
	}

	// Snapshot of everything a refused command must leave alone.
	struct snapshot {
		led_entry table[LED_SLOTS];
		uint32_t sw;
	};
	snapshot take()
	{
		snapshot s;
		std::copy(led_data, led_data + LED_SLOTS, s.table);
		s.sw = SW_CTL_LED;
		return s;
	}
	void expect_unchanged(const snapshot &s)
	{
		EXPECT_EQ(std::memcmp(s.table, led_data, sizeof(s.table)), 0);
		EXPECT_EQ(s.sw, SW_CTL_LED);
		EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	}

	sim::ctl_file f;
};

TEST_F(Cmd, SetDrivesTheLed)
{
	sim::sysret r = send(LED_IOC_SET, led_set_req{ 2, LED_COLOR_GREEN });
	EXPECT_EQ(r.value, 0);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 1u)));
	EXPECT_EQ(send(LED_IOC_SET, led_set_req{ 0, 1 }).value, LED_ERR_INDEX);
	EXPECT_EQ(send(LED_IOC_SET, led_set_req{ 19, 1 }).value, LED_ERR_INDEX);
	// Ends slot 3's board blink.
	EXPECT_EQ(send(LED_IOC_SET, led_set_req{ 3, LED_COLOR_DOWN }).value, 0);
	EXPECT_EQ(led_data[3].blinking, 0);
}

TEST_F(Cmd, BlinkRecordReachesTheSimpleBlink)
{
	led_blink_req b{ 5, LED_COLOR_DOWN, LED_COLOR_RED, 2, 7, 0, LED_COLOR_BLUE };
	EXPECT_EQ(send(LED_IOC_BLINK, b).value, 0);
	EXPECT_EQ(led_data[5].times, 6);
	EXPECT_EQ(led_data[5].speed, 2u);
	EXPECT_EQ(led_data[5].color_high, LED_COLOR_RED);
	EXPECT_EQ(led_data[5].end_color, LED_COLOR_BLUE);
	b.seconds = 3;
	EXPECT_EQ(send(LED_IOC_BLINK, b).value, 0);
	EXPECT_EQ(led_data[5].times, 12);
	// One lamp change is no whole cycle.
	led_blink_req one{ 5, 1, 2, 1, 1, 0, 0 };
	EXPECT_EQ(send(LED_IOC_BLINK, one).value, LED_ERR_PARAM);
}

TEST_F(Cmd, PatternRecordIgnoresItsPaddingBytes)
{
	uint8_t raw[sizeof(led_blink_adv_req)];
	std::memset(raw, 0xA5, sizeof(raw));	// garbage everywhere first
	led_blink_adv_req a;
	std::memcpy(&a, raw, sizeof(a));
	a.pattern = 0x8000000000000005ull;
	a.index = 4;
	a.pattern_len = 64;
	a.color_low = LED_COLOR_DOWN;
	a.color_high = LED_COLOR_GREEN;
	a.speed = 10;
	a.times = 2;
	a.end_color = LED_COLOR_RED;
	EXPECT_EQ(send(LED_IOC_BLINK_ADV, a).value, 0);
	const led_entry &e = led_data[4];
	EXPECT_EQ(e.pattern, 0x8000000000000005ull);
	EXPECT_EQ(e.pattern_len, 64);
	EXPECT_EQ(e.color_low, LED_COLOR_DOWN);
	EXPECT_EQ(e.color_high, LED_COLOR_GREEN);
	EXPECT_EQ(e.speed, 10u);
	EXPECT_EQ(e.times, 128);
	EXPECT_EQ(e.end_color, LED_COLOR_RED);
}

TEST_F(Cmd, StatusIsWrittenBack)
{
	struct {
		uint32_t index, color_in;
		long ret;
		uint32_t status, color;
	} cases[] = {
		{ 1, 0x77, 0, LED_STATUS_LIT, LED_COLOR_GREEN },
		{ 2, 0x77, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
		{ 3, 0x77, 0, LED_STATUS_BLINKING, 0x77 },	// colour as sent
		{ 14, 0x77, 0, LED_STATUS_LIT, 0 },
		{ 25, 0x77, LED_ERR_INDEX, 0x99, 0x77 },	// written back as sent
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.index);
		sim::sysret r = send(LED_IOC_GET_STATUS, led_status_req{ c.index, 0x99, c.color_in });
		EXPECT_EQ(r.value, c.ret);
		auto back = sim::peek<led_status_req>(rec);
		EXPECT_EQ(back.index, c.index);
		EXPECT_EQ(back.status, c.status);
		EXPECT_EQ(back.color, c.color);
	}
}

TEST_F(Cmd, ForceThroughTheCommand)
{
	EXPECT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ 3 }).value, LED_ERR_FORCE_MODE);
	EXPECT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ 255 }).value, LED_ERR_FORCE_MODE);
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ LED_FORCE_DARK }).value, 0);
	EXPECT_EQ(sim::gpio_trace().size(), board_leds());

	// Forced: set and blink requests succeed and change nothing.
	sim::clear_gpio_trace();
	snapshot s = take();
	EXPECT_EQ(send(LED_IOC_SET, led_set_req{ 99, 2 }).value, 0);
	EXPECT_EQ(send(LED_IOC_BLINK, led_blink_req{ 5, 1, 2, 1, 0, 0, 0 }).value, 0);
	led_blink_adv_req a{};
	a.index = 5; a.speed = 1; a.pattern_len = 2; a.color_low = 1; a.color_high = 2;
	a.times = 1;
	EXPECT_EQ(send(LED_IOC_BLINK_ADV, a).value, 0);
	expect_unchanged(s);
	// Status still answers.
	EXPECT_EQ(send(LED_IOC_GET_STATUS, led_status_req{ 1, 0, 0 }).value, 0);
	EXPECT_EQ(sim::peek<led_status_req>(rec).status, uint32_t(LED_STATUS_DARK));

	EXPECT_EQ(send(LED_IOC_FORCE_ALL, uint8_t{ LED_FORCE_RESUME }).value, 0);
	EXPECT_EQ(send(LED_IOC_SET, led_set_req{ 2, 2 }).value, 0);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 1u)));
}

// Addresses whose record cannot be read whole, for a record of `size`.
struct bad_place {
	const char *what;
	unsigned long addr;
};
std::vector<bad_place> bad_places(unsigned long size)
{
	return {
		{ "NULL", 0 },
		{ "unmapped page", unmapped },
		{ "kernel address", 0x80000000ul },
		{ "top of the address space", 0xFFFFFFFFul - 3 },
		{ "runs off a mapped page", edge + sim::page_size - size + 1 },
	};
}

TEST_F(Cmd, UnreadableRecordsFailWithEfaultAndChangeNothing)
{
	struct {
		unsigned int cmd;
		unsigned long size;
	} cmds[] = {
		{ LED_IOC_SET, sizeof(led_set_req) },
		{ LED_IOC_BLINK, sizeof(led_blink_req) },
		{ LED_IOC_BLINK_ADV, sizeof(led_blink_adv_req) },
		{ LED_IOC_FORCE_ALL, 1 },
	};
	// Valid-looking bytes in reach, so a partial copy would act.
	std::vector<uint8_t> ones(sim::page_size, 0x01);
	sim::poke(edge, ones.data(), ones.size());
	for (const auto &c : cmds) {
		for (const bad_place &p : bad_places(c.size)) {
			SCOPED_TRACE(testing::Message() << std::hex << c.cmd << " " << p.what);
			snapshot s = take();
			sim::sysret r = f.ioctl(c.cmd, p.addr);
			EXPECT_EQ(r.value, -1);
			EXPECT_EQ(r.err, EFAULT);
			expect_unchanged(s);
		}
	}
	// A read-only record is readable: the command acts.
	sim::poke(ro, led_set_req{ 2, LED_COLOR_GREEN });
	EXPECT_EQ(f.ioctl(LED_IOC_SET, ro).value, 0);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(2), 1u)));
	EXPECT_THAT(sim::log(), IsEmpty());
}

TEST_F(Cmd, UnreadableStatusRecordIsNeitherLookedUpNorWritten)
{
	const unsigned long size = sizeof(led_status_req);
	for (const bad_place &p : bad_places(size)) {
		SCOPED_TRACE(p.what);
		// What the caller has in the readable part must survive.
		sim::poke(edge + sim::page_size - 8, uint64_t{ 0x0102030405060708ull });
		sim::sysret r = f.ioctl(LED_IOC_GET_STATUS, p.addr);
		EXPECT_EQ(r.value, LED_ERR_COPY_OUT);
		EXPECT_EQ(sim::peek<uint64_t>(edge + sim::page_size - 8), 0x0102030405060708ull);
	}
	// Readable but not writable: looked up, then 1000.
	sim::poke(ro, led_status_req{ 3, 7, 7 });
	EXPECT_EQ(f.ioctl(LED_IOC_GET_STATUS, ro).value, LED_ERR_COPY_OUT);
	auto back = sim::peek<led_status_req>(ro);
	EXPECT_EQ(back.status, 7u);
	EXPECT_EQ(sim::gpio_trace().size(), 0u);
}

TEST_F(Cmd, UnknownNumbersAreRefusedAndLoggedAsSignedDecimal)
{
	struct {
		unsigned int cmd;
		const char *logged;
	} cases[] = {
		{ 0x80094C01u, "Qv_gpio_ioctl, Unknown cmd:-2146874367\n" },	// size bits
		{ 0x40084C01u, "Qv_gpio_ioctl, Unknown cmd:1074285569\n" },	// direction
		{ 0xC00C4C04u, "Qv_gpio_ioctl, Unknown cmd:-1072935932\n" },
		{ 0x80084C06u, "Qv_gpio_ioctl, Unknown cmd:-2146939898\n" },	// number
		{ 0x80084D01u, "Qv_gpio_ioctl, Unknown cmd:-2146939647\n" },	// type
		{ 0x00004C01u, "Qv_gpio_ioctl, Unknown cmd:19457\n" },
		{ 0u, "Qv_gpio_ioctl, Unknown cmd:0\n" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.logged);
		sim::clear_log();
		sim::poke(rec, led_set_req{ 2, 2 });
		sim::sysret r = f.ioctl(c.cmd, rec);
		EXPECT_EQ(r.value, -1);
		EXPECT_EQ(r.err, EPERM);
		EXPECT_THAT(sim::log(), ElementsAre(c.logged));
	}
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(sim::user_copies(), 0u);
}

TEST_F(Cmd, LogLinesAreRateLimitedPerSite)
{
	sim::map(rec, sim::page_size, sim::perm::read_write);
	for (int i = 0; i < 30; i++) {
		f.ioctl(0x1234, 0);
		EXPECT_EQ(f.write(rec, 5).value, 5);	// every write still succeeds
	}
	// A burst of ten lines per site, then silence for the interval.
	auto count = [](const std::string &prefix) {
		int n = 0;
		for (const auto &l : sim::log())
			n += l.rfind(prefix, 0) == 0;
		return n;
	};
	EXPECT_EQ(count("Qv_gpio_ioctl"), 10);
	EXPECT_EQ(count("<0>qv_led_write"), 10);
	sim::advance(500);
	sim::clear_log();
	f.ioctl(0x1234, 0);
	EXPECT_THAT(sim::log(), ElementsAre("Qv_gpio_ioctl, Unknown cmd:4660\n"));
}

TEST_F(Cmd, WriteReportsEveryByteAndLogsOneLine)
{
	snapshot s = take();
	for (unsigned long count : { 0ul, 1ul, 100ul, 1ul << 20 }) {
		SCOPED_TRACE(count);
		sim::clear_log();
		// The buffer need not be mapped: nothing is read from it.
		sim::sysret r = f.write(unmapped, count);
		EXPECT_EQ(r.value, static_cast<long>(count));
		EXPECT_THAT(sim::log(), ElementsAre("<0>qv_led_write, not ready\n"));
		EXPECT_EQ(f.pos(), 0);
	}
	EXPECT_EQ(sim::user_copies(), 0u);
	expect_unchanged(s);
}

} // namespace
