/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The LED table: one record per slot, the board's values, and the codes
 * shared by every operation.
 */
#ifndef LED_TABLE_H
#define LED_TABLE_H

#include "host/types.h"
#include <linux/led_drv.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slots 0..19; LED index n is slot n, and only 1..18 are LED indices. */
#define LED_SLOTS	20u
#define LED_FIRST	1u
#define LED_LAST	18u

/*
 * True for an LED index (1..18), the range every command-side index is
 * tested against.
 */
static inline int led_index_in_range(uint32_t index)
{
	return index >= LED_FIRST && index <= LED_LAST;
}

/* A slot's drive operation: called with the slot's own index. */
typedef int32_t (*led_drive_fn)(uint32_t index, uint32_t color);

struct led_entry {
	uint32_t gpio_index;
	uint32_t led_color;	/* 0: the slot holds no LED */
	uint16_t times;		/* blink steps still to run; 0xFFFF endless */
	uint64_t pattern;	/* blink bits, bit 0 first */
	uint8_t active_high;	/* non-zero: lit at level 1 */
	uint8_t pattern_len;	/* steps per cycle */
	uint8_t pattern_pos;	/* position of the next step */
	uint32_t color_low;	/* colour of a 0 bit */
	uint32_t color_high;	/* colour of a 1 bit */
	uint32_t end_color;	/* colour when a finite blink ends */
	uint32_t speed;
	uint8_t blinking;	/* 1 while the timer steps the slot */
	uint32_t cur_color;	/* colour last driven */
	uint8_t init_on_load;
	uint32_t init_color;
	uint32_t next_step;	/* tick of the next blink step */
	led_drive_fn set_color;	/* none for a slot without an LED */
};

extern struct led_entry led_data[LED_SLOTS];

/*
 * An LED's name in the kernel's LED class, <device>:<color>:<function>
 * (device "board"); both words are null for a slot without an LED.  trigger
 * is the trigger the class gives the LED when it registers it (its
 * default trigger, as a device tree's linux,default-trigger names it), or
 * null for none.
 */
struct led_name {
	const char *color;
	const char *function;
	const char *trigger;
};

extern const struct led_name led_names[LED_SLOTS];
/*
 * Ticks per blink step of each slot, led_step_interval() of its speed,
 * computed when the blink is programmed (or set up by led_init) so that
 * the timer pass does not divide.  Kept beside the table because the
 * record's layout is fixed; written and read under spin_led_lock.
 */
extern uint32_t led_step_ticks[LED_SLOTS];
/* Software control: 1, LEDs follow commands; 0, all LEDs forced. */
extern uint32_t SW_CTL_LED;

#ifdef __cplusplus
}
#endif

#endif /* LED_TABLE_H */
