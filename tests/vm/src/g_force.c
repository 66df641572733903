// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "force": forcing every LED dark or lit and handing control back.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

/*
 * Checks that the trace holds one drive of every LED, in slot order, at
 * `level`.  Slot 3's own blink step may have come just before the force.
 */
static void expect_forced(const char *what, int level)
{
	struct gpio_state s;
	int i = 0, slot, ok = 1;

	if (!expect(gpio_read(&s) == 0, "%s: cannot read the trace", what))
		return;
	while (i < s.ncalls && s.calls[i].line == board_gpio[3] &&
	       s.calls[i].line != board_gpio[1])
		i++;
	for (slot = 1; ok && slot <= NSLOTS; slot++) {
		if (!board_color[slot])
			continue;
		ok = i < s.ncalls && s.calls[i].line == board_gpio[slot] &&
		     s.calls[i].level == level;
		i++;
	}
	if (ok && i != s.ncalls)
		ok = 0;	/* a blink drove a lamp after the force */
	expect(ok, "%s: lamp drives %s, want every LED's in slot order at level %d", what,
	       calls_str(s.calls, s.ncalls), level);
	gpio_free(&s);
}

/* A force, the drives it must make and the statuses it must leave. */
struct force_step {
	const char *what;
	uint8_t mode;
	int level;		/* of every LED's drive */
	struct {
		uint32_t index, status, color;
	} after[5];		/* index 0 ends the list */
};

static void force_and_check(int fd, const struct force_step *f)
{
	struct ioc_result q;
	size_t k;

	gpio_clear();
	q = led_force(fd, f->mode);
	expect(q.rc == 0, "%s: %s", f->what, ioc_str(q));
	expect_forced(f->what, f->level);
	for (k = 0; k < 5 && f->after[k].index; k++) {
		uint32_t st = 0x77, col = 0x77;

		led_status(fd, f->after[k].index, &st, &col);
		expect(st == f->after[k].status && col == f->after[k].color,
		       "%s: status %u %u 0x%x, want %u 0x%x", f->what, f->after[k].index, st,
		       col, f->after[k].status, f->after[k].color);
	}
}

/* A blinking slot keeps blinking, unseen; its colour is left as sent. */
static const struct force_step force_dark = {
	"force dark", LED_FORCE_DARK, 0,
	{ { 2, LED_STATUS_DARK, LED_COLOR_DOWN }, { 3, LED_STATUS_BLINKING, 0x77 } },
};
static const struct force_step force_lit = {
	"force lit", LED_FORCE_LIT, 1,
	{ { 1, LED_STATUS_LIT, LED_COLOR_GREEN }, { 2, LED_STATUS_LIT, LED_COLOR_GREEN },
	  { 3, LED_STATUS_BLINKING, 0x77 }, { 12, LED_STATUS_LIT, LED_COLOR_GREEN },
	  { 13, LED_STATUS_LIT, 0 } },
};
/* Forcing again while forced drives every LED again. */
static const struct force_step force_dark_again = {
	"force dark while forced", LED_FORCE_DARK, 0, { { 2, LED_STATUS_DARK, LED_COLOR_DOWN } },
};

static void case_dark(int fd)
{
	led_set(fd, 2, LED_COLOR_GREEN);
	force_and_check(fd, &force_dark);
}

static void case_ignores_requests(int fd)
{
	static const uint32_t idx[] = { 0, 2, 13, 19, 0xFFFFFFFFu };
	struct ioc_result q;
	uint32_t st, col;
	size_t k;
	int n;

	gpio_clear();
	for (k = 0; k < sizeof(idx) / sizeof(idx[0]); k++) {
		q = led_set(fd, idx[k], LED_COLOR_GREEN);
		expect(q.rc == 0, "forced: set %u: %s, want rc=0", idx[k], ioc_str(q));
		q = led_blink(fd, idx[k], LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 0, 0);
		expect(q.rc == 0, "forced: blink %u: %s, want rc=0", idx[k], ioc_str(q));
		/* refused fields too: forcing swallows every blink request */
		q = led_pattern(fd, idx[k], 1, 1, 0, 0, 0, 0, 0);
		expect(q.rc == 0, "forced: bad pattern %u: %s, want rc=0", idx[k], ioc_str(q));
	}
	st = col = 0x77;
	led_status(fd, 4, &st, &col);
	expect(st == LED_STATUS_DARK, "forced: slot 4 status %u after a blink request", st);
	/* The status query still answers, and checks its index. */
	st = col = 0x77;
	q = led_status(fd, 25, &st, &col);
	expect(q.rc == LED_ERR_INDEX, "forced: status 25: %s, want rc=1103", ioc_str(q));
	/* Slot 3's steps go on without reaching the lamp. */
	sleep_ms(1200);
	n = gpio_ncalls_now();
	expect(n == 0, "forced: %d lamp drives in 1.2 s, want none", n);
}

