/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The default board: twelve single-colour LEDs in slots 1..12, all lit at
 * GPIO level 1; slots 11 and 12 share line 35.  Slot 3 blinks from load
 * on: dark and red, 50 ticks each at 100 Hz.
 *
 * Included by led/led_board.h, which provides led_slot and checks the
 * table; a new board starts as a copy of this file.
 */
#ifndef LED_BOARD_H
#error "include led/led_board.h, which picks the board"
#endif

/*
 * One of the board's green LEDs on a GPIO line: lit at level 1, dark
 * until driven, left dark at load unless the slot says otherwise; its
 * class name is board:green:<function>.
 */
constexpr struct led_slot led_board_lamp(uint32_t gpio, const char *function)
{
	return led_slot().gpio_index(gpio).led_color(LED_COLOR_GREEN)
		.active_high(1).cur_color(LED_COLOR_DOWN)
		.init_color(LED_COLOR_DOWN).set_color(set_led_single_color)
		.color_name("green").function(function);
}

/*
 * The slots, each followed by x: .e for the records of LED_BOARD_TABLE,
 * nothing for the slots themselves, which led/led_board.h checks.
 */
#define LED_BOARD_SLOTS(x) {						\
	led_slot() x,							\
	led_board_lamp(32, "power").init_on_load(1)			\
		.init_color(LED_COLOR_GREEN) x,				\
	led_board_lamp(8, "status") x,					\
	/* slot 3: endless blink, pattern 0b10, speed 1 */		\
	led_board_lamp(9, "alarm").led_color(LED_COLOR_RED)		\
		.color_name("red")					\
		.times(LED_TIMES_ENDLESS).pattern(0x2).pattern_len(2)	\
		.color_low(LED_COLOR_DOWN).color_high(LED_COLOR_RED)	\
		.end_color(LED_COLOR_DOWN).speed(1).blinking(1)		\
		.init_on_load(1).init_color(LED_COLOR_RED) x,		\
	led_board_lamp(10, "wlan") x,					\
	led_board_lamp(13, "wan") x,					\
	led_board_lamp(29, "usb") x,					\
	led_board_lamp(25, "lan-1") x,					\
	led_board_lamp(21, "lan-2") x,					\
	led_board_lamp(22, "lan-3") x,					\
	led_board_lamp(28, "lan-4") x,					\
	led_board_lamp(35, "phone-1") x,				\
	led_board_lamp(35, "phone-2") x,				\
	led_slot() x, led_slot() x, led_slot() x, led_slot() x,		\
	led_slot() x, led_slot() x, led_slot() x,			\
}
