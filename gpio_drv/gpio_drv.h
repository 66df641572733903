/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The operations of the board's GPIO driver that other modules link to.
 * Their C types fix the symbol versions that importers are checked against
 * at load, so they must not change.
 */
#ifndef GPIO_DRV_H
#define GPIO_DRV_H

#include <linux/types.h>

int hal_gpio_set_output(u32 gpio_index, u32 level);
int get_pin_from_gpio(u32 gpio_index);
extern u32 usb_led_blink;

#endif /* GPIO_DRV_H */
