// SPDX-License-Identifier: GPL-2.0-only
// A board's lamps from the text of the module's trace events, as tracefs's
// trace file or `trace-cmd report` shows them, as a recording that the
// waveform and diagram writers draw like a simulated run.
#ifndef LEDSIM_FROM_TRACE_H
#define LEDSIM_FROM_TRACE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ledsim/machine.h"

namespace ledsim {

// One led_drv event of a trace, with the fields of its kind.
struct traced_event {
	// lost: the tracer's line for events it lost ("[LOST N EVENTS]",
	// trace-cmd's "[N EVENTS DROPPED]"), its text in `name`.
	enum kind_t { pass, step, cmd, force, lost } kind;
	int line = 0;		// in the trace's text, from 1
	double secs = -1;	// the tracer's timestamp, -1 when not shown
	uint32_t tick = 0;
	uint32_t led = 0;
	uint32_t color = 0;	// a step's colour, a SET's colour
	uint32_t end_color = 0;
	bool driven = false, ended = false;
	std::string name;	// a command's name (set, blink...), a force's mode
	long result = 0;
	uint32_t was = 0, now = 0;	// SW_CTL_LED before and after a force
};

// The led_drv events of the text, in order, and the tracer's lines about
// lost events; other lines are skipped.  A line that names an event but
// does not parse is an error (false, with the line number in `err`).
bool parse_trace(const std::string &text, std::vector<traced_event> &out, std::string &err);

// The tick rate the events' ticks and timestamps give together, rounded
// to a common rate; 0 when they span too little time to tell.
uint32_t trace_hz(const std::vector<traced_event> &ev);

// The lamps as the events tell it: driven steps, the end colours of the
// steps that ended blinks, forced lamps, and the accepted SET commands
// while software control is on.  Ticks count from `origin` (the kernel's
// tick counter there); the commands are marked with their results, and
// lost events as gaps at the tick of the event after them.
recording trace_recording(const std::vector<traced_event> &ev, uint32_t hz, uint32_t origin);

// ledsim --from-trace: the files asked for (empty names: none), drawn from
// the trace in `path` (- for standard input).  hz 0 takes the rate from
// the trace; origin null counts ticks from the first event.  A trace that
// lost events is refused, naming the first such line, unless
// `accept_gaps`; the drawings then mark the gaps.  Returns the exit
// status, after a message on `err` for a failure.
struct trace_outputs {
	std::string vcd, svg, drives, title;
};
int draw_trace(const std::string &path, uint32_t hz, const uint32_t *origin,
	       bool accept_gaps, const trace_outputs &out, std::ostream &err);

} // namespace ledsim

#endif // LEDSIM_FROM_TRACE_H
