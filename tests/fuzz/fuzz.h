// SPDX-License-Identifier: GPL-2.0-only
//
// What the parts of fuzz_ops share: the input reader, the failure report,
// and the state of one run (the module's load state, the control file,
// the timer's passes and the model of the LED class's requests).
#ifndef LED_FUZZ_H
#define LED_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "sim/sim.h"
#include "led/led_table.h"

namespace fuzz {

struct input {
	const uint8_t *p;
	size_t n;

	bool empty() const { return n == 0; }
	uint8_t u8()
	{
		if (!n)
			return 0;
		n--;
		return *p++;
	}
	uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
	uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
};

[[noreturn]] void fail(const char *what, const std::string &detail = "");

// Tick rate of this run.
extern uint32_t sim_hz;

// A brightness set deferred by the class, waiting to be applied.
struct deferred {
	bool used = false;
	uint32_t index = 0;
	uint32_t token = 0;
	uint32_t taken = 0;	// the LED's request count when it was made
	bool lit = false;
};

// What the class has asked for since the load.
struct class_model {
	// Requests that took each LED: class sets, taken blinks and patterns,
	// applied deferred sets, and commands that released the LED.
	uint32_t taken[LED_SLOTS] = {};
	deferred pending[4];
	// GPIO lines driven since the load, from the trace up to `scanned`.
	std::set<uint32_t> driven;
	size_t scanned = 0;
};

struct world {
	bool loaded = false;
	bool interleave = false;
	std::unique_ptr<sim::ctl_file> file;
	uint32_t passes = 0;	// timer passes seen
	uint32_t last_pass = 0;	// tick of the last pass, or of the load
	class_model cls;
};

// The class's operations, opcodes 8 to 15 (see fuzz_ops.cpp).
void class_op(world &w, input &in, uint8_t op);
// After a command: its release of the LED's class trigger.
void class_after_command(world &w, unsigned int cmd, const uint8_t *rec,
			 const sim::sysret &r, bool sw_before,
			 size_t releases_before);
// Load and unload as the class sees them.
void class_loaded(world &w);
void class_unloaded(world &w);
// Notes the GPIO lines driven by the operation just done.
void class_note_trace(world &w);

} // namespace fuzz

#endif // LED_FUZZ_H
