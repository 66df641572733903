/* SPDX-License-Identifier: GPL-2.0-only */
/* Colour names for the status report. */
#ifndef LED_REPORT_H
#define LED_REPORT_H

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of one colour-name string; the longest name list is 41 chars. */
#define LED_COLOR_NAMES_SIZE 128u

/*
 * Appends "[ ", the name of each colour bit set in color, "all " for
 * exactly 0xFFFF, and "]" to dest (LED_COLOR_NAMES_SIZE bytes, NUL
 * terminated).  Returns 0.
 */
int color_led(uint32_t color, char *dest);

/* Longest report: "Output: \n", the header, 18 rows at their widest. */
#define LED_REPORT_MAX_LEN (9u + 87u + 18u * 183u)

#ifdef __cplusplus
}
#endif

#endif /* LED_REPORT_H */
