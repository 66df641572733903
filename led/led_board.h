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
		return led_slot{ e, drives, led_name{ v, name.function, name.trigger } };
	}
	constexpr led_slot function(const char *v) const
	{
		return led_slot{ e, drives, led_name{ name.color, v, name.trigger } };
	}
	/* The LED's trigger from registration on (led_known_trigger). */
	constexpr led_slot default_trigger(const char *v) const
	{
		return led_slot{ e, drives, led_name{ name.color, name.function, v } };
	}
};
#undef LED_SLOT_SET

#ifndef LED_BOARD_HEADER
#define LED_BOARD_HEADER "led/boards/default.h"
#endif
#include LED_BOARD_HEADER

#define LED_BOARD_TABLE LED_BOARD_SLOTS(.e)
#define LED_BOARD_NAMES LED_BOARD_SLOTS(.name)

/* Whether the strings a and b are equal, at build time. */
constexpr bool led_str_eq(const char *a, const char *b)
{
	return *a == *b && (*a == '\0' || led_str_eq(a + 1, b + 1));
}

/*
 * The triggers that Linux's own trigger drivers register under a fixed
 * name (the cpu trigger's "cpu" among them, not its per-CPU "cpu0"...).  A
 * default trigger the kernel lacks is taken by the first trigger
 * registered under that name later, or by none: a misspelt one would
 * leave the LED without a trigger and no message.  A board that needs a
 * trigger of its own platform's drivers adds its name here.
 */
constexpr const char *led_known_triggers[] = {
	"activity", "audio-micmute", "audio-mute", "backlight", "camera",
	"cpu", "default-on", "disk-activity", "disk-read", "disk-write",
	"gpio", "heartbeat", "mtd", "nand-disk", "netdev", "oneshot",
	"panic", "pattern", "timer", "transient", "usbport",
};

constexpr bool led_known_trigger(const char *t, unsigned int i = 0)
{
	return i < sizeof(led_known_triggers) / sizeof(led_known_triggers[0]) &&
	       (led_str_eq(t, led_known_triggers[i]) || led_known_trigger(t, i + 1));
}

/*
 * The table's invariants (those of led_table_check), proved at build time:
 * one check per rule and slot, so that a mistake in the table is reported
 * as "slot 3: blink speed 0".  Each rule is true when the slot keeps it.
 */
constexpr bool led_rule_drive_needs_led(const struct led_slot &s)
{
	return !(s.e.led_color == 0 && s.drives);
}
constexpr bool led_rule_name_needs_led(const struct led_slot &s)
{
	return s.e.led_color != 0 ||
	       (s.name.color == nullptr && s.name.function == nullptr &&
		s.name.trigger == nullptr);
}
constexpr bool led_rule_trigger_known(const struct led_slot &s)
{
	return s.name.trigger == nullptr || led_known_trigger(s.name.trigger);
}
constexpr bool led_rule_led_has_color_name(const struct led_slot &s)
{
	return s.e.led_color == 0 || s.name.color != nullptr;
}
constexpr bool led_rule_led_has_function(const struct led_slot &s)
{
	return s.e.led_color == 0 || s.name.function != nullptr;
}
constexpr bool led_rule_load_needs_drive(const struct led_slot &s)
{
	return !s.e.init_on_load || s.drives;
}
constexpr bool led_rule_blink_flag(const struct led_slot &s)
{
	return s.e.blinking <= 1;
}
constexpr bool led_rule_blink_speed(const struct led_slot &s)
{
	return !s.e.blinking || s.e.speed != 0;
}
constexpr bool led_rule_blink_len(const struct led_slot &s)
{
	return !s.e.blinking || (s.e.pattern_len >= 1 && s.e.pattern_len <= 64);
}
constexpr bool led_rule_blink_pos(const struct led_slot &s)
{
	return !s.e.blinking || s.e.pattern_pos < s.e.pattern_len;
}
/* A blink the ioctl would refuse (colour 0 is no colour) is no table's. */
constexpr bool led_rule_blink_colors(const struct led_slot &s)
{
	return !s.e.blinking || (s.e.color_low != 0 && s.e.color_high != 0);
}
constexpr bool led_rule_empty(const struct led_slot &s)
{
	return s.e.led_color == 0 && !s.drives;
}

