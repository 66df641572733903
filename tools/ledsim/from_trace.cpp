// SPDX-License-Identifier: GPL-2.0-only
// The module's trace events read back into a lamp recording.

#include "tools/ledsim/from_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "led/led_table.h"
#include "sim/sim.h"
#include "tools/common/ledcli.h"
#include "tools/ledsim/svg.h"
#include "tools/ledsim/vcd.h"

namespace ledsim {
namespace {

const std::pair<const char *, traced_event::kind_t> kinds[] = {
	{ "led_pass:", traced_event::pass }, { "led_step:", traced_event::step },
	{ "led_cmd:", traced_event::cmd }, { "led_force:", traced_event::force },
};

bool number(const std::string &s, uint32_t &out)
{
	char *end = nullptr;
	const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
	if (s.empty() || *end || v > UINT32_MAX)
		return false;
	out = static_cast<uint32_t>(v);
	return true;
}

// One event's fields, the words after its name: key=value, and for a
// step the bare word driven or suppressed.
bool parse_fields(std::istringstream &words, traced_event &e)
{
	std::map<std::string, std::string> f;
	std::string w;
	int drive = -1;

	while (words >> w) {
		const size_t eq = w.find('=');
		if (eq == std::string::npos) {
			if (w == "driven" || w == "suppressed")
				drive = w == "driven";
			continue;
		}
		f[w.substr(0, eq)] = w.substr(eq + 1);
	}
	const auto get = [&](const char *key, uint32_t &out) {
		return f.count(key) && number(f[key], out);
	};
	if (!get("tick", e.tick))
		return false;
	uint32_t v = 0;
	switch (e.kind) {
	case traced_event::pass:
	case traced_event::lost:
		return true;
	case traced_event::step:
		if (drive < 0 || !get("led", e.led) || !get("color", e.color) ||
		    !get("end_color", e.end_color) || !get("ended", v))
			return false;
		e.driven = drive == 1;
		e.ended = v != 0;
		return true;
	case traced_event::cmd:
		if (!f.count("cmd") || !get("led", e.led) || !get("color", e.color) ||
		    !f.count("result"))
			return false;
		e.name = f["cmd"];
		e.result = std::strtol(f["result"].c_str(), nullptr, 10);
		return true;
	case traced_event::force: {
		const std::string sw = f.count("sw_ctl") ? f["sw_ctl"] : "";
		const size_t arrow = sw.find("->");
		e.name = f.count("mode") ? f["mode"] : "";
		return !e.name.empty() && arrow != std::string::npos &&
		       number(sw.substr(0, arrow), e.was) && number(sw.substr(arrow + 2), e.now);
	}
	}
	return false;
}

} // namespace

bool parse_trace(const std::string &text, std::vector<traced_event> &out, std::string &err)
{
	std::istringstream in(text);
	std::string line;
	int n = 0;

	while (std::getline(in, line)) {
		n++;
		if (line.empty() || line[0] == '#')
			continue;
		// The tracer's own line where its buffer overflowed: tracefs's
		// "CPU:1 [LOST 12 EVENTS]", trace-cmd's "CPU:1 [12 EVENTS DROPPED]"
		// (or "[EVENTS DROPPED]" when it cannot tell how many).
		const size_t lost = line.find("[LOST ");
		if ((lost != std::string::npos && line.find(" EVENTS]", lost) != std::string::npos) ||
		    line.find("EVENTS DROPPED]") != std::string::npos) {
			traced_event e{};
			e.kind = traced_event::lost;
			e.line = n;
			const size_t from = line.find_first_not_of(" \t");
			e.name = line.substr(from, line.find_last_not_of(" \t\r") + 1 - from);
			out.push_back(e);
			continue;
		}
		std::istringstream words(line);
		std::string w, prev;
		bool found = false;
		traced_event e{};
		e.line = n;
		while (!found && words >> w) {
			// trace-cmd may name the event with its system.
			const std::string name = w.compare(0, 8, "led_drv:") ? w : w.substr(8);
			for (const auto &k : kinds)
				if (name == k.first) {
					e.kind = k.second;
					found = true;
				}
			if (!found)
				prev = w;
		}
		if (!found)
			continue;
		// The timestamp is the word before the event's name: "12.345678:".
		if (!prev.empty() && prev.back() == ':') {
			char *end = nullptr;
			const double secs = std::strtod(prev.c_str(), &end);
			if (end == prev.c_str() + prev.size() - 1)
				e.secs = secs;
		}
		if (!parse_fields(words, e)) {
			err = "line " + std::to_string(n) + ": a led_drv event without its fields: " + line;
			return false;
		}
		out.push_back(e);
	}
	return true;
}

uint32_t trace_hz(const std::vector<traced_event> &ev)
{
	const traced_event *first = nullptr, *last = nullptr;
	for (const traced_event &e : ev)
		if (e.kind == traced_event::pass && e.secs >= 0) {
			if (!first)
				first = &e;
			last = &e;
		}
	if (!first || last->secs - first->secs < 1.0)
		return 0;
	const double hz = static_cast<double>(last->tick - first->tick) / (last->secs - first->secs);
	for (uint32_t common : { 100u, 250u, 300u, 1000u, 1024u, 128u, 64u, 48u, 24u })
		if (std::fabs(hz - common) < common * 0.05)
			return common;
	return static_cast<uint32_t>(std::lround(hz));
}

recording trace_recording(const std::vector<traced_event> &ev, uint32_t hz, uint32_t origin)
{
	recording rec;
	std::vector<const lamp *> by_slot(LED_SLOTS, nullptr);
	std::vector<uint32_t> cur(LED_SLOTS, 0);

	// The board's lamps, from the table the module is built with.
	sim::reset();
	rec.hz = hz;
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++) {
		const led_entry &e = led_data[slot];
		if (!e.led_color || !e.set_color)
			continue;
		rec.lamps.push_back({ slot, e.gpio_index, e.led_color, e.active_high != 0 });
		rec.lines.push_back(e.gpio_index);
	}
	for (const lamp &l : rec.lamps)
		by_slot[l.slot] = &l;
	std::sort(rec.lines.begin(), rec.lines.end());
	rec.lines.erase(std::unique(rec.lines.begin(), rec.lines.end()), rec.lines.end());
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++)
		rec.slots.push_back({ 0, slot, 0 });

	const auto drive = [&](uint32_t t, uint32_t slot, uint32_t color, bool timer) {
		if (slot >= LED_SLOTS || !by_slot[slot])
			return;
		const lamp &l = *by_slot[slot];
		const uint32_t lit = l.active_high ? 1 : 0;
		rec.drives.push_back({ t, l.line, color == LED_COLOR_DOWN ? !lit : lit, timer });
		if (cur[slot] != color)
			rec.slots.push_back({ t, slot, color });
		cur[slot] = color;
	};

	// Software control before the first force: as that force found it,
	// or as the first step shows it.
	bool sw = true;
	for (const traced_event &e : ev)
		if (e.kind == traced_event::step || e.kind == traced_event::force) {
			sw = e.kind == traced_event::step ? e.driven : e.was != 0;
			break;
		}

	// A lost event's gap lies before the next event it can be timed by.
	std::vector<std::string> lost;
	std::string mode;	// of the last accepted force
	for (const traced_event &e : ev) {
		if (e.kind == traced_event::lost) {
			lost.push_back(e.name);
			continue;
		}
		const uint32_t t = e.tick - origin;
		rec.end = std::max(rec.end, t + 1);
		for (const std::string &what : lost)
			rec.gaps.push_back({ t, what });
		lost.clear();
		switch (e.kind) {
		case traced_event::pass:
		case traced_event::lost:
			break;
		case traced_event::step:
			if (e.driven) {
				drive(t, e.led, e.color, true);
				if (e.ended)
					drive(t, e.led, e.end_color, true);
			}
			break;
		case traced_event::force:
			if (e.name != "resume")
				for (const lamp &l : rec.lamps)
					drive(t, l.slot, e.name == "dark" ? LED_COLOR_DOWN : l.color, false);
			sw = e.now != 0;
			mode = e.name;
			break;
		case traced_event::cmd: {
			// As ledctl's command line would give it, as far as the
			// event tells: a force's mode comes from its led_force event,
			// just before, which only an accepted force has.
			std::string text = e.name;
			if (e.led)
				text += " " + std::to_string(e.led);
			if (e.name == "set") {
				text += " " + ledcli::color_words(e.color);
				if (e.result == 0 && sw)
					drive(t, e.led, e.color, false);
			}
			if (e.name == "force" && e.result == 0 && !mode.empty())
				text += " " + mode;
			mode.clear();
			// A negative result is the call failing with that errno.
			rec.commands.push_back({ t, text, e.result < 0 ? -1 : e.result,
						 e.result < 0 ? static_cast<int>(-e.result) : 0 });
			break;
		}
		}
	}
	for (const std::string &what : lost)
		rec.gaps.push_back({ rec.end, what });
	return rec;
}

