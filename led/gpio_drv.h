/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * What the LED core uses of the board's GPIO driver module gpio_drv.
 * The types match gpio_drv's own exports (int/u32), so that symbol
 * versions agree at load.
 */
#ifndef LED_GPIO_DRV_H
#define LED_GPIO_DRV_H

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets a GPIO line to level 0 or 1.  Never sleeps. */
int hal_gpio_set_output(uint32_t gpio_index, uint32_t level);
/* The pin number behind a GPIO line, as shown by the status report. */
int get_pin_from_gpio(uint32_t gpio_index);
/* A word owned by gpio_drv; the module stores 0 into it at unload. */
extern uint32_t usb_led_blink;

#ifdef __cplusplus
}
#endif

#endif /* LED_GPIO_DRV_H */
