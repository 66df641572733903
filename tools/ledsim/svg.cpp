// SPDX-License-Identifier: GPL-2.0-only
// Timing diagram writer.

#include "tools/ledsim/svg.h"
#include "tools/ledsim/look.h"
#include "tools/ledsim/session.h"

#include <cstdio>
#include <sstream>


namespace ledsim {
namespace {

constexpr int left = 130;	// room for the row labels
constexpr int plot_w = 900;
constexpr int top = 40;
constexpr int row_h = 24;
constexpr int bar_h = 16;
constexpr const char *dark_fill = "#2b2b2b";

std::string esc(const std::string &s)
{
	std::string o;
	for (char c : s) {
		switch (c) {
		case '&': o += "&amp;"; break;
		case '<': o += "&lt;"; break;
		case '>': o += "&gt;"; break;
		case '"': o += "&quot;"; break;
		default: o += c;
		}
	}
	return o;
}

// A round step for the time axis: 1, 2 or 5 times a power of ten, giving
// at most about twelve labels.
uint64_t axis_step(uint64_t total_ms)
{
	uint64_t step = 1;
	for (;;) {
		for (uint64_t m : { 1, 2, 5 })
			if (total_ms / (step * m) <= 12)
				return step * m;
		step *= 10;
	}
}

} // namespace

std::vector<segment> lamp_segments(const recording &rec, const lamp &l)
{
	std::vector<segment> out;

	for (size_t i = 0; i < rec.drives.size(); i++) {
		const drive &d = rec.drives[i];
		if (d.line != l.line)
			continue;
		// Only the last drive of the line in this tick counts.
		bool later = false;
		for (size_t j = i + 1; j < rec.drives.size() && rec.drives[j].tick == d.tick; j++)
			later |= rec.drives[j].line == l.line;
		if (later)
			continue;
		const bool lit = (d.level == 1) == l.active_high;
		if (!out.empty() && out.back().lit == lit)
			continue;
		if (!out.empty())
			out.back().to = d.tick;
		out.push_back({ d.tick, rec.end, lit });
	}
	// A change in the very last tick has no width to show.
	if (!out.empty() && out.back().from >= rec.end)
		out.pop_back();
	if (!out.empty())
		out.back().to = rec.end;
	return out;
}

std::string svg_text(const recording &rec, const std::string &title)
{
	const uint32_t end = rec.end ? rec.end : 1;
	const uint64_t total_ms = static_cast<uint64_t>(end) * 1000 / rec.hz;
	const int rows = static_cast<int>(rec.lamps.size());
	const int axis_y = top + rows * row_h + 6;
	const int legend_y = axis_y + 40;
	const int legend_lines = static_cast<int>(rec.commands.size() + rec.gaps.size());
	const int height = legend_y + legend_lines * 16 + 10;
	const int width = left + plot_w + 30;
	auto x_of = [&](uint64_t tick) {
		return left + static_cast<double>(tick) * plot_w / end;
	};
	std::ostringstream o;
	char num[64];

	o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
	  << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height
	  << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
	  << "<title>" << esc(title) << "</title>\n"
	  << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
	  << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << esc(title)
	  << "</text>\n";

	for (int r = 0; r < rows; r++) {
		const lamp &l = rec.lamps[r];
		const int y = top + r * row_h;
		o << "<text x=\"10\" y=\"" << y + bar_h - 3 << "\">LED " << l.slot
		  << " <tspan fill=\"#777777\">gpio " << l.line << "</tspan></text>\n"
		  << "<line x1=\"" << left << "\" y1=\"" << y + bar_h / 2 << "\" x2=\""
		  << left + plot_w << "\" y2=\"" << y + bar_h / 2
		  << "\" stroke=\"#cccccc\" stroke-dasharray=\"2,3\"/>\n";
		for (const segment &s : lamp_segments(rec, l)) {
			std::snprintf(num, sizeof(num), "%.2f\" width=\"%.2f", x_of(s.from),
				      x_of(s.to) - x_of(s.from));
			o << "<rect class=\"lamp\" data-slot=\"" << l.slot << "\" data-from=\""
			  << s.from << "\" data-to=\"" << s.to << "\" data-lit=\"" << s.lit
			  << "\" x=\"" << num << "\" y=\"" << y << "\" height=\"" << bar_h
			  << "\" fill=\"" << (s.lit ? look_of(l.color).rgb : dark_fill)
			  << "\"><title>LED " << l.slot << ' ' << (s.lit ? "lit" : "dark")
			  << ' ' << static_cast<uint64_t>(s.from) * 1000 / rec.hz << "-"
			  << static_cast<uint64_t>(s.to) * 1000 / rec.hz
			  << " ms</title></rect>\n";
		}
	}

	// The time axis, in ms.
	o << "<line x1=\"" << left << "\" y1=\"" << axis_y << "\" x2=\"" << left + plot_w
	  << "\" y2=\"" << axis_y << "\" stroke=\"#000000\"/>\n";
	const uint64_t step = axis_step(total_ms);
	for (uint64_t ms = 0; ms <= total_ms; ms += step) {
		const double x = left + static_cast<double>(ms) * plot_w / static_cast<double>(total_ms ? total_ms : 1);
		std::snprintf(num, sizeof(num), "%.2f", x);
		o << "<line x1=\"" << num << "\" y1=\"" << axis_y << "\" x2=\"" << num << "\" y2=\""
		  << axis_y + 5 << "\" stroke=\"#000000\"/>\n"
		  << "<text x=\"" << num << "\" y=\"" << axis_y + 18 << "\" text-anchor=\"middle\">"
		  << ms << "</text>\n";
	}
	o << "<text x=\"" << left + plot_w << "\" y=\"" << axis_y + 32
	  << "\" text-anchor=\"end\">time (ms)</text>\n";

	// Commands: a marker through every row, numbered with the commands
	// given in that tick ("3" or "3-9"), and a legend line each.
	for (size_t i = 0; i < rec.commands.size();) {
		size_t j = i + 1;
		while (j < rec.commands.size() && rec.commands[j].tick == rec.commands[i].tick)
			j++;
		const std::string label = j - i == 1 ? std::to_string(i + 1)
				: std::to_string(i + 1) + "-" + std::to_string(j);
		std::snprintf(num, sizeof(num), "%.2f", x_of(rec.commands[i].tick));
		o << "<g class=\"command\" data-tick=\"" << rec.commands[i].tick << "\">"
		  << "<line x1=\"" << num << "\" y1=\"" << top - 12 << "\" x2=\"" << num
		  << "\" y2=\"" << axis_y << "\" stroke=\"#1d4ed8\" stroke-dasharray=\"4,2\"/>"
		  << "<text x=\"" << num << "\" y=\"" << top - 14
		  << "\" text-anchor=\"middle\" fill=\"#1d4ed8\">" << label << "</text></g>\n";
		i = j;
	}
	for (size_t i = 0; i < rec.commands.size(); i++) {
		const command_mark &c = rec.commands[i];
		o << "<text x=\"10\" y=\"" << legend_y + static_cast<int>(i) * 16 << "\""
		  << (c.value || c.err ? " fill=\"#b91c1c\"" : "") << ">"
		  << "<tspan fill=\"#1d4ed8\">" << i + 1 << "</tspan> at "
		  << static_cast<uint64_t>(c.tick) * 1000 / rec.hz << " ms: " << esc(c.text)
		  << (c.err ? std::string(" (failed)") : " (result " + result_text(c.value) + ")")
		  << "</text>\n";
	}

	// A trace's lost events: a red marker through every row where the
	// trace resumed, the lamps unknown before it, and a legend line each.
	for (size_t i = 0; i < rec.gaps.size(); i++) {
		const lost_events &g = rec.gaps[i];
		std::snprintf(num, sizeof(num), "%.2f", x_of(g.tick));
		o << "<g class=\"gap\" data-tick=\"" << g.tick << "\">"
		  << "<line x1=\"" << num << "\" y1=\"" << top - 12 << "\" x2=\"" << num
		  << "\" y2=\"" << axis_y << "\" stroke=\"#b91c1c\" stroke-width=\"3\"/>"
		  << "<text x=\"" << num << "\" y=\"" << top - 14
		  << "\" text-anchor=\"middle\" fill=\"#b91c1c\">lost</text></g>\n"
		  << "<text x=\"10\" y=\""
		  << legend_y + static_cast<int>(rec.commands.size() + i) * 16
		  << "\" fill=\"#b91c1c\">lost before "
		  << static_cast<uint64_t>(g.tick) * 1000 / rec.hz << " ms: " << esc(g.what)
		  << "; the lamps may have changed unseen</text>\n";
	}
	o << "</svg>\n";
	return o.str();
}

} // namespace ledsim