static void case_lit(int fd)
{
	force_and_check(fd, &force_lit);
	force_and_check(fd, &force_dark_again);
}

static void case_bad_mode(int fd)
{
	static const uint8_t modes[] = { 3, 4, 0x80, 255 };
	struct ioc_result q;
	size_t k;
	int n;

	for (k = 0; k < sizeof(modes) / sizeof(modes[0]); k++) {
		gpio_clear();
		q = led_force(fd, modes[k]);
		expect(q.rc == LED_ERR_FORCE_MODE, "force mode %u: %s, want rc=1105", modes[k],
		       ioc_str(q));
		n = gpio_ncalls_now();
		expect(n == 0, "force mode %u drove %d lamps", modes[k], n);
	}
	/* Still forced: a steady colour request changes nothing. */
	gpio_clear();
	led_set(fd, 2, LED_COLOR_GREEN);
	n = gpio_ncalls_now();
	expect(n == 0, "set 2 after bad modes drove %d lamps (no longer forced)", n);
}

static void case_resume(int fd)
{
	const int blink = board_gpio[3], line = board_gpio[2];
	static const int lit[] = { 1 };
	struct ioc_result q;
	int n;

	gpio_clear();
	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0, "resume: %s", ioc_str(q));
	n = gpio_ncalls_except(blink);
	expect(n == 0, "resume drove %d lamps, want none", n);
	expect_eq(gpio_level_now(line), 0, "slot 2's line keeps the forced level after resume");
	gpio_clear();
	q = led_set(fd, 2, LED_COLOR_GREEN);
	expect(q.rc == 0, "set 2 after resume: %s", ioc_str(q));
	expect_levels("set 2 after resume", line, lit, 1);
	/* Slot 3 drives its lamp again from its next step on. */
	n = wait_calls(blink, 1);
	expect(n >= 1, "slot 3 did not drive its line within %d s of resume", PROGRESS_MS / 1000);
	/* Resume while not forced is harmless and drives nothing. */
	gpio_clear();
	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0 && gpio_ncalls_except(blink) == 0, "resume again: %s", ioc_str(q));
}

static void case_blink_ends_while_forced(int fd)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	struct gpio_state s;
	struct gpio_call c[8];
	struct ioc_result q;
	uint32_t st, col;
	int n;

	/* 4 steps of 20 ms: it ends inside the forced time, without its end colour. */
	q = led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, 4, 0, LED_COLOR_GREEN);
	expect(q.rc == 0, "blink 4: %s", ioc_str(q));
	gpio_clear();
	q = led_force(fd, LED_FORCE_DARK);
	expect(q.rc == 0, "force dark: %s", ioc_str(q));
	/* The first step waits for the pending pass, at most a second away;
	 * on a slow machine later, so the wait is for the end itself. */
	do {
		st = col = 0x77;
		led_status(fd, 4, &st, &col);
		if (st != LED_STATUS_BLINKING)
			break;
		sleep_ms(10);
	} while (now_ns() < end);
	expect(st == LED_STATUS_DARK && col == LED_COLOR_DOWN,
	       "slot 4 after its blink ended while forced: %u 0x%x, want 1 0x1", st, col);
	if (gpio_read(&s) == 0) {
		n = gpio_calls_for(&s, board_gpio[4], c, 8);
		expect(n == 1 && c[0].level == 0,
		       "slot 4's line while forced: %s, want only the force's drive to 0",
		       calls_str(c, n));
		gpio_free(&s);
	}
	led_force(fd, LED_FORCE_RESUME);
}

static const struct vm_case cases[] = {
	{ "dark", case_dark, CASE_FRESH },
	{ "forced-ignores-requests", case_ignores_requests, 0 },
	{ "lit", case_lit, 0 },
	{ "bad-mode", case_bad_mode, 0 },
	{ "resume", case_resume, 0 },
	{ "blink-ends-while-forced", case_blink_ends_while_forced, 0 },
};

const struct vm_group group_force = VM_GROUP("force", cases);
