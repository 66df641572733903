/* SPDX-License-Identifier: GPL-2.0-only */
/* The module's led_drv trace events through tracefs: see ledtrace.c. */
#ifndef LEDTRACE_H
#define LEDTRACE_H

#include <stddef.h>
#include <stdint.h>

enum lt_kind { LT_PASS, LT_STEP, LT_CMD, LT_FORCE };

/* One event, with the fields its kind has (the others stay 0). */
struct lt_event {
	enum lt_kind kind;
	uint32_t tick;
	/* led_pass */
	uint32_t stepped, wake;
	/* led_step; led and color (a SET's) also for led_cmd */
	uint32_t led, color, end_color, left, pos;
	int driven, ended;
	/* led_cmd */
	char cmd[24];
	long result;
	/* led_force */
	char mode[12];
	unsigned int was, now;
};

/* The events are in this kernel (tracefs mounted if need be). */
int lt_available(void);
/*
 * Clears the trace and starts recording: the led_drv events when `on`,
 * else none of them, with tracing itself on.  0, or -1 without them.
 */
int lt_start(int on);
/* As lt_start(1), with only the one event `name` (say "led_cmd") on. */
int lt_start_event(const char *name);
/* Turns the led_drv events on or off, leaving the trace as it is. */
int lt_enable(int on);
/* Stops recording, turns the events off and returns the trace's text. */
char *lt_stop(void);
/* The led_drv events of a trace's text, in order, malloc'd; their count. */
size_t lt_parse(const char *text, struct lt_event **out);
/* Lines of the text that are led_drv events. */
size_t lt_count_lines(const char *text);
/* Calls fn with each led_drv event line of the text (without its '\n'). */
void lt_each_line(const char *text, void (*fn)(const char *line, size_t len));
/* One event as the trace shows its fields, for messages. */
const char *lt_str(const struct lt_event *e);

#endif
