// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: the kernel's LED class, as far as the module calls it.

#include "sim/state.h"

#include "kernel/led_class.h"

namespace sim {

using detail::s;

void class_set_trigger(uint32_t index, bool on) { s.cls.trigger[index] = on; }

bool class_has_trigger(uint32_t index)
{
	auto it = s.cls.trigger.find(index);
	return it != s.cls.trigger.end() && it->second;
}

const std::vector<class_release> &class_releases() { return s.cls.releases; }

const std::vector<std::pair<uint32_t, uint32_t>> &class_changes() { return s.cls.changes; }

} // namespace sim

using sim::detail::s;

extern "C" void host_led_class_release(uint32_t index)
{
	// led_trigger_remove() takes the class's trigger lock, a sleeping one.
	sim::detail::might_sleep("host_led_class_release");
	// The glue voids a set deferred from hard IRQ context, then ends the
	// trigger.
	led_class_supersede(index);
	const bool had = sim::class_has_trigger(index);

	s.cls.releases.push_back({ index, s.gpio.trace.size(), had });
	if (!had)
		return;
	s.cls.trigger[index] = false;
	led_class_brightness_set(index, 0);
}

extern "C" void host_led_class_changed(uint32_t index, uint32_t level)
{
	if (s.locks.spin_held)
		sim::detail::violation("class change notice under spin_led_lock");
	s.cls.changes.emplace_back(index, level);
}
