// SPDX-License-Identifier: GPL-2.0-only
// The blink step interval.

#include "led/led_step.h"
#include "host/host.h"

extern "C" uint32_t led_step_interval(uint32_t speed)
{
	const uint32_t rate = host_hz();

	// speed > rate / 2 also covers every speed whose double wraps.
	if (speed == 0 || speed > rate / 2)
		return 0;
	return rate / (2 * speed);
}
