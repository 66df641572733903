/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The board's LED table, as an initialiser, and the build-time proof of its
 * invariants.  The slots themselves come from a board header,
 * led/boards/<name>.h, which the build picks (LED_BOARD=<name>; the
 * default is below).  A board header defines LED_BOARD_SLOTS(x): the 20
 * slots in order, each followed by x.
 *
 * Slots are written field by field, by the record's own field names:
 *
 *	led_slot().gpio_index(9).led_color(LED_COLOR_RED).speed(1).e
 *
 * Each setter returns a copy with one field changed, and every field left
 * out is 0.  All of it is constexpr, so the table stays a constant that the
 * compiler lays out in data: no code runs to fill it.
 */
#ifndef LED_BOARD_H
#define LED_BOARD_H

#include "led/led_ops.h"

/* The fields of struct led_entry, for led_entry_with(). */
enum led_field {
	LED_F_gpio_index, LED_F_led_color, LED_F_times, LED_F_pattern,
	LED_F_active_high, LED_F_pattern_len, LED_F_pattern_pos,
	LED_F_color_low, LED_F_color_high, LED_F_end_color, LED_F_speed,
	LED_F_blinking, LED_F_cur_color, LED_F_init_on_load, LED_F_init_color,
	LED_F_next_step, LED_F_set_color,
};

/*
 * e with field f set to v (to fn for set_color).  The one place that lists
 * the record's fields in order.
 */
#define LED_WITH(field, type) (f == LED_F_##field ? (type)v : e.field)
constexpr struct led_entry led_entry_with(const struct led_entry &e,
					   enum led_field f, uint64_t v,
					   led_drive_fn fn)
{
	return led_entry{
		LED_WITH(gpio_index, uint32_t), LED_WITH(led_color, uint32_t),
		LED_WITH(times, uint16_t), LED_WITH(pattern, uint64_t),
		LED_WITH(active_high, uint8_t), LED_WITH(pattern_len, uint8_t),
		LED_WITH(pattern_pos, uint8_t), LED_WITH(color_low, uint32_t),
		LED_WITH(color_high, uint32_t), LED_WITH(end_color, uint32_t),
		LED_WITH(speed, uint32_t), LED_WITH(blinking, uint8_t),
		LED_WITH(cur_color, uint32_t), LED_WITH(init_on_load, uint8_t),
		LED_WITH(init_color, uint32_t), LED_WITH(next_step, uint32_t),
		f == LED_F_set_color ? fn : e.set_color,
	};
}
#undef LED_WITH

#define LED_SLOT_SET(field, type)					\
	constexpr led_slot field(type v) const				\
	{								\
		return led_slot{ led_entry_with(e, LED_F_##field, v, nullptr), \
				 drives, name };			\
	}

/*
 * A slot under construction; .e is the finished record and .name the
 * LED's name in the kernel's LED class (not part of the record, whose
 * layout is fixed).  drives tells
 * whether set_color() named a drive operation: the checks below cannot
 * compare a function's address with null where the compiler instruments
 * pointer uses (-fsanitize=null).
 */
struct led_slot {
	struct led_entry e;
	bool drives;
	struct led_name name;

	LED_SLOT_SET(gpio_index, uint32_t)
	LED_SLOT_SET(led_color, uint32_t)
	LED_SLOT_SET(times, uint16_t)
	LED_SLOT_SET(pattern, uint64_t)
	LED_SLOT_SET(active_high, uint8_t)
	LED_SLOT_SET(pattern_len, uint8_t)
	LED_SLOT_SET(pattern_pos, uint8_t)
	LED_SLOT_SET(color_low, uint32_t)
	LED_SLOT_SET(color_high, uint32_t)
	LED_SLOT_SET(end_color, uint32_t)
	LED_SLOT_SET(speed, uint32_t)
	LED_SLOT_SET(blinking, uint8_t)
	LED_SLOT_SET(cur_color, uint32_t)
	LED_SLOT_SET(init_on_load, uint8_t)
	LED_SLOT_SET(init_color, uint32_t)
	LED_SLOT_SET(next_step, uint32_t)

	constexpr led_slot set_color(led_drive_fn fn) const
	{
		return led_slot{ led_entry_with(e, LED_F_set_color, 0, fn), true,
				 name };
	}

	/* The class name's colour and function words. */
	constexpr led_slot color_name(const char *v) const
	{
		return led_slot{ e, drives, led_name{ v, name.function } };
	}
	constexpr led_slot function(const char *v) const
	{
		return led_slot{ e, drives, led_name{ name.color, v } };
	}
};
#undef LED_SLOT_SET

#ifndef LED_BOARD_HEADER
#define LED_BOARD_HEADER "led/boards/default.h"
#endif
#include LED_BOARD_HEADER

#define LED_BOARD_TABLE LED_BOARD_SLOTS(.e)
#define LED_BOARD_NAMES LED_BOARD_SLOTS(.name)

/* The table's invariants (those of led_table_check), proved at build time. */
constexpr bool led_board_slot_ok(const struct led_slot &s)
{
	return !(s.e.led_color == 0 && s.drives) &&
	       (s.e.led_color == 0) == (s.name.color == nullptr) &&
	       (s.e.led_color == 0) == (s.name.function == nullptr) &&
	       !(s.e.init_on_load && !s.drives) &&
	       !(s.e.blinking == 1 && s.e.speed == 0) && s.e.blinking <= 1 &&
	       (!s.e.blinking || (s.e.pattern_len >= 1 && s.e.pattern_len <= 64 &&
				  s.e.pattern_pos < s.e.pattern_len));
}

/* The whole table as a value, for the checks below: no object is made. */
struct led_board {
	struct led_slot slot[LED_SLOTS];
};

constexpr bool led_board_slots_ok(const struct led_board &b, uint32_t i)
{
	return i == LED_SLOTS ||
	       (led_board_slot_ok(b.slot[i]) && led_board_slots_ok(b, i + 1));
}

constexpr bool led_board_edges_empty(const struct led_board &b)
{
	return b.slot[0].e.led_color == 0 && !b.slot[0].drives &&
	       b.slot[LED_SLOTS - 1].e.led_color == 0 &&
	       !b.slot[LED_SLOTS - 1].drives;
}

static_assert(led_board_slots_ok(led_board{ LED_BOARD_SLOTS() }, 0),
	      "board slot: an LED-less slot with a drive operation or a "
	      "class name, an LED without one, a slot "
	      "driven at load without a drive, or a blink with speed 0, "
	      "blinking not 0/1, or pattern length not 1..64 above its position");
static_assert(led_board_edges_empty(led_board{ LED_BOARD_SLOTS() }),
	      "slots 0 and 19 hold no LED");

#endif /* LED_BOARD_H */
