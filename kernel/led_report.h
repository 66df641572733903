/* SPDX-License-Identifier: GPL-2.0-only */
/* The status report: its composition, its sizes and its colour names. */
#ifndef LED_REPORT_H
#define LED_REPORT_H

#include "host/types.h"

struct seq_file;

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

/*
 * The smallest page, and so the size of seq_file's first read buffer: the
 * widest report fits it, so a read composes the report once.
 */
#define LED_REPORT_BUF_SIZE 4096u

/*
 * Writes the whole status report into the control file's seq_file, row by
 * row, under IoctlSetLedMutex; each row is a snapshot of its slot taken
 * under spin_led_lock.  May sleep.
 */
void led_report_compose(struct seq_file *m);

#ifdef __cplusplus
}
#endif

#endif /* LED_REPORT_H */
