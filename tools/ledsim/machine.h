// SPDX-License-Identifier: GPL-2.0-only
//
// The board in a program: the LED core loaded on the simulated kernel,
// driven tick by tick, with a record of everything the lamps did.
//
// Ticks in this interface count from the module's load (tick 0), whatever
// the simulated tick counter reads.  There is one simulated kernel per
// process, so there is one machine at a time.
#ifndef LEDSIM_MACHINE_H
#define LEDSIM_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace ledsim {

// When an armed timer runs.  exact: at its expiry tick, as the board's
// 3.18 kernel does.  wheel: as the timer wheel of Linux 4.8 and later
// rounds it, one tick late for expiries up to 62 ticks ahead and later
// still, to the wheel's granularity, beyond; this is what a test VM on a
// current kernel shows.
enum class timer_model { exact, wheel };

struct lamp {
	uint32_t slot;
	uint32_t line;
	uint32_t color;		// the LED's own colour code
	bool active_high;	// lit at level 1
};

// A GPIO call that took effect.
struct drive {
	uint32_t tick;
	uint32_t line;
	uint32_t level;
	bool in_timer;	// a blink step (or end) of the timer pass
};

// A slot's colour last driven (its cur_color) changed.
struct slot_change {
	uint32_t tick;
	uint32_t slot;
	uint32_t color;
};

// A command given to the module, with what the caller saw.
struct command_mark {
	uint32_t tick;
	std::string text;
	long value;	// the call's return value, -1 on a failed call
	int err;	// errno of a failed call
};

// The ticks at which the timer wheel may run an armed timer, from the
// load.  The wheel files an expiry by its distance from the wheel's own
// clock, and that clock is hidden: it runs one tick ahead of the counter
// while (and after) its CPU runs expired timers, and lags the counter
// while a timer on that CPU is overdue.  Each clock it may have gives one
// rounding; earliest and latest are the extremes over all of them.
struct fire_window {
	uint32_t earliest;
	uint32_t latest;
};

// Events a trace lost (the tracer's "[LOST N EVENTS]"): between the event
// before and `tick`, that of the first event after, the lamps may have
// changed unseen.
struct lost_events {
	uint32_t tick;
	std::string what;	// as the trace says it: "CPU:1 [LOST 12 EVENTS]"
};

// A pass of a replayed run (machine::replay_passes): its tick, and the
// ticks at which the wheel could have run it.
struct replayed_pass {
	uint32_t tick;
	fire_window due;
	bool pending;	// the timer was armed at all
};

struct recording {
	uint32_t hz = 0;
	std::vector<lamp> lamps;	// the board's LEDs, by slot
	std::vector<uint32_t> lines;	// their GPIO lines, ascending, once each
	std::vector<drive> drives;
	std::vector<slot_change> slots;	// slots 1..18 at tick 0, then changes
	std::vector<command_mark> commands;
	std::vector<replayed_pass> passes;	// of a replayed run only
	std::vector<lost_events> gaps;		// of a trace that lost events only
	uint32_t end = 0;	// ticks recorded
	// What was recorded and what tick 0 is, in words.
	std::string source = "the LED core on the simulated kernel";
	std::string time0 = "the module's load";
};

class machine {
public:
	// The tick counter at load by default: where Linux starts it, five
	// minutes of ticks before the 32-bit wrap.
	static uint32_t linux_start(uint32_t hz) { return 0u - 300u * hz; }

	// Resets the simulated kernel at `hz`, its tick counter at `load`,
	// and loads the module.
	machine(uint32_t hz, timer_model timers, uint32_t load);
	~machine();
	machine(const machine &) = delete;
	machine &operator=(const machine &) = delete;

	uint32_t hz() const { return rec_.hz; }
	uint32_t now() const;	// ticks since load
	// Ticks for a wait of `ms` milliseconds at `hz`, rounded up; at most
	// 2^31 - 1 (every run ends before that).
	static uint32_t ticks_for(uint64_t ms, uint32_t hz);
	uint32_t ticks_for_ms(uint64_t ms) const { return ticks_for(ms, rec_.hz); }
	uint64_t ms_of(uint32_t ticks) const;

	// Moves time on by one tick, running the timer if it is due.
	void tick();
	void run_for(uint32_t ticks);

	// Issues one ioctl on the control file as a user program does: the
	// record (len bytes at rec) goes through user memory and is copied
	// back afterwards, for commands that write it.
	sim::sysret ioctl(unsigned int cmd, void *rec, size_t len);
	// Records a command given now, with its outcome.
	void mark(const std::string &text, long value, int err);

	// The status report, read through the control file.
	std::string report();

	// Whether the lamp is lit now; the level of its line decides.
	bool lit(const lamp &l) const;

	const recording &rec() const { return rec_; }

	// Replays a recorded run under the wheel model: from tick `from` on,
	// the timer runs at exactly the given ticks (ascending, from the
	// load) and never by itself, and each such pass is noted with the
	// tick the model would have given it (rec().passes).  Before `from`
	// the model runs the timer.
	void replay_passes(const std::vector<uint32_t> &ticks, uint32_t from);
	// The ticks, from the load, at which the wheel may run the armed timer.
	fire_window due() const { return { due_.earliest - start_, due_.latest - start_ }; }
	// How far the wheel's clock may lag the counter when the timer is
	// armed outside its own pass (a late timer softirq's worth; 0 by
	// default).  It widens due() only.
	void set_clock_lag(uint32_t ticks) { clock_lag_ = ticks; }
	// With the wheel model, run the timer at the earliest tick the wheel
	// allows rather than at the usual one (clock on the counter at arming,
	// one ahead in a pass), so that a real run is never ahead of ledsim.
	void run_at_earliest(bool on) { at_earliest_ = on; }

private:
	void collect();
	void arm_check(bool from_pass);
	void replay_pass(uint32_t t);

	recording rec_;
	timer_model timers_;
	uint32_t start_;	// tick counter at load
	std::unique_ptr<sim::ctl_file> ctl_;
	std::vector<uint32_t> cur_;	// last cur_color seen per slot
	// wheel model: the timer as last seen and the tick it will run at
	bool replay_ = false;
	uint32_t replay_from_ = 0;
	std::vector<uint32_t> replay_ticks_;
	size_t replay_next_ = 0;
	bool seen_pending_ = false;
	uint32_t seen_expires_ = 0;
	uint32_t fire_at_ = 0;	// when the model runs it
	fire_window due_ = {};	// absolute ticks
	uint32_t clock_lag_ = 0;
	bool at_earliest_ = false;
};

} // namespace ledsim

#endif // LEDSIM_MACHINE_H
