// SPDX-License-Identifier: GPL-2.0-only
// Holds the real module's lamp timeline, as a VM recorded it, against
// ledsim's for the same commands at the same ticks.
//
// The VM's group "agree" prints, on its console, lines of
//   VMTEST-AGREE hz HZ load LOAD slack SLACK
//   VMTEST-AGREE cmd FROM TO EXIT WORD...	  ledctl run between ticks FROM and TO
//   VMTEST-AGREE drive TICK LINE LEVEL	  gpio_drv's trace, oldest first
//   VMTEST-AGREE passes-from TICK	  (where the VM traced timer expiries)
//   VMTEST-AGREE pass TICK		  each pass of the blink timer
//   VMTEST-AGREE event TEXT		  the module's led_drv trace events
//   VMTEST-AGREE end TICK
// with ticks counted from the module's load (LOAD is the kernel's tick
// counter then).  Where the module's events were recorded, each command
// runs at the tick of its led_cmd event, and ledsim's blink steps must
// come exactly at the ticks of the led_step events, with their levels; the
// events drawn as ledsim --from-trace draws them must give the lamps'
// segments of gpio_drv's trace.  Without the events a command's tick is
// known only within the window of the ledctl run; the commands are placed,
// in order, at the ticks of their windows that make ledsim's timeline
// agree best.
//
// Agreement: with the 4.8+ timer wheel modelled, every GPIO line goes
// through the same levels in the same order; each drive comes at the tick
// ledsim gives it, or late by at most SLACK ticks (an emulator's timer
// running late), never early; and each line with four blink steps or more
// has one exactly on ledsim's tick.  ledctl's exit codes agree as well.
// In a traced run ledsim's timer runs at the VM's passes, each of which
// must come within the ticks the timer wheel allows for its arming or up
// to SLACK ticks later, and none may be missing: a busy host delays passes
// at random, and the module's own rules then decide what each pass does.
// Which tick the wheel gives an arming depends on its clock, which the VM
// cannot see (ledsim::fire_window), so every tick some clock gives is
// accepted.  Without a trace of the passes ledsim runs its timer at the
// earliest of those ticks, and the VM's drives may be later, as above.
//
// usage: ledsim_agree SERIAL_LOG [REPLAY_SCRIPT]
// Exit status 0 when they agree, 1 when not, 2 when the log holds no run.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ledsim/from_trace.h"
#include "tools/ledsim/session.h"
#include "tools/ledsim/svg.h"

