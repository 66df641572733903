// SPDX-License-Identifier: GPL-2.0-only
// Shared fixtures for the unit tests on the simulated kernel.
#ifndef LED_TEST_FIXTURE_H
#define LED_TEST_FIXTURE_H

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "led/led_ops.h"
#include "blink/blink.h"
#include "kernel/led_core.h"

// A fresh simulated kernel with the module image unloaded; every test
// ends with no lock or context misuse.
class SimTest : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void TearDown() override
	{
		EXPECT_THAT(sim::violations(), ::testing::IsEmpty());
	}
};

// The module loaded, with the GPIO trace and log of the load cleared.
class LoadedTest : public SimTest {
protected:
	void SetUp() override
	{
		SimTest::SetUp();
		ASSERT_EQ(sim::load(), 0);
		sim::clear_gpio_trace();
		sim::clear_log();
	}
};

// The GPIO line behind a slot, as the board table gives it.
inline uint32_t line_of(uint32_t slot)
{
	return led_data[slot].gpio_index;
}

// Number of slots that hold an LED.
inline size_t board_leds()
{
	size_t n = 0;
	for (uint32_t i = 0; i < LED_SLOTS; i++)
		n += led_data[i].led_color != 0;
	return n;
}

// (line, level) pairs in the order they were driven.
using drives = std::vector<std::pair<uint32_t, uint32_t>>;

inline drives gpio_drives()
{
	drives out;
	for (const auto &c : sim::gpio_trace())
		out.emplace_back(c.line, c.level);
	return out;
}

// Ticks of the trace entries on one line, with their levels.
struct step { uint32_t tick; uint32_t level; };
inline std::vector<step> line_steps(uint32_t line)
{
	std::vector<step> out;
	for (const auto &c : sim::gpio_trace())
		if (c.line == line)
			out.push_back({ c.tick, c.level });
	return out;
}

inline bool operator==(const step &a, const step &b)
{
	return a.tick == b.tick && a.level == b.level;
}

inline std::ostream &operator<<(std::ostream &os, const step &s)
{
	return os << "{tick " << s.tick << ", level " << s.level << "}";
}

#endif // LED_TEST_FIXTURE_H
