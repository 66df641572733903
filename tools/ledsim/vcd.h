// SPDX-License-Identifier: GPL-2.0-only
// A recording as a Value Change Dump (IEEE 1364), for waveform viewers.
#ifndef LEDSIM_VCD_H
#define LEDSIM_VCD_H

#include <cstdint>
#include <string>

#include "tools/ledsim/machine.h"

namespace ledsim {

// The time unit of the dump and the units per tick.  When a tick is a
// whole power-of-ten unit (10 ms at 100 Hz) the dump's times are ticks.
struct vcd_scale {
	std::string unit;	// "10 ms", "1 ms", ...
	uint64_t per_tick;	// units per tick, when exact
	bool exact;		// false: times rounded to the nearest unit
	uint64_t time_of(uint32_t tick, uint32_t hz) const;
};
vcd_scale vcd_scale_for(uint32_t hz);

// One 1-bit wire per GPIO line (gpio<line>, x until first driven) and
// one 32-bit reg per LED slot (led<slot>: the colour code last driven),
// each at its value at the end of every tick; commands as comments.
std::string vcd_text(const recording &rec);

} // namespace ledsim

#endif // LEDSIM_VCD_H