namespace {

struct vm_command {
	uint32_t from, to;
	int exit;
	std::vector<std::string> words;
	std::string text;
};

struct vm_run {
	uint32_t hz = 0, load = 0, slack = 0, end = 0;
	std::vector<vm_command> commands;
	std::vector<ledsim::drive> drives;
	// The blink timer's expiries, when the VM could trace them: every one
	// from tick passes_from on.
	bool traced = false;
	uint32_t passes_from = 0;
	std::vector<uint32_t> passes;
	// The module's own events, when the VM could record them.
	std::vector<ledsim::traced_event> events;
	std::string events_error;
	bool ended = false;
};

bool read_log(const std::string &path, vm_run &run)
{
	std::ifstream f(path);
	std::string line, events;
	bool head = false;

	while (std::getline(f, line)) {
		const size_t at = line.find("VMTEST-AGREE ");
		if (at == std::string::npos)
			continue;
		std::istringstream in(line.substr(at + 13));
		std::string kind, w;
		in >> kind;
		if (kind == "hz") {
			in >> run.hz >> w >> run.load >> w >> run.slack;
			head = !in.fail();
		} else if (kind == "cmd") {
			vm_command c;
			in >> c.from >> c.to >> c.exit;
			while (in >> w) {
				c.words.push_back(w);
				c.text += (c.text.empty() ? "" : " ") + w;
			}
			run.commands.push_back(c);
		} else if (kind == "drive") {
			ledsim::drive d{};
			in >> d.tick >> d.line >> d.level;
			run.drives.push_back(d);
		} else if (kind == "passes-from") {
			in >> run.passes_from;
			run.traced = !in.fail();
		} else if (kind == "pass") {
			uint32_t t = 0;
			in >> t;
			run.passes.push_back(t);
		} else if (kind == "event") {
			std::string text = line.substr(at + 13 + 6);
			if (!text.empty() && text.back() == '\r')
				text.pop_back();
			events += text + "\n";
		} else if (kind == "end") {
			in >> run.end;
			run.ended = !in.fail();
		}
	}
	if (!ledsim::parse_trace(events, run.events, run.events_error))
		run.events.clear();
	return head && run.ended && run.hz;
}

struct outcome {
	std::vector<ledsim::drive> drives;
	std::vector<ledsim::replayed_pass> passes;
	ledsim::fire_window due = {};	// when the wheel may run ledsim's timer at the end
	std::vector<int> exits;
};

// ledsim with the first n commands at ticks at[0..n-1], up to tick `until`.
outcome simulate(const vm_run &run, const std::vector<uint32_t> &at, size_t n, uint32_t until)
{
	ledsim::options opt;
	opt.hz = run.hz;
	opt.timers = ledsim::timer_model::wheel;
	opt.have_load_tick = true;
	opt.load_tick = run.load;
	opt.quiet = true;
	std::ostringstream out, err;
	ledsim::session s(opt, out, err);
	// The wheel's clock lags the counter no more than a timer may be late.
	s.board().set_clock_lag(run.slack);
	if (run.traced)
		s.board().replay_passes(run.passes, run.passes_from);
	else
		s.board().run_at_earliest(true);
	outcome o;
	for (size_t i = 0; i < n; i++) {
		s.reach(at[i]);
		o.exits.push_back(s.command(run.commands[i].words, run.commands[i].text));
	}
	s.reach(until);
	o.drives = s.board().rec().drives;
	o.passes = s.board().rec().passes;
	o.due = s.board().due();
	return o;
}

struct verdict {
	bool ok = true;		// same levels in order, none early or too late
	size_t pairs = 0, exact = 0;
	// per line: blink steps (drives of the timer pass), and those exact
	std::map<uint32_t, std::pair<size_t, size_t>> exact_by_line;
	uint32_t max_late = 0;
	std::string why;
};

// Pairs the drives of each line in order.
verdict compare(const vm_run &run, const std::vector<ledsim::drive> &sim)
{
	std::map<uint32_t, std::vector<ledsim::drive>> vm_by, sim_by;
	verdict v;

	for (const ledsim::drive &d : run.drives)
		vm_by[d.line].push_back(d);
	for (const ledsim::drive &d : sim)
		sim_by[d.line].push_back(d);
	for (const auto &l : sim_by)
		vm_by[l.first];
	for (const auto &l : vm_by) {
		const auto &vs = l.second;
		const auto &ss = sim_by[l.first];
		if (vs.size() != ss.size()) {
			v.ok = false;
			v.why += "line " + std::to_string(l.first) + ": " + std::to_string(vs.size()) +
				 " drives in the VM, " + std::to_string(ss.size()) + " in ledsim; ";
		}
		for (size_t i = 0; i < ss.size() && i < vs.size(); i++) {
			const int64_t late = static_cast<int64_t>(vs[i].tick) - ss[i].tick;
			v.pairs++;
			if (vs[i].level != ss[i].level || late < 0 || late > run.slack) {
				if (v.ok)
					v.why += "line " + std::to_string(l.first) + " drive " +
						 std::to_string(i + 1) + ": VM level " +
						 std::to_string(vs[i].level) + " at tick " +
						 std::to_string(vs[i].tick) + ", ledsim level " +
						 std::to_string(ss[i].level) + " at tick " +
						 std::to_string(ss[i].tick) + "; ";
				v.ok = false;
				continue;
			}
			v.exact += late == 0;
			if (ss[i].in_timer) {
				v.exact_by_line[l.first].first++;
				v.exact_by_line[l.first].second += late == 0;
			}
			v.max_late = std::max(v.max_late, static_cast<uint32_t>(late));
		}
	}
	return v;
}

// The VM's timer passes against ledsim's timer, for a traced run: each
// pass before tick `bound` comes within the window of ticks the timer
// wheel allows for the arming ledsim saw (whatever the wheel's hidden
// clock was then), or up to SLACK ticks past its end, never before it;
// and at the end of the run (`bound` past it) ledsim's timer is not left
// waiting longer than SLACK past its window for a pass the VM never made.
// Empty when they agree, else why not.
std::string check_passes(const vm_run &run, const outcome &o, uint32_t bound)
{
	const auto window = [](const ledsim::fire_window &w) {
		return w.earliest == w.latest ? "tick " + std::to_string(w.earliest)
					      : "ticks " + std::to_string(w.earliest) + " to " +
							std::to_string(w.latest);
	};
	if (!run.traced)
		return "";
	for (const ledsim::replayed_pass &p : o.passes) {
		if (p.tick >= bound)
			break;
		const int64_t early = static_cast<int64_t>(p.due.earliest) - p.tick;
		const int64_t late = static_cast<int64_t>(p.tick) - p.due.latest;
		if (p.pending && early <= 0 && late <= run.slack)
			continue;
		return "the VM's timer pass at tick " + std::to_string(p.tick) +
		       (p.pending ? ", ledsim's timer due at " + window(p.due) : ", ledsim's timer not armed");
	}
	if (bound > run.end && o.due.latest + run.slack < run.end)
		return "ledsim's timer due at " + window(o.due) +
		       ", the VM made no pass from then to the end (tick " +
		       std::to_string(run.end) + ")";
	return "";
}

// Whether ledsim's drives so far (every one before tick `bound`) can be
// the start of the VM's timeline: each line's drives pair with the VM's
// first ones in order, same level, none early or too late; and no VM
// drive before `bound` is left without a ledsim drive to pair with, since
// a drive is never early.
// Gives the number of drives on the same tick, or -1 when they disagree.
long prefix_agrees(const vm_run &run, const std::vector<ledsim::drive> &sim, uint32_t bound)
{
	long exact = 0;

	std::map<uint32_t, std::vector<const ledsim::drive *>> vm_by;
	std::map<uint32_t, size_t> used;

	for (const ledsim::drive &d : run.drives)
		vm_by[d.line].push_back(&d);
	for (const ledsim::drive &d : sim) {
		if (d.tick >= bound)
			continue;
		const auto &vs = vm_by[d.line];
		size_t &k = used[d.line];
		if (k >= vs.size())
			return -1;
		const int64_t late = static_cast<int64_t>(vs[k]->tick) - d.tick;
		if (vs[k]->level != d.level || late < 0 || late > run.slack)
			return -1;
		exact += late == 0;
		k++;
	}
	for (const auto &l : vm_by) {
		const auto &vs = l.second;
		const size_t k = used[l.first];
		if (k < vs.size() && vs[k]->tick < bound)
			return -1;
	}
	return exact;
}

// A whole run: its drives and, when traced, its timer passes.
verdict judge(const vm_run &run, const outcome &o)
{
	verdict v = compare(run, o.drives);
	const std::string late = check_passes(run, o, run.end + 1);
	if (!late.empty()) {
		v.ok = false;
		v.why += late + "; ";
	}
	return v;
}

// The commands' ticks.  Each is known only within its window (the VM
// read the tick counter before and after ledctl ran), and under a busy
// host the windows grow and neighbouring commands interact (a pattern
// started a tick later moves every pass after it), so no command can be
// placed on its own.  A depth-first search places them in order, each at
// every tick of its window, and drops a branch as soon as ledsim's drives
// before the next command's earliest tick disagree with the VM's; among
// the complete placements that agree, the one with the most drives on
// the same tick wins.  The search is bounded; when it ends without a
// complete placement, the one that agreed longest is reported.
struct placement_search {
	explicit placement_search(const vm_run &r) : run(r) {}

