/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The blink step interval, shared by the table's load state (led_init) and
 * the blink engine.
 */
#ifndef LED_STEP_H
#define LED_STEP_H

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Ticks per blink step: one second of ticks / (2 x speed), remainder
 * dropped.  Every speed above half the tick rate, and every speed whose
 * double does not fit 32 bits, gives 0 (due at every pass).  Uses only
 * 32-bit division.
 */
uint32_t led_step_interval(uint32_t speed);

#ifdef __cplusplus
}
#endif

#endif /* LED_STEP_H */
