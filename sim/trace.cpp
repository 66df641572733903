// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: the module's trace events, recorded while they are on.

#include "sim/state.h"

namespace sim {

using detail::s;

void trace_enable(uint32_t mask) { s.trace.enabled = mask; }
const std::vector<trace_event> &trace_events() { return s.trace.events; }
void clear_trace_events() { s.trace.events.clear(); }

} // namespace sim

using sim::detail::s;

namespace {

// An event of a kind that is off is a core fault: the core asks first.
sim::trace_event &record(sim::event_kind kind, uint32_t bit, uint32_t tick)
{
	if (!(s.trace.enabled & bit))
		sim::detail::violation("trace event recorded while it is off");
	s.trace.events.push_back({});
	sim::trace_event &e = s.trace.events.back();
	e.kind = kind;
	e.tick = tick;
	e.in_timer = s.clock.in_timer;
	return e;
}

} // namespace

extern "C" uint32_t host_trace_enabled(void) { return s.trace.enabled; }

extern "C" void host_trace_pass(uint32_t tick, uint32_t stepped, uint32_t wake)
{
	auto &e = record(sim::event_kind::pass, HOST_TRACE_PASS, tick);
	e.stepped = stepped;
	e.wake = wake;
}

extern "C" void host_trace_step(const struct host_step_event *t)
{
	auto &e = record(sim::event_kind::step, HOST_TRACE_STEP, t->tick);
	e.index = t->index;
	e.color = t->color;
	e.end_color = t->end_color;
	e.left = t->left;
	e.pos = t->pos;
	e.driven = t->driven;
	e.ended = t->ended;
}

extern "C" void host_trace_cmd(uint32_t cmd, uint32_t index, uint32_t color,
			       int32_t result, uint32_t tick)
{
	auto &e = record(sim::event_kind::cmd, HOST_TRACE_CMD, tick);
	e.cmd = cmd;
	e.index = index;
	e.color = color;
	e.result = result;
}

extern "C" void host_trace_force(uint32_t mode, uint32_t was, uint32_t now,
				 uint32_t tick)
{
	auto &e = record(sim::event_kind::force, HOST_TRACE_FORCE, tick);
	e.mode = mode;
	e.was = was;
	e.now = now;
}
