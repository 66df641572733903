// SPDX-License-Identifier: GPL-2.0-only
// The command records as bytes, as a user program on this processor sends
// them, and the command numbers as the board's ioctl encoding gives them.

#include "fixture.h"

#include <sys/ioctl.h>

namespace {

constexpr bool big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <class T> std::vector<uint8_t> bytes_of(const T &v)
{
	std::vector<uint8_t> out(sizeof(v));
	std::memcpy(out.data(), &v, sizeof(v));
	return out;
}

// The board's encoding: direction in bits 29-31 (4 write, 2 read), size in
// bits 16-28, type in 8-15, number in 0-7.
constexpr uint32_t board_ioc(uint32_t dir, uint32_t nr, uint32_t size)
{
	return dir << 29 | size << 16 | uint32_t{ 'L' } << 8 | nr;
}

TEST(Records, CommandNumbers)
{
	EXPECT_EQ(LED_IOC_SET, board_ioc(4, 1, sizeof(led_set_req)));
	EXPECT_EQ(LED_IOC_BLINK, board_ioc(4, 2, sizeof(led_blink_req)));
	EXPECT_EQ(LED_IOC_BLINK_ADV, board_ioc(4, 3, sizeof(led_blink_adv_req)));
	EXPECT_EQ(LED_IOC_GET_STATUS, board_ioc(2, 4, sizeof(led_status_req)));
	EXPECT_EQ(LED_IOC_FORCE_ALL, board_ioc(4, 5, 1));
#if defined(__mips__)
	// On the board, the C library's own macros give the same numbers.
	EXPECT_EQ(LED_IOC_SET, _IOW('L', 1, struct led_set_req));
	EXPECT_EQ(LED_IOC_BLINK, _IOW('L', 2, struct led_blink_req));
	EXPECT_EQ(LED_IOC_BLINK_ADV, _IOW('L', 3, struct led_blink_adv_req));
	EXPECT_EQ(LED_IOC_GET_STATUS, _IOR('L', 4, struct led_status_req));
	EXPECT_EQ(LED_IOC_FORCE_ALL, _IOW('L', 5, uint8_t));
#endif
}

TEST(Records, PatternRecordBytes)
{
	led_blink_adv_req a{};
	a.pattern = 0x0102030405060708ull;
	a.index = 0x11121314;
	a.pattern_len = 0x21;
	a.color_low = 0x31323334;
	a.color_high = 0x41424344;
	a.speed = 0x51525354;
	a.times = 0x6162;
	a.end_color = 0x71727374;
	const std::vector<uint8_t> be = {
		0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,	// high half first
		0x11, 0x12, 0x13, 0x14, 0x21, 0, 0, 0,
		0x31, 0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44,
		0x51, 0x52, 0x53, 0x54, 0x61, 0x62, 0, 0,
		0x71, 0x72, 0x73, 0x74, 0, 0, 0, 0,
	};
	const std::vector<uint8_t> le = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
		0x14, 0x13, 0x12, 0x11, 0x21, 0, 0, 0,
		0x34, 0x33, 0x32, 0x31, 0x44, 0x43, 0x42, 0x41,
		0x54, 0x53, 0x52, 0x51, 0x62, 0x61, 0, 0,
		0x74, 0x73, 0x72, 0x71, 0, 0, 0, 0,
	};
	EXPECT_EQ(bytes_of(a), big_endian ? be : le);
	EXPECT_EQ(alignof(led_blink_adv_req), 8u);
	led_blink_adv_req arr[2];
	EXPECT_EQ(reinterpret_cast<uintptr_t>(&arr[1]) % 8, 0u);
}

TEST(Records, SmallRecordBytes)
{
	const led_set_req s{ 0x01020304, 0x05060708 };
	const led_blink_req b{ 0x01020304, 0x11121314, 0x21222324, 0x31323334,
			       0x4142, 0x5152, 0x61626364 };
	const led_status_req st{ 0x01020304, 0x11121314, 0x21222324 };
	if (big_endian) {
		EXPECT_EQ(bytes_of(s), (std::vector<uint8_t>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
		EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{
					       0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,
					       0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34,
					       0x41, 0x42, 0x51, 0x52, 0x61, 0x62, 0x63, 0x64 }));
		EXPECT_EQ(bytes_of(st), (std::vector<uint8_t>{ 1, 2, 3, 4, 0x11, 0x12, 0x13, 0x14,
								0x21, 0x22, 0x23, 0x24 }));
	} else {
		EXPECT_EQ(bytes_of(s), (std::vector<uint8_t>{ 4, 3, 2, 1, 8, 7, 6, 5 }));
		EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{
					       0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12, 0x11,
					       0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31,
					       0x42, 0x41, 0x52, 0x51, 0x64, 0x63, 0x62, 0x61 }));
		EXPECT_EQ(bytes_of(st), (std::vector<uint8_t>{ 4, 3, 2, 1, 0x14, 0x13, 0x12, 0x11,
								0x24, 0x23, 0x22, 0x21 }));
	}
}

// Bytes laid out by hand, as another program would, reach the operation.
TEST_F(LoadedTest, BoardBytesProgramTheBlink)
{
	sim::map(0x10000, 4096, sim::perm::read_write);
	uint8_t raw[40] = {};
	auto put32 = [&](int off, uint32_t v) {
		for (int i = 0; i < 4; i++)
			raw[off + i] = static_cast<uint8_t>(big_endian ? v >> (24 - 8 * i) : v >> (8 * i));
	};
	put32(0, big_endian ? 0x80000000u : 0x5u);	// pattern, first half
	put32(4, big_endian ? 0x5u : 0x80000000u);
	put32(8, 7);				// index
	raw[12] = 64;				// pattern_len
	put32(16, LED_COLOR_DOWN);
	put32(20, LED_COLOR_GREEN);
	put32(24, 2);				// speed
	raw[big_endian ? 29 : 28] = 3;		// times
	put32(32, LED_COLOR_RED);
	sim::poke(0x10000, raw, sizeof(raw));
	sim::ctl_file f;
	ASSERT_EQ(f.ioctl(LED_IOC_BLINK_ADV, 0x10000).value, 0);
	EXPECT_EQ(led_data[7].pattern, 0x8000000000000005ull);
	EXPECT_EQ(led_data[7].pattern_len, 64);
	EXPECT_EQ(led_data[7].times, 192);
	EXPECT_EQ(led_data[7].end_color, LED_COLOR_RED);
}

} // namespace
