// SPDX-License-Identifier: GPL-2.0-only
/*
 * The module's trace events, recorded through tracefs and read back from
 * its trace file, one event a line:
 *   <task>-<pid> [cpu] <flags> <secs>: led_step: led=2 tick=... color=0x2 ...
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ledtrace.h"
#include "vmsys.h"

static const char *tpath(const char *file)
{
	static char p[160];

	snprintf(p, sizeof(p), "%s/%s", tracing_dir(), file);
	return p;
}

static int tw(const char *file, const char *text)
{
	return write_file(tpath(file), text);
}

int lt_available(void)
{
	return access(tpath("events/led_drv/enable"), W_OK) == 0;
}

int lt_start(int on)
{
	if (!lt_available() || tw("tracing_on", "0") < 0 || tw("trace", "") < 0 ||
	    tw("events/led_drv/enable", on ? "1" : "0") < 0)
		return -1;
	return tw("tracing_on", "1");
}

int lt_start_event(const char *name)
{
	char f[80];

	snprintf(f, sizeof(f), "events/led_drv/%s/enable", name);
	if (!lt_available() || tw("tracing_on", "0") < 0 || tw("trace", "") < 0 ||
	    tw("events/led_drv/enable", "0") < 0 || tw(f, "1") < 0)
		return -1;
	return tw("tracing_on", "1");
}

int lt_enable(int on)
{
	return tw("events/led_drv/enable", on ? "1" : "0");
}

char *lt_stop(void)
{
	tw("tracing_on", "0");
	tw("events/led_drv/enable", "0");
	return read_file(tpath("trace"), NULL);
}

static const char *const names[] = {
	[LT_PASS] = " led_pass: ", [LT_STEP] = " led_step: ",
	[LT_CMD] = " led_cmd: ", [LT_FORCE] = " led_force: ",
};

/* The kind of the event on the line at `at` (up to `end`), -1 for none. */
static int kind_of(const char *at, const char *end, const char **fields)
{
	size_t k;

	for (k = 0; k < sizeof(names) / sizeof(names[0]); k++) {
		const char *p = memmem(at, (size_t)(end - at), names[k], strlen(names[k]));

		if (p) {
			/* trace-cmd report pads the name with blanks. */
			for (p += strlen(names[k]); p < end && *p == ' '; p++)
				;
			*fields = p;
			return (int)k;
		}
	}
	return -1;
}

static int parse_fields(const char *f, struct lt_event *e)
{
	char drive[16];

	switch (e->kind) {
	case LT_PASS:
		return sscanf(f, "tick=%u stepped=%x wake=%u", &e->tick, &e->stepped,
			      &e->wake) == 3;
	case LT_STEP:
		if (sscanf(f, "led=%u tick=%u color=%x %15s pos=%u left=%u ended=%d end_color=%x",
			   &e->led, &e->tick, &e->color, drive, &e->pos, &e->left, &e->ended,
			   &e->end_color) != 8)
			return 0;
		e->driven = !strcmp(drive, "driven");
		return e->driven || !strcmp(drive, "suppressed");
	case LT_CMD:
		return sscanf(f, "cmd=%23s led=%u color=%x result=%ld tick=%u", e->cmd, &e->led,
			      &e->color, &e->result, &e->tick) == 5;
	case LT_FORCE:
		return sscanf(f, "mode=%11s sw_ctl=%u->%u tick=%u", e->mode, &e->was,
			      &e->now, &e->tick) == 4;
	}
	return 0;
}

size_t lt_parse(const char *text, struct lt_event **out)
{
	size_t n = 0, cap = 64;
	struct lt_event *ev = calloc(cap, sizeof(*ev));
	const char *at = text, *end, *fields;

	while (ev && at && *at) {
		int k;

		end = strchr(at, '\n');
		if (!end)
			end = at + strlen(at);
		k = at[0] == '#' ? -1 : kind_of(at, end, &fields);
		if (k >= 0) {
			struct lt_event e = { .kind = (enum lt_kind)k };

			if (parse_fields(fields, &e)) {
				if (n == cap) {
					struct lt_event *more = realloc(ev, 2 * cap * sizeof(*ev));

					if (!more)
						break;
					ev = more;
					cap *= 2;
				}
				ev[n++] = e;
			}
		}
		at = *end ? end + 1 : end;
	}
	*out = ev;
	return ev ? n : 0;
}

void lt_each_line(const char *text, void (*fn)(const char *line, size_t len))
{
	const char *at = text, *end, *fields;

	while (at && *at) {
		end = strchr(at, '\n');
		if (!end)
			end = at + strlen(at);
		if (at[0] != '#' && kind_of(at, end, &fields) >= 0)
			fn(at, (size_t)(end - at));
		at = *end ? end + 1 : end;
	}
}

static size_t counted;

static void count_line(const char *line, size_t len)
{
	counted++;
}

size_t lt_count_lines(const char *text)
{
	counted = 0;
	lt_each_line(text, count_line);
	return counted;
}

const char *lt_str(const struct lt_event *e)
{
	static char buf[160];

	switch (e->kind) {
	case LT_PASS:
		snprintf(buf, sizeof(buf), "led_pass tick=%u stepped=0x%x wake=%u", e->tick,
			 e->stepped, e->wake);
		break;
	case LT_STEP:
		snprintf(buf, sizeof(buf),
			 "led_step led=%u tick=%u color=0x%x %s pos=%u left=%u ended=%d end_color=0x%x",
			 e->led, e->tick, e->color, e->driven ? "driven" : "suppressed", e->pos,
			 e->left, e->ended, e->end_color);
		break;
	case LT_CMD:
		snprintf(buf, sizeof(buf), "led_cmd cmd=%s led=%u color=0x%x result=%ld tick=%u",
			 e->cmd, e->led, e->color, e->result, e->tick);
		break;
	case LT_FORCE:
		snprintf(buf, sizeof(buf), "led_force mode=%s sw_ctl=%u->%u tick=%u", e->mode,
			 e->was, e->now, e->tick);
		break;
	}
	return buf;
}
