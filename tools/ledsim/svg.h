// SPDX-License-Identifier: GPL-2.0-only
// A recording as a timing diagram: one row per lamp over time.
#ifndef LEDSIM_SVG_H
#define LEDSIM_SVG_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ledsim/machine.h"

namespace ledsim {

// A stretch of time [from, to) in ticks over which a lamp was lit or dark.
struct segment {
	uint32_t from;
	uint32_t to;
	bool lit;
};

// The lamp's segments from its line's first drive to the recording's end.
// Drives within one tick count by the last of them.
std::vector<segment> lamp_segments(const recording &rec, const lamp &l);

// The diagram: a row per lamp, each segment a rect of class "lamp" with
// data-slot, data-from and data-to (ticks) and data-lit; a time axis in
// ms; a marker line at each tick that has commands, numbered with them,
// and a legend line per command (refused ones in red).
std::string svg_text(const recording &rec, const std::string &title);

} // namespace ledsim

#endif // LEDSIM_SVG_H
