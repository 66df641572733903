// SPDX-License-Identifier: GPL-2.0-only
// How a lit lamp of each colour is shown: in the diagram, in the terminal.
#ifndef LEDSIM_LOOK_H
#define LEDSIM_LOOK_H

#include <cstdint>

#include <linux/led_drv.h>

namespace ledsim {

struct look {
	char letter;		// in the live panel's cell: [G]
	const char *rgb;	// #rrggbb, in the diagram
	const char *sgr;	// ANSI background and foreground, in the panel
};

// A lamp's colour code (a single-colour LED has one); any other code
// shows white.
inline look look_of(uint32_t color)
{
	switch (color) {
	case LED_COLOR_GREEN: return { 'G', "#22c55e", "\033[30;42m" };
	case LED_COLOR_RED: return { 'R', "#ef4444", "\033[97;41m" };
	case LED_COLOR_ORANGE: return { 'O', "#f97316", "\033[30;48;5;208m" };
	case LED_COLOR_YELLOW: return { 'Y', "#eab308", "\033[30;43m" };
	case LED_COLOR_BLUE: return { 'B', "#3b82f6", "\033[97;44m" };
	default: return { 'W', "#f5f5f5", "\033[30;47m" };
	}
}

} // namespace ledsim

#endif // LEDSIM_LOOK_H