int draw_trace(const std::string &path, uint32_t hz, const uint32_t *origin,
	       bool accept_gaps, const trace_outputs &out, std::ostream &err)
{
	std::ostringstream text;
	if (path == "-") {
		text << std::cin.rdbuf();
	} else {
		std::ifstream f(path);
		if (!f) {
			err << "ledsim: cannot read trace " << path << "\n";
			return ledcli::exit_usage;
		}
		text << f.rdbuf();
	}
	std::vector<traced_event> ev;
	std::string why;
	if (!parse_trace(text.str(), ev, why)) {
		err << "ledsim: " << path << ": " << why << "\n";
		return ledcli::exit_usage;
	}
	const auto gap = std::find_if(ev.begin(), ev.end(), [](const traced_event &e) {
		return e.kind == traced_event::lost;
	});
	if (gap != ev.end() && !accept_gaps) {
		err << "ledsim: " << path << ": line " << gap->line << ": the trace lost events ("
		    << gap->name << "), so lamps may have changed unseen; --lost-events "
		    "draws it with the gaps marked\n";
		return ledcli::exit_usage;
	}
	const auto first = std::find_if(ev.begin(), ev.end(), [](const traced_event &e) {
		return e.kind != traced_event::lost;
	});
	if (first == ev.end()) {
		err << "ledsim: " << path << ": no led_drv events (were they enabled?)\n";
		return ledcli::exit_usage;
	}
	if (!hz)
		hz = trace_hz(ev);
	if (!hz) {
		err << "ledsim: " << path << ": the trace is too short to tell the tick rate; "
		       "give --hz\n";
		return ledcli::exit_usage;
	}
	recording rec = trace_recording(ev, hz, origin ? *origin : first->tick);
	rec.source = "the led_drv trace events of " + path;
	rec.time0 = "tick " + std::to_string(origin ? *origin : first->tick) +
		    " of the board's tick counter (" +
		    (origin ? "--load-tick" : "its first event in the trace") + ")";

	const auto write = [&](const std::string &name, const std::string &body) {
		if (name.empty())
			return true;
		std::ofstream f(name, std::ios::binary);
		f << body;
		f.close();
		if (!f)
			err << "ledsim: cannot write " << name << "\n";
		return static_cast<bool>(f);
	};
	std::ostringstream drives;
	for (const drive &d : rec.drives)
		drives << d.tick << ' ' << d.line << ' ' << d.level << '\n';
	if (!write(out.vcd, vcd_text(rec)) || !write(out.drives, drives.str()) ||
	    !write(out.svg, out.svg.empty() ? "" : svg_text(rec, out.title)))
		return ledcli::exit_failed;
	return 0;
}

} // namespace ledsim
