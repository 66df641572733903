// SPDX-License-Identifier: GPL-2.0-only
//
// The simulated kernel's private state, one part per job.  Only sim/*.cpp
// include this; tests use sim/sim.h.
#ifndef LED_SIM_STATE_H
#define LED_SIM_STATE_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "sim/sim.h"

namespace sim {
namespace detail {

// Virtual time and the one timer led_timer.
struct clock_state {
	uint32_t now = default_start;
	uint32_t hz = default_hz;
	bool timer_setup = false;
	bool timer_pending = false;
	uint32_t timer_expires = 0;
	uint32_t timer_runs = 0;
	bool in_timer = false;	// a timer callback is running
};

// The two locks, the context they are used in, and the misuse found.
struct lock_state {
	bool spin_held = false;
	int bh_disabled = 0;
	bool mutex_held = false;
	std::vector<std::string> violations;
	bool interleave = false;
	bool in_injected = false;
	std::function<void()> observer;
};

struct page {
	perm p = perm::none;
	std::array<uint8_t, page_size> bytes{};
};

struct memory_state {
	std::map<unsigned long, page> pages;
	uint32_t user_copies = 0;
};

struct ratelimit {
	bool started = false;
	uint32_t begin = 0;
	uint32_t printed = 0;
};

struct log_state {
	std::vector<std::string> lines;
	ratelimit rl[HOST_LOG_SITES];
};

struct gpio_state {
	std::vector<gpio_call> trace;
	std::function<void(const gpio_call &)> hook;
	std::map<uint32_t, int> levels;
	std::map<uint32_t, int> fail;
	std::map<uint32_t, int> pins;
};

struct ctl_state {
	bool created = false;
	bool fail_create = false;
	uint32_t compositions = 0;	// report compositions run
};

// The kernel's LED class as the module sees it: which LEDs have a
// trigger, and every release the module asked for.
struct class_state {
	std::map<uint32_t, bool> trigger;
	std::vector<class_release> releases;
	std::vector<std::pair<uint32_t, uint32_t>> changes;
};

// The module's trace events, and which are on.
struct trace_state {
	uint32_t enabled = 0;
	std::vector<trace_event> events;
};

struct state {
	clock_state clock;
	class_state cls;
	lock_state locks;
	memory_state mem;
	log_state log;
	gpio_state gpio;
	ctl_state ctl;
	trace_state trace;
};

extern state s;

// Records a misuse of a host service.
void violation(const std::string &what);
// Flags a call that may sleep made where sleeping is not allowed.
void might_sleep(const char *what);
// Runs a timer pass here if interleaving is on and the context allows it.
void maybe_interleave();
// Runs the timer's callback once, in timer context.
void run_callback();

// User copies as the module makes them: the range is tested first, then
// bytes move while the pages allow; returns the bytes not copied.
bool access_ok(unsigned long addr, unsigned long n);
unsigned long user_read(void *dst, unsigned long src, unsigned long n);
unsigned long user_write(unsigned long dst, const void *src, unsigned long n);

} // namespace detail
} // namespace sim

// An open file's read buffer, as the kernel's seq_file keeps it: text is
// appended at count; what does not fit is dropped and sets count to the
// buffer's size, which tells the reader to compose again, larger.
struct seq_file {
	std::vector<char> buf;
	size_t count = 0;
	bool composing = false;	// inside the report's composition
};

#endif // LED_SIM_STATE_H
