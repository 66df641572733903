/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The board's LED table, as an initialiser: twelve single-colour LEDs in
 * slots 1..12, all lit at GPIO level 1; slots 11 and 12 share line 35.
 * Slot 3 blinks from load on: dark and red, 50 ticks each at 100 Hz.
 */
#ifndef LED_BOARD_H
#define LED_BOARD_H

#include "led/led_ops.h"

/* A steady LED; init_on_load set means it is driven to init at load. */
#define LED_BOARD_STEADY(gpio, color, load, init)			\
	{ (gpio), (color), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,		\
	  LED_COLOR_DOWN, (load), (init), 0, set_led_single_color }

#define LED_BOARD_EMPTY							\
	{ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

#define LED_BOARD_TABLE {						\
	LED_BOARD_EMPTY,						\
	LED_BOARD_STEADY(32, LED_COLOR_GREEN, 1, LED_COLOR_GREEN),	\
	LED_BOARD_STEADY(8, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	/* slot 3: endless blink, pattern 0b10, speed 1 */		\
	{ 9, LED_COLOR_RED, LED_TIMES_ENDLESS, 0x2, 1, 2, 0,		\
	  LED_COLOR_DOWN, LED_COLOR_RED, LED_COLOR_DOWN, 1, 1,		\
	  LED_COLOR_DOWN, 1, LED_COLOR_RED, 0, set_led_single_color },	\
	LED_BOARD_STEADY(10, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(13, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(29, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(25, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(21, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(22, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(28, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(35, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_STEADY(35, LED_COLOR_GREEN, 0, LED_COLOR_DOWN),	\
	LED_BOARD_EMPTY, LED_BOARD_EMPTY, LED_BOARD_EMPTY,		\
	LED_BOARD_EMPTY, LED_BOARD_EMPTY, LED_BOARD_EMPTY,		\
	LED_BOARD_EMPTY,						\
}

#endif /* LED_BOARD_H */
