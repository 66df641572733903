// SPDX-License-Identifier: GPL-2.0-only
// Module load and unload on the simulated kernel.

#include "fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using Module = SimTest;

TEST_F(Module, LoadCreatesTheFileBeforeTheInitialStateAndArmsTheTimer)
{
	bool file_at_first_drive = false, timer_at_first_drive = true;
	sim::on_gpio_call([&](const sim::gpio_call &) {
		if (!file_at_first_drive) {
			file_at_first_drive = sim::ctl_exists();
			timer_at_first_drive = sim::timer_pending();
		}
	});
	const uint32_t t0 = sim::jiffies();
	EXPECT_EQ(sim::load(), 0);
	sim::on_gpio_call(nullptr);
	EXPECT_TRUE(file_at_first_drive);
	EXPECT_FALSE(timer_at_first_drive);
	EXPECT_THAT(gpio_drives(), ElementsAre(Pair(line_of(1), 1u)));
	EXPECT_THAT(sim::log(), ElementsAre("qv_led init...\n"));
	EXPECT_TRUE(sim::ctl_exists());
	// The first pass comes 250 ms after load.
	EXPECT_EQ(sim::timer_expires(), t0 + 25);
	sim::advance(24);
	EXPECT_EQ(sim::timer_runs(), 0u);
	sim::advance(1);
	EXPECT_EQ(sim::timer_runs(), 1u);
}

TEST_F(Module, FirstPassIsAQuarterSecondAtAnyTickRate)
{
	sim::reset(sim::default_start, 250);
	const uint32_t t0 = sim::jiffies();
	ASSERT_EQ(sim::load(), 0);
	EXPECT_EQ(sim::timer_expires(), t0 + 63);	// 62.5 ticks, rounded up
}

TEST_F(Module, UnloadLeavesTheLampsAndStopsEverything)
{
	ASSERT_EQ(sim::load(), 0);
	sim::advance(160);	// slot 3 has stepped: dark, red, dark
	ASSERT_EQ(sim::gpio_level(line_of(3)), 0);
	sim::clear_gpio_trace();
	sim::clear_log();
	const uint32_t runs = sim::timer_runs();

	sim::unload();
	EXPECT_FALSE(sim::ctl_exists());
	EXPECT_FALSE(sim::timer_pending());
	EXPECT_EQ(sim::usb_led_blink_value(), 0u);
	EXPECT_THAT(sim::log(), ElementsAre("qv_led cleanup...\n"));
	sim::advance(1000);
	EXPECT_EQ(sim::timer_runs(), runs);
	EXPECT_THAT(sim::gpio_trace(), IsEmpty());
	EXPECT_EQ(sim::gpio_level(line_of(3)), 0);
	EXPECT_EQ(sim::gpio_level(line_of(1)), 1);
}

TEST_F(Module, OpenFilesFailAfterUnload)
{
	ASSERT_EQ(sim::load(), 0);
	sim::ctl_file f;
	ASSERT_TRUE(f.ok());
	sim::unload();
	EXPECT_EQ(f.ioctl(LED_IOC_FORCE_ALL, 0).value, -1);
	EXPECT_EQ(f.read(0x10000, 10).value, -1);
	EXPECT_FALSE(sim::ctl_file().ok());
}

TEST_F(Module, ReloadStartsFromTheBoardTable)
{
	ASSERT_EQ(sim::load(), 0);
	sim::ctl_file f;
	const std::string fresh = f.read_all();
	ASSERT_EQ(hal_set_led_blink(2, 1, 2, 3, 0, 0, 0), LED_OK);
	ASSERT_EQ(hal_led_force_set_all(LED_FORCE_DARK), LED_OK);
	sim::unload();
	EXPECT_EQ(sim::gpio_level(line_of(1)), 0);	// still forced dark

	ASSERT_EQ(sim::load(), 0);
	EXPECT_EQ(SW_CTL_LED, 1u);
	EXPECT_EQ(sim::gpio_level(line_of(1)), 1);
	EXPECT_EQ(led_data[2].blinking, 0);
	EXPECT_EQ(led_data[3].blinking, 1);
	sim::ctl_file g;
	EXPECT_EQ(g.read_all(), fresh);
	sim::unload();
}

TEST_F(Module, EachLoadTakesTheTickRateItFinds)
{
	ASSERT_EQ(sim::load(), 0);
	sim::unload();
	sim::set_hz(250);
	const uint32_t load = sim::jiffies();
	ASSERT_EQ(sim::load(), 0);
	sim::clear_gpio_trace();
	sim::advance(260);
	EXPECT_THAT(line_steps(line_of(3)),
		    ElementsAre(step{ load + 125, 0 }, step{ load + 250, 1 }));
	sim::unload();
}

TEST_F(Module, LoadSucceedsWithoutTheControlFile)
{
	sim::fail_next_proc_create();
	EXPECT_EQ(sim::load(), 0);
	EXPECT_FALSE(sim::ctl_exists());
	EXPECT_FALSE(sim::ctl_file().ok());
	EXPECT_EQ(sim::gpio_level(line_of(1)), 1);
	sim::advance(60);
	EXPECT_EQ(sim::gpio_level(line_of(3)), 0);	// the board blink runs
	sim::unload();
	EXPECT_EQ(sim::usb_led_blink_value(), 0u);
	EXPECT_FALSE(sim::timer_pending());
}

} // namespace