/* The whole table as a value, for the checks below: no object is made. */
struct led_board {
	struct led_slot slot[LED_SLOTS];
};

constexpr struct led_slot led_board_pick(const struct led_board &b, uint32_t i)
{
	return b.slot[i];
}

constexpr struct led_slot led_board_slot(uint32_t i)
{
	return led_board_pick(led_board{ LED_BOARD_SLOTS() }, i);
}

/*
 * C++11 takes only a string literal as the message, so the slot's number
 * is pasted into it by the preprocessor: one assertion per rule and slot.
 */
#define LED_BOARD_CHECK(n, rule, what)					\
	static_assert(rule(led_board_slot(n)), "slot " #n ": " what)
#define LED_BOARD_CHECK_SLOT(n)						\
	LED_BOARD_CHECK(n, led_rule_drive_needs_led,			\
			"a drive operation but no LED (led_color 0)");	\
	LED_BOARD_CHECK(n, led_rule_name_needs_led,			\
			"a class name but no LED (led_color 0)");	\
	LED_BOARD_CHECK(n, led_rule_trigger_known,			\
			"a default trigger that is not a known trigger name"); \
	LED_BOARD_CHECK(n, led_rule_led_has_color_name,			\
			"an LED without a class colour name");		\
	LED_BOARD_CHECK(n, led_rule_led_has_function,			\
			"an LED without a class function name");	\
	LED_BOARD_CHECK(n, led_rule_load_needs_drive,			\
			"applied at load without a drive operation");	\
	LED_BOARD_CHECK(n, led_rule_blink_flag, "blinking not 0 or 1");	\
	LED_BOARD_CHECK(n, led_rule_blink_speed, "blink speed 0");	\
	LED_BOARD_CHECK(n, led_rule_blink_len,				\
			"blink pattern length not 1 to 64");		\
	LED_BOARD_CHECK(n, led_rule_blink_pos,				\
			"blink pattern position not below its length");	\
	LED_BOARD_CHECK(n, led_rule_blink_colors,			\
			"blink colour 0 (low or high)")

/* The list below names every slot. */
static_assert(LED_SLOTS == 20, "led/led_board.h checks slots 0 to 19");
LED_BOARD_CHECK_SLOT(0);
LED_BOARD_CHECK_SLOT(1);
LED_BOARD_CHECK_SLOT(2);
LED_BOARD_CHECK_SLOT(3);
LED_BOARD_CHECK_SLOT(4);
LED_BOARD_CHECK_SLOT(5);
LED_BOARD_CHECK_SLOT(6);
LED_BOARD_CHECK_SLOT(7);
LED_BOARD_CHECK_SLOT(8);
LED_BOARD_CHECK_SLOT(9);
LED_BOARD_CHECK_SLOT(10);
LED_BOARD_CHECK_SLOT(11);
LED_BOARD_CHECK_SLOT(12);
LED_BOARD_CHECK_SLOT(13);
LED_BOARD_CHECK_SLOT(14);
LED_BOARD_CHECK_SLOT(15);
LED_BOARD_CHECK_SLOT(16);
LED_BOARD_CHECK_SLOT(17);
LED_BOARD_CHECK_SLOT(18);
LED_BOARD_CHECK_SLOT(19);
LED_BOARD_CHECK(0, led_rule_empty, "must hold no LED and no drive operation");
LED_BOARD_CHECK(19, led_rule_empty, "must hold no LED and no drive operation");
#undef LED_BOARD_CHECK_SLOT
#undef LED_BOARD_CHECK

#endif /* LED_BOARD_H */
