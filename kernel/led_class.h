/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The board's LEDs as the kernel's LED class sees them: the operations a
 * class device calls, on the same slots, drives and locks as the commands.
 * Indices are LED indices (1..18) of slots that hold an LED; the class
 * glue registers only those.  None of these sleeps: each takes only
 * spin_led_lock, so they may run in the class's timer and in trigger
 * activation alike.
 */
#ifndef LED_CLASS_H
#define LED_CLASS_H

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The class's default blink, used when both delays are 0. */
#define LED_CLASS_DEFAULT_DELAY_MS	500u
/* Most entries a pattern may have: one engine step each at least. */
#define LED_CLASS_PATTERN_MAX		64u
/* repeat value of an endless pattern. */
#define LED_CLASS_REPEAT_ENDLESS	0xFFFFFFFFu

/*
 * brightness 0: dark, else the LED's own colour, as a SET command with
 * that colour: it ends a blink.  While all LEDs are forced it drives
 * nothing, but the blink it ends stays ended, as a trigger that stops
 * expects.
 */
void led_class_brightness_set(uint32_t index, uint32_t brightness);

/*
 * A set that cannot be made where it is asked (hard IRQ context, or
 * interrupts off: spin_led_lock is taken with bottom halves off) is made
 * later, by led_class_apply_deferred() with the token led_class_defer()
 * gave for it.  A process-context class set, a class blink or a command
 * that takes the LED in between supersedes it: applying it then does
 * nothing, so the last request wins.  Applying a deferred set takes
 * nothing: another set deferred before or after it is still made when
 * applied, and the one applied last shows.  led_class_defer() takes no lock
 * and may be called anywhere.
 */
uint32_t led_class_defer(uint32_t index, uint32_t brightness);
void led_class_apply_deferred(uint32_t index, uint32_t token);

/*
 * While the kernel panics: drives the LED to brightness at once, from any
 * context, forced or not.  spin_led_lock is tried, not waited for: a CPU
 * the panic stopped may hold it, and the drive then goes alone.
 */
void led_class_panic_set(uint32_t index, uint32_t brightness);

/* A command takes the LED: a deferred set still waiting is void. */
void led_class_supersede(uint32_t index);

/* 1 while the LED shows a colour (for a blinking LED, at this moment). */
uint32_t led_class_brightness_get(uint32_t index);

/*
 * Hands an endless blink, *delay_on ms lit then *delay_off ms dark, to the
 * blink engine; both 0 choose LED_CLASS_DEFAULT_DELAY_MS each.  Taken
 * while all LEDs are forced too: it steps unseen and drives after resume.  Returns 0
 * when the engine runs it, with the delays it uses written back; non-zero,
 * leaving the delays, when the engine's step grid cannot express them (see
 * led_class_fit), so that the class blinks with its own timer: a blink the
 * engine ran on the LED then stops where it is, without a drive.
 */
int32_t led_class_blink_set(uint32_t index, uint32_t *delay_on,
			    uint32_t *delay_off);

/*
 * Hands a pattern of n entries, entry i lit[i] (0 dark, else lit) for
 * ms[i] milliseconds, to the engine: repeat cycles of it, or endless for
 * LED_CLASS_REPEAT_ENDLESS; the LED ends dark.  0 when taken, non-zero
 * when it cannot be expressed (an engine blink on the LED then stops, as
 * for a refused led_class_blink_set).
 */
int32_t led_class_pattern_set(uint32_t index, const uint8_t *lit,
			      const uint32_t *ms, uint32_t n, uint32_t repeat);

/* Ends a pattern taken by led_class_pattern_set: the LED goes dark. */
void led_class_pattern_clear(uint32_t index);

/* A sequence of lamp states laid on the engine's step grid. */
struct led_class_steps {
	uint32_t speed;		/* the blink's speed: step = HZ / (2 x speed) */
	uint32_t step;		/* ticks per step */
	uint64_t pattern;	/* bit 0 first, 1 for lit */
	uint8_t len;		/* steps per cycle, 1..64 */
	uint8_t count[LED_CLASS_PATTERN_MAX];	/* steps of each entry */
};

/*
 * Lays n entries (lit[i] for ticks[i] ticks) on the step grid: picks the
 * longest step, over speeds 1..HZ/2, for which every entry lasts a whole
 * number of steps within one tick (an entry of 0 ticks takes no step, any
 * other at least one) and the cycle fits 64 steps.  Returns 0 and fills
 * *out, or -1 when no speed fits.  One tick of slack takes the rounding
 * of milliseconds to ticks (250 ms at HZ 250 is 63 ticks, the step of
 * speed 2 is 62).
 */
int led_class_fit(const uint8_t *lit, const uint32_t *ticks, uint32_t n,
		  struct led_class_steps *out);

#ifdef __cplusplus
}
#endif

#endif /* LED_CLASS_H */
