// SPDX-License-Identifier: GPL-2.0-only
// The LED table with the board's values, and its invariant check.

#include "led/led_board.h"

// The record's layout is fixed on every target (MIPS32 o32 and x86_64
// agree): 8-byte aligned pattern, pointer-sized drive operation at 64.
static_assert(sizeof(led_entry) == 72, "led_entry size");
static_assert(offsetof(led_entry, gpio_index) == 0, "gpio_index");
static_assert(offsetof(led_entry, led_color) == 4, "led_color");
static_assert(offsetof(led_entry, times) == 8, "times");
static_assert(offsetof(led_entry, pattern) == 16, "pattern");
static_assert(offsetof(led_entry, active_high) == 24, "active_high");
static_assert(offsetof(led_entry, pattern_len) == 25, "pattern_len");
static_assert(offsetof(led_entry, pattern_pos) == 26, "pattern_pos");
static_assert(offsetof(led_entry, color_low) == 28, "color_low");
static_assert(offsetof(led_entry, color_high) == 32, "color_high");
static_assert(offsetof(led_entry, end_color) == 36, "end_color");
static_assert(offsetof(led_entry, speed) == 40, "speed");
static_assert(offsetof(led_entry, blinking) == 44, "blinking");
static_assert(offsetof(led_entry, cur_color) == 48, "cur_color");
static_assert(offsetof(led_entry, init_on_load) == 52, "init_on_load");
static_assert(offsetof(led_entry, init_color) == 56, "init_color");
static_assert(offsetof(led_entry, next_step) == 60, "next_step");
static_assert(offsetof(led_entry, set_color) == 64, "set_color");

extern "C" {

struct led_entry led_data[LED_SLOTS] = LED_BOARD_TABLE;
const struct led_name led_names[LED_SLOTS] = LED_BOARD_NAMES;
uint32_t led_step_ticks[LED_SLOTS];
uint32_t SW_CTL_LED = 1;

} // extern "C"