	const vm_run &run;
	bool found = false;
	verdict best;
	std::vector<uint32_t> best_at;
	// Of the placements that disagree, the one that agrees longest: up
	// to closest_tick, the commands after the one that failed at their
	// windows' starts.
	std::vector<uint32_t> closest_at;
	uint32_t closest_tick = 0;
	size_t tried = 0;
	static constexpr size_t budget = 4000;	// simulated placements
	static constexpr size_t enough = 64;	// complete placements to compare
	size_t complete = 0;

	void place(size_t i, std::vector<uint32_t> &at)
	{
		const size_t n = run.commands.size();
		if (i == n) {
			const outcome o = simulate(run, at, n, run.end);
			const verdict v = judge(run, o);
			complete++;
			if (v.ok && (!found || v.exact > best.exact)) {
				found = true;
				best = v;
				best_at = at;
			}
			return;
		}
		// Every tick of the window; then the tick before it, for a command
		// that ran on one processor while the pass of its first tick had
		// not yet run on the other.
		const uint32_t prev = i ? at[i - 1] : 0u;
		const uint32_t from = run.commands[i].from;
		std::vector<uint32_t> ticks;
		for (uint32_t t = std::max(from, prev); t <= std::min(run.commands[i].to, run.end); t++)
			ticks.push_back(t);
		if (from > prev)
			ticks.push_back(from - 1);
		// Try the ticks whose drives so far agree, most on the same tick first.
		std::vector<std::pair<long, uint32_t>> fits;
		for (uint32_t t : ticks) {
			if (tried >= budget)
				break;
			at[i] = t;
			tried++;
			// Drives before this bound no longer depend on later commands.
			const uint32_t bound =
				i + 1 < n ? std::max(run.commands[i + 1].from, t) : run.end + 1;
			const outcome o = simulate(run, at, i + 1, bound ? bound - 1 : 0);
			const long exact = prefix_agrees(run, o.drives, bound);
			if (o.exits[i] != run.commands[i].exit)
				continue;
			if (exact >= 0 && check_passes(run, o, bound).empty()) {
				fits.push_back({ exact, t });
				continue;
			}
			// Where this placement first disagrees: the latest such tick
			// over the search is the placement shown when none agrees.
			uint32_t lo = 0, hi = bound;	// agrees before lo, not before hi
			while (hi - lo > 1) {
				const uint32_t mid = lo + (hi - lo) / 2;
				if (prefix_agrees(run, o.drives, mid) >= 0 &&
				    check_passes(run, o, mid).empty())
					lo = mid;
				else
					hi = mid;
			}
			if (closest_at.empty() || lo > closest_tick) {
				closest_tick = lo;
				closest_at = at;
				for (size_t j = i + 1; j < n; j++)
					closest_at[j] = std::max(run.commands[j].from, closest_at[j - 1]);
			}
		}
		std::stable_sort(fits.begin(), fits.end(),
				 [](const std::pair<long, uint32_t> &a,
				    const std::pair<long, uint32_t> &b) { return a.first > b.first; });
		for (const auto &f : fits) {
			if (complete >= enough)
				break;
			at[i] = f.second;
			place(i + 1, at);
		}
	}
};

// The commands' ticks from the module's led_cmd events: the i-th command
// of the script is the next event of its name.  ledsim runs a command
// after the timer pass of its tick; one whose event comes before the
// events of its tick's pass ran before that pass, so it goes a tick
// earlier.  Each tick must lie within the ledctl run's window.
bool place_from_events(const vm_run &run, std::vector<uint32_t> &at, std::string &why)
{
	using ev = ledsim::traced_event;
	size_t k = 0;

	for (size_t i = 0; i < run.commands.size(); i++) {
		const vm_command &c = run.commands[i];
		while (k < run.events.size() &&
		       !(run.events[k].kind == ev::cmd && run.events[k].name == c.words[0]))
			k++;
		if (k == run.events.size()) {
			why = "no led_cmd event for '" + c.text + "'";
			return false;
		}
		uint32_t t = run.events[k].tick - run.load;
		for (size_t j = k + 1; j < run.events.size(); j++)
			if ((run.events[j].kind == ev::pass || run.events[j].kind == ev::step) &&
			    run.events[j].tick == run.events[k].tick) {
				t--;
				break;
			}
		if (t + 1 < c.from || t > c.to) {
			why = "'" + c.text + "' at tick " + std::to_string(t) + " by its event, outside " +
			      "its ledctl run " + std::to_string(c.from) + "-" + std::to_string(c.to);
			return false;
		}
		at[i] = std::max(t, i ? at[i - 1] : 0u);
		k++;
	}
	return true;
}

// The timer pass's drives of a recording, by line, from tick `from` to
// tick `to`.
std::map<uint32_t, std::vector<ledsim::drive>> step_drives(const std::vector<ledsim::drive> &d,
							   uint32_t from, uint32_t to)
{
	std::map<uint32_t, std::vector<ledsim::drive>> by;
	for (const ledsim::drive &x : d)
		if (x.in_timer && x.tick >= from && x.tick <= to)
			by[x.line].push_back(x);
	return by;
}

// ledsim's blink steps against the module's led_step events: the same
// levels at exactly the same ticks, line by line, while the events were
// recorded.  Empty when they agree, else why not.
std::string check_steps(const vm_run &run, const std::vector<ledsim::drive> &sim)
{
	const ledsim::recording traced = ledsim::trace_recording(run.events, run.hz, run.load);
	const uint32_t from = run.events.front().tick - run.load;
	const uint32_t to = run.events.back().tick - run.load;
	auto want = step_drives(traced.drives, from, to);
	auto got = step_drives(sim, from, to);
	for (const auto &l : got)
		want[l.first];
	for (const auto &l : want) {
		const auto &w = l.second;
		const auto &g = got[l.first];
		for (size_t i = 0; i < std::max(w.size(), g.size()); i++)
			if (i >= w.size() || i >= g.size() || w[i].tick != g[i].tick ||
			    w[i].level != g[i].level)
				return "line " + std::to_string(l.first) + " step drive " +
				       std::to_string(i + 1) + ": " +
				       (i < w.size() ? "level " + std::to_string(w[i].level) + " at tick " +
							       std::to_string(w[i].tick)
						     : std::string("none")) +
				       " by the led_step events, " +
				       (i < g.size() ? "level " + std::to_string(g[i].level) + " at tick " +
							       std::to_string(g[i].tick)
						     : std::string("none")) +
				       " in ledsim";
	}
	return "";
}

// The events drawn as ledsim --from-trace draws them, against the same
// drawing of gpio_drv's trace over the time the events cover: each lamp's
// segments alike in number and state, their edges within SLACK ticks (a
// force's drives may spread over ticks that its event gives as one).
// Empty when they agree, else why not; `segments` counts those compared.
std::string check_from_trace(const vm_run &run, size_t &segments)
{
	const ledsim::recording traced = ledsim::trace_recording(run.events, run.hz, run.load);
	const uint32_t from = run.events.front().tick - run.load;
	ledsim::recording vm = traced;
	vm.drives.clear();
	for (const ledsim::drive &d : run.drives)
		if (d.tick >= from && d.tick < traced.end)
			vm.drives.push_back(d);
	segments = 0;
	for (const ledsim::lamp &l : traced.lamps) {
		const auto a = ledsim::lamp_segments(traced, l), b = ledsim::lamp_segments(vm, l);
		const std::string slot = "LED " + std::to_string(l.slot) + ": ";
		if (a.size() != b.size())
			return slot + std::to_string(a.size()) + " segments drawn from the events, " +
			       std::to_string(b.size()) + " from gpio_drv's trace";
		for (size_t i = 0; i < a.size(); i++) {
			const int64_t d0 = static_cast<int64_t>(a[i].from) - b[i].from;
			const int64_t d1 = static_cast<int64_t>(a[i].to) - b[i].to;
			if (a[i].lit != b[i].lit || std::abs(d0) > run.slack || std::abs(d1) > run.slack)
				return slot + "segment " + std::to_string(i + 1) + " " +
				       std::to_string(a[i].from) + "-" + std::to_string(a[i].to) +
				       (a[i].lit ? " lit" : " dark") + " from the events, " +
				       std::to_string(b[i].from) + "-" + std::to_string(b[i].to) +
				       (b[i].lit ? " lit" : " dark") + " from gpio_drv's trace";
			segments++;
		}
	}
	return "";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::cerr << "usage: ledsim_agree SERIAL_LOG [REPLAY_SCRIPT]\n";
		return 2;
	}
	vm_run run;
	if (!read_log(argv[1], run) || run.commands.empty()) {
		std::cerr << "ledsim_agree: no complete VMTEST-AGREE run in " << argv[1] << "\n";
		return 2;
	}

