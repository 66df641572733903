// SPDX-License-Identifier: GPL-2.0-only
/*
 * Built with led_drv's kernel flags but not linked: declares gpio_drv's
 * three symbols twice, as the LED core sees them (led/gpio_drv.h) and as
 * the stand-in module exports them (gpio_drv/gpio_drv.h).  A type that
 * drifts in either header is a conflicting redeclaration here and fails
 * the build; symbol versions cannot catch it, since led_drv takes its
 * CRCs from the stand-in's exports.
 */
#include "led/gpio_drv.h"
#include "gpio_drv/gpio_drv.h"

_Static_assert(sizeof(usb_led_blink) == 4, "usb_led_blink is a 32-bit word");
