/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * LED control operations: the only road to the lamps.
 *
 * hal_* operations take a command-side index and test it against 1..18.
 * ral_set_led and sal_set_led leave the range to their caller (0..19).
 * Command-side operations take spin_led_lock with bottom halves held off
 * around their table changes and drives, so that a timer pass on another
 * CPU sees every record whole.  ral_set_led runs inside the timer pass,
 * which already holds the lock.
 */
#ifndef LED_OPS_H
#define LED_OPS_H

#include "led/gpio_drv.h"
#include "led/led_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The board's drive operation: colour to GPIO level, records cur_color. */
int32_t set_led_single_color(uint32_t index, uint32_t color);

int32_t hal_set_led(uint32_t index, uint32_t color);
int32_t ral_set_led(uint32_t index, uint32_t color);
int32_t sal_set_led(uint32_t index, uint32_t color);
int32_t is_color_supported(uint32_t index, uint32_t color);
int32_t hal_get_led_status(uint32_t index, uint32_t *status, uint32_t *color);
int32_t hal_led_force_set_all(uint8_t mode);
void led_init(void);
void set_lan_led_color(void);

#ifdef __cplusplus
}
#endif

/*
 * The board's drive (set_led_single_color's work) for slot record e,
 * inline so that the timer pass builds it into its loop.
 */
static inline int32_t led_drive_single(struct led_entry *e, uint32_t color)
{
	const uint32_t lit = e->active_high ? 1 : 0;

	/*
	 * Every caller holds spin_led_lock (sal_set_led checks it; the timer
	 * pass takes it around its loop), so recording the colour before
	 * the GPIO call is the same to every reader, and lets the call end
	 * the function.
	 */
	e->cur_color = color;
	return hal_gpio_set_output(e->gpio_index,
				   color == LED_COLOR_DOWN ? !lit : lit);
}

#endif /* LED_OPS_H */
