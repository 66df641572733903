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
//   VMTEST-AGREE end TICK
// with ticks counted from the module's load (LOAD is the kernel's tick
// counter then).  A command's tick is known only within the window of the
// ledctl run; the commands are placed, in order, at the ticks of their
// windows that make ledsim's timeline agree best.
//
// Agreement: with the 4.8+ timer wheel modelled, every GPIO line goes
// through the same levels in the same order; each drive comes at the tick
// ledsim gives it, or late by at most SLACK ticks (an emulator's timer
// running late), never early; and each line with four blink steps or more
// has one exactly on ledsim's tick.  ledctl's exit codes agree as well.
// In a traced run ledsim's timer runs at the VM's passes, each of which
// must come when ledsim's timer is due or up to SLACK ticks later, and
// none may be missing: a busy host delays passes at random, and the
// module's own rules then decide what each pass does.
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

#include "tools/ledsim/session.h"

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
	bool ended = false;
};

bool read_log(const std::string &path, vm_run &run)
{
	std::ifstream f(path);
	std::string line;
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
		} else if (kind == "end") {
			in >> run.end;
			run.ended = !in.fail();
		}
	}
	return head && run.ended && run.hz;
}

struct outcome {
	std::vector<ledsim::drive> drives;
	std::vector<ledsim::replayed_pass> passes;
	uint32_t model_due = 0;	// when ledsim's timer is due at the end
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
	if (run.traced)
		s.board().replay_passes(run.passes, run.passes_from);
	outcome o;
	for (size_t i = 0; i < n; i++) {
		s.reach(at[i]);
		o.exits.push_back(s.command(run.commands[i].words, run.commands[i].text));
	}
	s.reach(until);
	o.drives = s.board().rec().drives;
	o.passes = s.board().rec().passes;
	o.model_due = s.board().model_due();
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
// pass before tick `bound` comes when ledsim's timer is due or up to
// SLACK ticks later, never before; and at the end of the run (`bound`
// past it) ledsim's timer is not left waiting longer than SLACK for a pass
// the VM never made.  Empty when they agree, else why not.
std::string check_passes(const vm_run &run, const outcome &o, uint32_t bound)
{
	if (!run.traced)
		return "";
	for (const ledsim::replayed_pass &p : o.passes) {
		if (p.tick >= bound)
			break;
		const int64_t late = static_cast<int64_t>(p.tick) - p.model;
		if (p.pending && late >= 0 && late <= run.slack)
			continue;
		return "the VM's timer pass at tick " + std::to_string(p.tick) +
		       (p.pending ? ", ledsim's timer due at tick " + std::to_string(p.model)
				  : ", ledsim's timer not armed");
	}
	if (bound > run.end && o.model_due + run.slack < run.end)
		return "ledsim's timer due at tick " + std::to_string(o.model_due) +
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
	std::vector<uint32_t> at(n);
	for (size_t i = 0; i < n; i++)
		at[i] = std::max(run.commands[i].from, i ? at[i - 1] : 0u);
	placement_search search(run);
	search.place(0, at);
	if (search.found)
		at = search.best_at;
	else if (!search.closest_at.empty())
		at = search.closest_at;
	// Then one command at a time to any tick of its window that keeps the
	// runs agreeing with more drives on the same tick, a few rounds.
	verdict best = judge(run, simulate(run, at, n, run.end));
	for (int round = 0; search.found && round < 3; round++) {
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
		  << " (allowed " << run.slack << ")\n";
	if (!v.ok && !search.found)
		std::cout << "  no placement of the commands in their windows agrees (" << search.tried
			  << " tried); shown: the placement that agrees longest, up to tick "
			  << search.closest_tick << "\n";
	if (!v.ok)
		std::cout << "  " << v.why << "\n" << replay.str();
	return v.ok ? 0 : 1;
}
