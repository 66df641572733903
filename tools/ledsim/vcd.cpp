// SPDX-License-Identifier: GPL-2.0-only
// Value Change Dump writer.

#include "tools/ledsim/vcd.h"

#include <map>
#include <sstream>

namespace ledsim {
namespace {

constexpr uint64_t fs_per_s = 1000000000000000ull;

std::string ident(size_t n)
{
	// Identifier codes: printable ASCII from '!' to '~'.
	std::string id;
	do {
		id += static_cast<char>('!' + n % 94);
		n /= 94;
	} while (n);
	return id;
}

std::string bits32(uint32_t v)
{
	std::string b = "b";
	for (int i = 31; i >= 0; i--)
		b += (v >> i) & 1 ? '1' : '0';
	return b;
}

} // namespace

uint64_t vcd_scale::time_of(uint32_t tick, uint32_t hz) const
{
	if (exact)
		return tick * per_tick;
	// Units of 1 ns: round tick * 1e9 / hz to the nearest.
	return (static_cast<uint64_t>(tick) * 1000000000ull * 2 / hz + 1) / 2;
}

vcd_scale vcd_scale_for(uint32_t hz)
{
	static const struct {
		const char *name;
		uint64_t fs;
	} units[] = {
		{ "100 s", 100 * fs_per_s }, { "10 s", 10 * fs_per_s }, { "1 s", fs_per_s },
		{ "100 ms", fs_per_s / 10 }, { "10 ms", fs_per_s / 100 },
		{ "1 ms", fs_per_s / 1000 }, { "100 us", fs_per_s / 10000 },
		{ "10 us", fs_per_s / 100000 }, { "1 us", fs_per_s / 1000000 },
		{ "100 ns", fs_per_s / 10000000 }, { "10 ns", fs_per_s / 100000000 },
		{ "1 ns", fs_per_s / 1000000000 },
	};

	if (fs_per_s % hz == 0) {
		const uint64_t tick_fs = fs_per_s / hz;
		for (const auto &u : units)
			if (tick_fs % u.fs == 0)
				return { u.name, tick_fs / u.fs, true };
	}
	return { "1 ns", 0, false };
}

std::string vcd_text(const recording &rec)
{
	const vcd_scale scale = vcd_scale_for(rec.hz);
	std::ostringstream o;
	std::map<uint32_t, std::string> line_id, slot_id;
	size_t n = 0;

	for (uint32_t line : rec.lines)
		line_id[line] = ident(n++);
	for (const lamp &l : rec.lamps)
		slot_id[l.slot] = ident(n++);

	o << "$version ledsim $end\n"
	  << "$comment the LED core on the simulated kernel at " << rec.hz
	  << " Hz; one tick is " << 1000.0 / rec.hz << " ms; time 0 is the module's load $end\n"
	  << "$timescale " << scale.unit << " $end\n"
	  << "$scope module board $end\n"
	  << "$scope module gpio $end\n";
	for (uint32_t line : rec.lines)
		o << "$var wire 1 " << line_id[line] << " gpio" << line << " $end\n";
	o << "$upscope $end\n"
	  << "$scope module led $end\n";
	for (const lamp &l : rec.lamps)
		o << "$var reg 32 " << slot_id[l.slot] << " led" << l.slot << " $end\n";
	o << "$upscope $end\n"
	  << "$upscope $end\n"
	  << "$enddefinitions $end\n";

	// Every tick that has a change or a command, in order, with each
	// signal's value at the end of that tick.
	std::map<uint32_t, std::map<std::string, std::string>> at;
	std::map<uint32_t, std::vector<const command_mark *>> cmds;
	for (const drive &d : rec.drives)
		if (line_id.count(d.line))
			at[d.tick][line_id[d.line]] = d.level ? "1" : "0";
	for (const slot_change &c : rec.slots)
		if (slot_id.count(c.slot))
			at[c.tick][slot_id[c.slot]] = bits32(c.color) + " ";
	for (const command_mark &c : rec.commands)
		cmds[c.tick].push_back(&c);
	for (const auto &c : cmds)
		at[c.first];

	// Tick 0 (the load) goes into the initial values; a line the load
	// does not drive stays unknown.
	std::map<std::string, std::string> last;
	for (uint32_t line : rec.lines)
		last[line_id[line]] = "x";
	for (const lamp &l : rec.lamps)
		last[slot_id[l.slot]] = "bx ";
	if (at.count(0))
		for (const auto &v : at[0])
			last[v.first] = v.second;
	o << "#0\n$dumpvars\n";
	for (const auto &v : last)
		o << v.second << v.first << "\n";
	o << "$end\n";
	for (const auto &t : at) {
		std::ostringstream changes;
		for (const auto &v : t.second)
			if (last[v.first] != v.second) {
				last[v.first] = v.second;
				changes << v.second << v.first << "\n";
			}
		const auto c = cmds.find(t.first);
		if (changes.str().empty() && c == cmds.end())
			continue;
		if (t.first)
			o << "#" << scale.time_of(t.first, rec.hz) << "\n";
		o << changes.str();
		if (c != cmds.end())
			for (const command_mark *m : c->second)
				o << "$comment command " << m->text << " -> " << m->value << " $end\n";
	}
	if (at.empty() || at.rbegin()->first < rec.end)
		o << "#" << scale.time_of(rec.end, rec.hz) << "\n";
	return o.str();
}

} // namespace ledsim
