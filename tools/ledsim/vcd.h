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
// per LED slot the colour code last driven as 32 wires "led<slot> [bit]"
// (x until the module first drives the slot), each at its value at the
// end of every tick; the commands as comments before the definitions end.
// No vector values and no comments among the changes, so that sigrok's
// reader takes the whole dump.
std::string vcd_text(const recording &rec);

} // namespace ledsim

#endif // LEDSIM_VCD_H
