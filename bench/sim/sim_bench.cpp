// SPDX-License-Identifier: GPL-2.0-only
//
// Work for callgrind on the simulated kernel (scripts/bench.sh counts the
// instructions; this program measures nothing itself).
//
//   sim_bench pass K N [E]  N timer passes with K slots due at each, with
//                          the module's trace events on when E is 1
//   sim_bench report N [W]  N reads from offset 0 of the report with W LEDs
//                          (default 12) blinking with their widest values
//                          and the rest steady
//
// scripts/bench.sh runs each twice, with N and 2N, and divides the
// difference by N, so that load and setup drop out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim.h"
#include "blink/blink.h"
#include "kernel/led_core.h"
#include "led/led_ops.h"

namespace {

// The board's LED slots, slot 3 (blinking from load) last.
const uint32_t slots[] = { 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 3 };

int usage()
{
	std::fprintf(stderr, "usage: sim_bench pass K N [E] | report N [W]\n");
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3)
		return usage();
	sim::reset();
	if (sim::load() != 0)
		return 1;
	for (uint32_t s : slots)
		hal_set_led(s, LED_COLOR_DOWN);

	if (!std::strcmp(argv[1], "pass") && (argc == 4 || argc == 5)) {
		const int due = std::atoi(argv[2]);
		const long n = std::atol(argv[3]);
		if (due < 0 || due > 12)
			return usage();
		if (argc == 5 && !std::strcmp(argv[4], "1"))
			sim::trace_enable(HOST_TRACE_PASS | HOST_TRACE_STEP | HOST_TRACE_CMD |
					  HOST_TRACE_FORCE);
		// Speed HZ / 2: one tick per step, so every slot is due at
		// every pass one tick on.
		for (int i = 0; i < due; i++)
			hal_set_led_blink_adv(slots[i], sim::default_hz / 2, 0x2, 2,
					      LED_COLOR_DOWN, LED_COLOR_GREEN,
					      LED_TIMES_ENDLESS, LED_COLOR_DOWN);
		for (long i = 0; i < n; i++) {
			sim::set_jiffies(sim::jiffies() + 1);
			sim::run_pass_now();
		}
		return sim::violations().empty() ? 0 : 1;
	}
	if (!std::strcmp(argv[1], "report") && (argc == 3 || argc == 4)) {
		const long n = std::atol(argv[2]);
		const int wide = argc == 4 ? std::atoi(argv[3]) : 12;
		const unsigned long buf = 0x10000;
		if (wide < 0 || wide > 12)
			return usage();
		for (int i = 0; i < wide; i++)
			hal_set_led_blink_adv(slots[i], 0x80000000u, ~0ull, 0xFF, LED_COLOR_ALL,
					      LED_COLOR_ALL, LED_TIMES_ENDLESS, 0);
		// Through the control file: a seek to 0 and a read of one page
		// compose the report once.
		sim::map(buf, sim::page_size, sim::perm::read_write);
		sim::ctl_file f;
		long len = 0;
		for (long i = 0; i < n; i++) {
			f.lseek(0);
			len = f.read(buf, sim::page_size).value;
		}
		std::printf("%ld\n", len);
		return 0;
	}
	return usage();
}
