// SPDX-License-Identifier: GPL-2.0-only
// Holds the real module's lamp timeline, as a VM recorded it, against
// ledsim's for the same commands at the same ticks.
//
// The VM's group "agree" prints, on its console, lines of
//   VMTEST-AGREE hz HZ load LOAD slack SLACK
//   VMTEST-AGREE cmd FROM TO EXIT WORD...	  ledctl run between ticks FROM and TO
//   VMTEST-AGREE drive TICK LINE LEVEL	  gpio_drv's trace, oldest first
//   VMTEST-AGREE end TICK
// with ticks counted from the module's load (LOAD is the kernel's tick
// counter then).  A command's tick is known only within the window of the
// ledctl run; the commands are placed, in order, at the ticks of their
// windows that make ledsim's timeline agree best.
//
// Agreement: with the board's 4.8+ timer wheel modelled, every GPIO line
// goes through the same levels in the same order; each drive comes at the
// tick ledsim gives it, or late by at most SLACK ticks (an emulator's
// timer running late), never early; and each line with four blink steps
// or more has one exactly on ledsim's tick.
// ledctl's exit codes agree as well.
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
		} else if (kind == "end") {
			in >> run.end;
			run.ended = !in.fail();
		}
	}
	return head && run.ended && run.hz;
}

struct outcome {
	std::vector<ledsim::drive> drives;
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
	outcome o;
	for (size_t i = 0; i < n; i++) {
		s.reach(at[i]);
		o.exits.push_back(s.command(run.commands[i].words, run.commands[i].text));
	}
	s.reach(until);
	o.drives = s.board().rec().drives;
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

bool better(const verdict &a, const verdict &b)
{
	if (a.ok != b.ok)
		return a.ok;
	return a.exact > b.exact;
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

	// Place each command within its window, keeping their order: start
	// each at its window's first tick, then move one command at a time
	// to the tick where the whole timeline agrees best, a few rounds.
	const size_t n = run.commands.size();
	std::vector<uint32_t> at(n);
	for (size_t i = 0; i < n; i++)
		at[i] = std::max(run.commands[i].from, i ? at[i - 1] : 0u);
	auto judge = [&](const std::vector<uint32_t> &ticks) {
		return compare(run, simulate(run, ticks, n, run.end).drives);
	};
	verdict best = judge(at);
	for (int round = 0; round < 3; round++) {
		bool moved = false;
		for (size_t i = 0; i < n; i++) {
			const uint32_t lo = std::max(run.commands[i].from, i ? at[i - 1] : 0u);
			const uint32_t hi = std::min(run.commands[i].to, i + 1 < n ? at[i + 1] : run.end);
			std::vector<uint32_t> trial = at;
			for (uint32_t t = lo; t <= hi; t++) {
				if (t == at[i])
					continue;
				trial[i] = t;
				const verdict v = judge(trial);
				if (better(v, best)) {
					best = v;
					at = trial;
					moved = true;
				}
			}
		}
		if (!moved)
			break;
	}

	const outcome o = simulate(run, at, run.commands.size(), run.end);
	verdict v = compare(run, o.drives);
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
	if (!v.ok)
		std::cout << "  " << v.why << "\n" << replay.str();
	return v.ok ? 0 : 1;
}
