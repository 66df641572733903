/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The blink engine: programming a slot's blink, and the timer pass that
 * performs every step.
 */
#ifndef LED_BLINK_H
#define LED_BLINK_H

#include "host/types.h"
#include "led/led_step.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t hal_set_led_blink_adv(uint32_t index, uint32_t speed, uint64_t pattern,
			      uint8_t pattern_len, uint32_t color_low,
			      uint32_t color_high, uint16_t times,
			      uint32_t end_color);
int32_t hal_set_led_blink(uint32_t index, uint32_t color_low,
			  uint32_t color_high, uint32_t speed, uint16_t count,
			  uint16_t seconds, uint32_t end_color);
/*
 * Validates and stores a blink of count cycles (endless: no end); both
 * commands above come here.  A command's blink is swallowed while all LEDs
 * are forced; with store_forced (the kernel's LED class, whose triggers
 * keep what they were given) it is stored then too, steps without driving
 * and drives again after resume.
 */
int32_t led_blink_program(uint32_t index, uint32_t speed, uint64_t pattern,
			  uint8_t pattern_len, uint32_t color_low,
			  uint32_t color_high, uint32_t count, int endless,
			  uint32_t end_color, int store_forced);
/* The same, with spin_led_lock held by the caller. */
int32_t led_blink_program_locked(uint32_t index, uint32_t speed,
				 uint64_t pattern, uint8_t pattern_len,
				 uint32_t color_low, uint32_t color_high,
				 uint32_t count, int endless, uint32_t end_color,
				 int store_forced);
/* Preset: slot 6 off/green at speed 5 for 4 seconds, then green. */
int32_t led_blink_usb(void);

/*
 * One blink timer pass; the timer's callback.  The data word is unused.
 * While the pass's own events are on (HOST_TRACE_PASS or HOST_TRACE_STEP
 * in tracing), the host's timer runs timer_thread_traced instead, the same
 * pass with those events: the host tests its events where that is cheap
 * (the kernel's static keys), and the pass without them holds no test.
 */
void timer_thread(unsigned long data);
#ifndef LED_DRV_NO_TRACE
void timer_thread_traced(uint32_t tracing);
#endif

#ifdef __cplusplus
}
#endif

#endif /* LED_BLINK_H */
