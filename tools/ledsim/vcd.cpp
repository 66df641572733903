// SPDX-License-Identifier: GPL-2.0-only
// Value Change Dump writer.

#include "tools/ledsim/vcd.h"

#include <map>
#include <sstream>

#include "tools/common/ledcli.h"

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

// A colour code as 32 bit values, bit 31 first; all 'x' while unknown.
std::string bits32(uint32_t v, bool known)
{
	std::string b(32, 'x');
	if (known)
		for (int i = 0; i < 32; i++)
			b[static_cast<size_t>(31 - i)] = (v >> i) & 1 ? '1' : '0';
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
	std::map<uint32_t, std::string> line_id;
	std::map<uint32_t, std::vector<std::string>> bit_id;	// slot -> bit 31 first
	size_t n = 0;

	for (uint32_t line : rec.lines)
		line_id[line] = ident(n++);
	for (const lamp &l : rec.lamps)
		for (int i = 0; i < 32; i++)
			bit_id[l.slot].push_back(ident(n++));

	// Readers such as sigrok's stop at a comment among the value changes,
	// so the commands are listed here, before the definitions end.
	o << "$version ledsim " << ledcli::version() << " $end\n"
	  << "$comment " << rec.source << " at " << rec.hz << " Hz; one tick is "
	  << 1000.0 / rec.hz << " ms; time 0 is " << rec.time0 << " $end\n"
	  << "$timescale " << scale.unit << " $end\n";
	for (const lost_events &g : rec.gaps)
		o << "$comment events lost before time " << scale.time_of(g.tick, rec.hz) << " ("
		  << g.what << "): the lamps may have changed unseen before it $end\n";
	for (const command_mark &c : rec.commands)
		o << "$comment command at " << scale.time_of(c.tick, rec.hz) << ": " << c.text
		  << " -> " << c.value << " $end\n";
	o << "$scope module board $end\n"
	  << "$scope module gpio $end\n";
	for (uint32_t line : rec.lines)
		o << "$var wire 1 " << line_id[line] << " gpio" << line << " $end\n";
	o << "$upscope $end\n"
	  << "$scope module led $end\n";
	// Each colour code bit by bit: sigrok's reader takes no vector values.
	for (const lamp &l : rec.lamps)
		for (int i = 0; i < 32; i++)
			o << "$var wire 1 " << bit_id[l.slot][static_cast<size_t>(i)] << " led"
			  << l.slot << " [" << 31 - i << "] $end\n";
	o << "$upscope $end\n"
	  << "$upscope $end\n"
	  << "$enddefinitions $end\n";

	// A slot's code is unknown until the module first drives it: its
	// line is driven, or the code it records changes.  The first entry
	// per slot is its code at load, before anything ran.
	std::map<uint32_t, uint32_t> known_at, color_at_load;
	std::map<uint32_t, std::vector<const slot_change *>> changes_of;
	for (const slot_change &c : rec.slots) {
		if (!bit_id.count(c.slot))
			continue;
		if (!color_at_load.count(c.slot)) {
			color_at_load[c.slot] = c.color;
			continue;
		}
		changes_of[c.slot].push_back(&c);
		if (!known_at.count(c.slot))
			known_at[c.slot] = c.tick;
	}
	for (const lamp &l : rec.lamps)
		for (const drive &d : rec.drives)
			if (d.line == l.line) {
				if (!known_at.count(l.slot) || d.tick < known_at[l.slot])
					known_at[l.slot] = d.tick;
				break;
			}

	// Every tick that has a change, in order, with each signal's value at
	// the end of that tick.
	std::map<uint32_t, std::map<std::string, char>> at;
	for (const drive &d : rec.drives)
		if (line_id.count(d.line))
			at[d.tick][line_id[d.line]] = d.level ? '1' : '0';
	for (const lamp &l : rec.lamps) {
		if (!known_at.count(l.slot))
			continue;
		// The code at the tick it becomes known, then each later change.
		const uint32_t from = known_at[l.slot];
		uint32_t color = color_at_load[l.slot];
		std::map<uint32_t, uint32_t> values;
		for (const slot_change *c : changes_of[l.slot]) {
			if (c->tick <= from)
				color = c->color;
			else
				values[c->tick] = c->color;
		}
		values[from] = color;
		for (const auto &v : values) {
			const std::string b = bits32(v.second, true);
			for (size_t i = 0; i < 32; i++)
				at[v.first][bit_id[l.slot][i]] = b[i];
		}
	}

	// Tick 0 (the load) goes into the initial values; what the load does
	// not drive stays unknown.
	std::map<std::string, char> last;
	for (uint32_t line : rec.lines)
		last[line_id[line]] = 'x';
	for (const lamp &l : rec.lamps)
		for (const std::string &id : bit_id[l.slot])
			last[id] = 'x';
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
		if (changes.str().empty() || !t.first)
			continue;
		o << "#" << scale.time_of(t.first, rec.hz) << "\n" << changes.str();
	}
	if (at.empty() || at.rbegin()->first < rec.end)
		o << "#" << scale.time_of(rec.end, rec.hz) << "\n";
	return o.str();
}

} // namespace ledsim