	const size_t n = run.commands.size();
	const bool events = !run.events.empty();
	std::vector<uint32_t> at(n);
	for (size_t i = 0; i < n; i++)
		at[i] = std::max(run.commands[i].from, i ? at[i - 1] : 0u);
	std::string placed;
	placement_search search(run);
	if (!run.events_error.empty()) {
		std::cout << "DISAGREE: the led_drv events do not parse: " << run.events_error << "\n";
		return 1;
	}
	if (events) {
		search.found = place_from_events(run, at, placed);
	} else {
		search.place(0, at);
		if (search.found)
			at = search.best_at;
		else if (!search.closest_at.empty())
			at = search.closest_at;
	}
	// Then one command at a time to any tick of its window that keeps the
	// runs agreeing with more drives on the same tick, a few rounds.
	verdict best = judge(run, simulate(run, at, n, run.end));
	for (int round = 0; !events && search.found && round < 3; round++) {
		bool moved = false;
		for (size_t i = 0; i < n; i++) {
			const uint32_t lo = std::max(run.commands[i].from, i ? at[i - 1] : 0u);
			const uint32_t hi = std::min(run.commands[i].to, i + 1 < n ? at[i + 1] : run.end);
			std::vector<uint32_t> trial = at;
			for (uint32_t t = lo; t <= hi; t++) {
				trial[i] = t;
				const verdict v = judge(run, simulate(run, trial, n, run.end));
				if (v.ok && v.exact > best.exact) {
					best = v;
					at = trial;
					moved = true;
				}
			}
			trial = at;
		}
		if (!moved)
			break;
	}

