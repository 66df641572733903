// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: gpio_drv's exports, with a trace of every call.

#include "sim/state.h"

#include <utility>

#include "led/gpio_drv.h"

namespace sim {

using detail::s;

const std::vector<gpio_call> &gpio_trace() { return s.gpio.trace; }
void clear_gpio_trace() { s.gpio.trace.clear(); }
void on_gpio_call(std::function<void(const gpio_call &)> hook) { s.gpio.hook = std::move(hook); }

int gpio_level(uint32_t line)
{
	auto it = s.gpio.levels.find(line);
	return it == s.gpio.levels.end() ? -1 : it->second;
}

void gpio_fail(uint32_t line, int err)
{
	if (err)
		s.gpio.fail[line] = err;
	else
		s.gpio.fail.erase(line);
}

void gpio_set_pin(uint32_t line, int pin) { s.gpio.pins[line] = pin; }
uint32_t usb_led_blink_value() { return usb_led_blink; }
void set_usb_led_blink(uint32_t v) { usb_led_blink = v; }

} // namespace sim

using sim::detail::s;

extern "C" {

uint32_t usb_led_blink = 1;

int hal_gpio_set_output(uint32_t gpio_index, uint32_t level)
{
	sim::detail::maybe_interleave();
	auto f = s.gpio.fail.find(gpio_index);
	const int err = f == s.gpio.fail.end() ? 0 : f->second;

	if (level > 1)
		sim::detail::violation("GPIO level other than 0 or 1");
	const sim::gpio_call call{ s.clock.now, gpio_index, level, s.clock.in_timer, err };
	if (s.gpio.hook)
		s.gpio.hook(call);
	s.gpio.trace.push_back(call);
	if (!err)
		s.gpio.levels[gpio_index] = static_cast<int>(level);
	return err;
}

int get_pin_from_gpio(uint32_t gpio_index)
{
	auto it = s.gpio.pins.find(gpio_index);
	return it == s.gpio.pins.end() ? 100 + static_cast<int>(gpio_index) : it->second;
}

} // extern "C"
