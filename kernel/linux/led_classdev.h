/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The board's LEDs in the kernel's LED class (led_class.c), built with
 * LED_DRV_CLASS=y.  Without the setting these are empty and the module
 * has only its control file.
 */
#ifndef LED_CLASSDEV_H
#define LED_CLASSDEV_H

#include <linux/types.h>

#ifdef LED_DRV_CLASS
/* After load: one class device for each LED of the board table. */
void led_classdev_add_all(void);
/*
 * First at unload: from here on the class no longer drives the lamps, and
 * its sysfs writes have ended (one in progress finished first).
 */
void led_classdev_leave(void);
/* Last at unload, after the control file and the timer are gone. */
void led_classdev_remove_all(void);
/* Ends the trigger of LED index, if it has one; may sleep. */
void led_classdev_release(u32 index);
/* A command changed LED index's lamp to level: tells pollers. */
void led_classdev_changed(u32 index, u32 level);
#else
static inline void led_classdev_add_all(void) { }
static inline void led_classdev_leave(void) { }
static inline void led_classdev_remove_all(void) { }
static inline void led_classdev_release(u32 index) { }
static inline void led_classdev_changed(u32 index, u32 level) { }
#endif

#endif /* LED_CLASSDEV_H */