	const outcome o = simulate(run, at, run.commands.size(), run.end);
	verdict v = judge(run, o);
	for (size_t i = 0; i < run.commands.size(); i++)
		if (o.exits[i] != run.commands[i].exit) {
			v.ok = false;
			v.why += "'" + run.commands[i].text + "': ledctl exit " +
				 std::to_string(run.commands[i].exit) + " in the VM, " +
				 std::to_string(o.exits[i]) + " in ledsim; ";
		}
	// A timeline off by a tick everywhere would pass the slack: every line
	// with four blink steps or more must have one on ledsim's tick.  (A
	// command's own drives are on its tick by the placement.)
	for (const auto &l : v.exact_by_line)
		if (v.ok && l.second.first >= 4 && l.second.second == 0) {
			v.ok = false;
			v.why += "line " + std::to_string(l.first) + ": none of its " +
				 std::to_string(l.second.first) + " blink steps on ledsim's tick; ";
		}

	size_t segments = 0;
	if (events) {
		const std::string steps = placed.empty() ? check_steps(run, o.drives) : placed;
		const std::string drawn = check_from_trace(run, segments);
		if (!steps.empty() || !drawn.empty()) {
			v.ok = false;
			v.why += steps + (steps.empty() || drawn.empty() ? "" : "; ") + drawn + "; ";
		}
	}

