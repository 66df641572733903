/* SPDX-License-Identifier: GPL-2.0-only */
/* System helpers of the VM programs: see vmsys.c. */
#ifndef VMSYS_H
#define VMSYS_H

#include <stddef.h>
#include <stdint.h>

uint64_t now_ns(void);	/* CLOCK_MONOTONIC */
void sleep_ms(int ms);

/* Everything up to end of file, NUL-terminated, malloc'd; NULL on failure. */
char *read_all(int fd, size_t *len);
char *read_file(const char *path, size_t *len);
/* Writes all of text to path, truncating it: 0, or -1. */
int write_file(const char *path, const char *text);
/* The tracer's folder (tracefs, or debugfs's tracing before 4.1). */
const char *tracing_dir(void);

/*
 * The kernel's timer_expire_entry events.  timer_trace_available() mounts
 * tracefs if need be and says whether the kernel has the event.
 * timer_trace_start() clears the trace and starts recording them (-1
 * where the kernel has no event tracing); timer_trace_stop() stops and
 * returns the trace's text (NULL when it cannot be read).
 * timer_trace_next() finds, from `at` on, the next expiry of the timer
 * function `fn` (or any of its '|' names), stores its tick counter (now=) and returns where to look
 * on, or NULL when there is none.
 */
int timer_trace_available(void);
int timer_trace_start(void);
char *timer_trace_stop(void);
const char *timer_trace_next(const char *at, const char *fn, unsigned long *now);
/*
 * The module's blink timer callback as the trace names it, any of the
 * '|' names: led_timer_fn from 4.15 on, timer_thread itself before.
 */
#define ENGINE_TIMER_FN "led_timer_fn|timer_thread"

#endif
