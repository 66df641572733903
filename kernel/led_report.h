/* SPDX-License-Identifier: GPL-2.0-only */
/* The status report: its composition, its sizes and its colour names. */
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

/* Size of the buffer the host composes a report into: one page. */
#define LED_REPORT_BUF_SIZE 4096u

/*
 * Composes the whole status report into buf (size bytes, at least
 * LED_REPORT_BUF_SIZE for a full report), NUL-terminated, under
 * IoctlSetLedMutex.  Returns its length.  May sleep.
 */
uint32_t led_report_compose(char *buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* LED_REPORT_H */