	// The replay, as a script for ledsim --timers wheel --load-tick LOAD.
	std::ostringstream replay;
	replay << "# ledsim --hz " << run.hz << " --timers wheel --load-tick " << run.load
	       << " --until " << static_cast<uint64_t>(run.end) * 1000 / run.hz << "ms\n";
	uint32_t now = 0;
	for (size_t i = 0; i < run.commands.size(); i++) {
		if (at[i] > now)
			replay << "wait " << static_cast<uint64_t>(at[i] - now) * 1000 / run.hz << "\n";
		now = at[i];
		replay << run.commands[i].text << "\t# tick " << at[i] << ", window "
		       << run.commands[i].from << "-" << run.commands[i].to << "\n";
	}
	if (argc > 2)
		std::ofstream(argv[2]) << replay.str();

	std::cout << (v.ok ? "agree" : "DISAGREE") << ": " << run.drives.size() << " drives in the VM, "
		  << o.drives.size() << " in ledsim, " << run.commands.size() << " commands, "
		  << run.hz << " Hz; " << v.exact << " of " << v.pairs
		  << " drives on the same tick, the rest late by at most " << v.max_late
		  << " (allowed " << run.slack << ")";
	if (events)
		std::cout << "; commands and steps from " << run.events.size()
			  << " led_drv events, " << segments << " lamp segments drawn from them";
	std::cout << "\n";
	if (!v.ok && !events && !search.found)
		std::cout << "  no placement of the commands in their windows agrees (" << search.tried
			  << " tried); shown: the placement that agrees longest, up to tick "
			  << search.closest_tick << "\n";
	if (!v.ok)
		std::cout << "  " << v.why << "\n" << replay.str();
	return v.ok ? 0 : 1;
}
