// SPDX-License-Identifier: GPL-2.0-only
/*
 * Groups "force", "unknown" and "write": forcing every LED dark or lit and
 * handing control back; command numbers the module does not know; writes
 * to the control file.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

/* Lines of slots 1..12 in slot order, as a force drives them. */
static const int force_lines[12] = { 32, 8, 9, 10, 13, 29, 25, 21, 22, 28, 35, 35 };

/*
 * Checks that the trace holds one drive of every LED, in slot order, at
 * `level`.  Slot 3's own blink step may have come just before the force.
 */
static void expect_forced(const char *what, int level)
{
	struct gpio_state s;
	int i = 0, k, ok = 1;

	if (!expect(gpio_read(&s) == 0, "%s: cannot read the trace", what))
		return;
	while (i < s.ncalls && s.calls[i].line == 9)
		i++;
	if (i < s.ncalls && s.calls[i].line != 32)
		ok = 0;
	for (k = 0; ok && k < 12; k++, i++)
		ok = i < s.ncalls && s.calls[i].line == force_lines[k] &&
		     s.calls[i].level == level;
	if (ok && i != s.ncalls)
		ok = 0;	/* a blink drove a lamp after the force */
	expect(ok, "%s: lamp drives %s, want slots 1..12 in order at level %d", what,
	       calls_str(s.calls, s.ncalls), level);
	gpio_free(&s);
}

#define G "force"

void group_force(void)
{
	struct ioc_result q;
	uint32_t st, col;
	int fd, n;
	size_t k;

	tc_begin(G, "dark");
	expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno));
	fd = led_open();
	if (!expect(fd >= 0, "open: %s", strerror(errno))) {
		tc_end();
		return;
	}
	led_set(fd, 2, LED_COLOR_GREEN);
	gpio_clear();
	q = led_force(fd, LED_FORCE_DARK);
	expect(q.rc == 0, "force dark: %s", ioc_str(q));
	expect_forced("force dark", 0);
	st = col = 0x77;
	led_status(fd, 2, &st, &col);
	expect(st == LED_STATUS_DARK && col == LED_COLOR_DOWN,
	       "status 2 after force dark: %u 0x%x, want 1 0x1", st, col);
	st = col = 0x77;
	led_status(fd, 3, &st, &col);
	expect(st == LED_STATUS_BLINKING, "slot 3 stopped blinking: status %u", st);
	tc_end();

	tc_begin(G, "forced-ignores-requests");
	gpio_clear();
	{
		static const uint32_t idx[] = { 0, 2, 13, 19, 0xFFFFFFFFu };

		for (k = 0; k < sizeof(idx) / sizeof(idx[0]); k++) {
			q = led_set(fd, idx[k], LED_COLOR_GREEN);
			expect(q.rc == 0, "forced: set %u: %s, want rc=0", idx[k], ioc_str(q));
			q = led_blink(fd, idx[k], LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 0, 0);
			expect(q.rc == 0, "forced: blink %u: %s, want rc=0", idx[k], ioc_str(q));
			/* refused fields too: forcing swallows every blink request */
			q = led_pattern(fd, idx[k], 1, 1, 0, 0, 0, 0, 0);
			expect(q.rc == 0, "forced: bad pattern %u: %s, want rc=0", idx[k],
			       ioc_str(q));
		}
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
	tc_end();

	tc_begin(G, "lit");
	gpio_clear();
	q = led_force(fd, LED_FORCE_LIT);
	expect(q.rc == 0, "force lit: %s", ioc_str(q));
	expect_forced("force lit", 1);
	{
		static const struct {
			uint32_t index, status, color;
		} after[] = {
			{ 1, LED_STATUS_LIT, LED_COLOR_GREEN },
			{ 2, LED_STATUS_LIT, LED_COLOR_GREEN },
			{ 3, LED_STATUS_BLINKING, 0x77 },
			{ 12, LED_STATUS_LIT, LED_COLOR_GREEN },
			{ 13, LED_STATUS_LIT, 0 },
		};

		for (k = 0; k < sizeof(after) / sizeof(after[0]); k++) {
			st = col = 0x77;
			led_status(fd, after[k].index, &st, &col);
			expect(st == after[k].status && col == after[k].color,
			       "status %u after force lit: %u 0x%x, want %u 0x%x",
			       after[k].index, st, col, after[k].status, after[k].color);
		}
	}
	/* Forcing again while forced drives every LED again. */
	gpio_clear();
	q = led_force(fd, LED_FORCE_DARK);
	expect(q.rc == 0, "force dark again: %s", ioc_str(q));
	expect_forced("force dark while forced", 0);
	tc_end();

	tc_begin(G, "bad-mode");
	{
		static const uint8_t modes[] = { 3, 4, 0x80, 255 };

		for (k = 0; k < sizeof(modes) / sizeof(modes[0]); k++) {
			gpio_clear();
			q = led_force(fd, modes[k]);
			expect(q.rc == LED_ERR_FORCE_MODE, "force mode %u: %s, want rc=1105",
			       modes[k], ioc_str(q));
			n = gpio_ncalls_now();
			expect(n == 0, "force mode %u drove %d lamps", modes[k], n);
		}
		/* Still forced: a steady colour request changes nothing. */
		gpio_clear();
		led_set(fd, 2, LED_COLOR_GREEN);
		n = gpio_ncalls_now();
		expect(n == 0, "set 2 after bad modes drove %d lamps (no longer forced)", n);
	}
	tc_end();

	tc_begin(G, "resume");
	gpio_clear();
	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0, "resume: %s", ioc_str(q));
	n = gpio_ncalls_except(9);
	expect(n == 0, "resume drove %d lamps, want none", n);
	expect_eq(gpio_level_now(8), 0, "line 8 keeps the forced level after resume");
	{
		int want[1][2] = { { 8, 1 } };

		gpio_clear();
		q = led_set(fd, 2, LED_COLOR_GREEN);
		expect(q.rc == 0, "set 2 after resume: %s", ioc_str(q));
		expect_calls("set 2 after resume", 8, want, 1);
	}
	/* Slot 3 drives its lamp again from its next step on. */
	n = wait_calls(9, 1);
	expect(n >= 1, "slot 3 did not drive line 9 within %d s of resume", PROGRESS_MS / 1000);
	/* Resume while not forced is harmless and drives nothing. */
	gpio_clear();
	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0 && gpio_ncalls_except(9) == 0, "resume again: %s", ioc_str(q));
	tc_end();

	tc_begin(G, "blink-ends-while-forced");
	/* 4 steps of 20 ms: it ends inside the forced time, without its end colour. */
	q = led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, 4, 0, LED_COLOR_GREEN);
	expect(q.rc == 0, "blink 4: %s", ioc_str(q));
	gpio_clear();
	q = led_force(fd, LED_FORCE_DARK);
	expect(q.rc == 0, "force dark: %s", ioc_str(q));
	/* The first step waits for the pending pass, at most a second away;
	 * on a slow machine later, so the wait is for the end itself. */
	{
		uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;

		do {
			st = col = 0x77;
			led_status(fd, 4, &st, &col);
			if (st != LED_STATUS_BLINKING)
				break;
			sleep_ms(10);
		} while (now_ns() < end);
	}
	st = col = 0x77;
	led_status(fd, 4, &st, &col);
	expect(st == LED_STATUS_DARK && col == LED_COLOR_DOWN,
	       "slot 4 after its blink ended while forced: %u 0x%x, want 1 0x1", st, col);
	{
		struct gpio_state s;
		struct gpio_call c[8];

		if (gpio_read(&s) == 0) {
			n = gpio_calls_for(&s, 10, c, 8);
			expect(n == 1 && c[0].level == 0,
			       "line 10 while forced: %s, want only the force's 10:0",
			       calls_str(c, n));
			gpio_free(&s);
		}
	}
	led_force(fd, LED_FORCE_RESUME);
	tc_end();
	close(fd);
}

#undef G
#define G "unknown"

static const char unknown_msg[] = "Qv_gpio_ioctl, Unknown cmd:";

void group_unknown(void)
{
	static const struct {
		uint32_t cmd;
		int null_arg;
	} cases[] = {
		{ 0x80104C01u, 0 },	/* set with another size: negative */
		{ 0x40084C01u, 0 },	/* set with the read direction: positive */
		{ 0x80084C06u, 1 },	/* number 6, no record at all */
		{ 0x80085C01u, 0 },	/* another type byte */
		{ 0x00000000u, 0 },
		{ 0xFFFFFFFFu, 1 },
		{ 0xC00C4C04u, 0 },	/* status with both directions */
		{ 0x7FFFFFFFu, 0 },
	};
	size_t mark, k, i;
	int fd, nlogged = 0;
	char want[sizeof(cases) / sizeof(cases[0])][64];
	unsigned char rec[64];

	tc_begin(G, "refused");
	fd = led_open();
	if (!expect(fd >= 0, "open: %s", strerror(errno))) {
		tc_end();
		return;
	}
	gpio_clear();
	mark = kmsg_mark();
	memset(rec, 0, sizeof(rec));
	rec[0] = 2;	/* a record that would be valid for several commands */
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		struct ioc_result q = led_ioc(fd, cases[k].cmd, cases[k].null_arg ? NULL : rec);

		expect(q.rc == -1 && q.err == EPERM, "command 0x%08x: %s, want -1 EPERM",
		       cases[k].cmd, ioc_str(q));
		snprintf(want[k], sizeof(want[k]), "%s%d", unknown_msg, (int32_t)cases[k].cmd);
	}
	expect(gpio_ncalls_except(9) == 0, "unknown commands drove lamps");
	tc_end();

	/*
	 * The message is rate limited: the first of a burst is always logged,
	 * later ones may be dropped.  Those logged come in order, each with its
	 * number as a signed decimal.
	 */
	tc_begin(G, "logged");
	k = 0;
	for (i = mark; i < kmsg_total(); i++) {
		const char *line = kmsg_line(i), *p = line ? strstr(line, unknown_msg) : NULL;

		if (!p)
			continue;
		nlogged++;
		while (k < sizeof(cases) / sizeof(cases[0]) && strcmp(p, want[k]))
			k++;
		if (!expect(k < sizeof(cases) / sizeof(cases[0]),
			    "logged '%s', not one of the numbers sent in order", p))
			break;
		k++;
	}
	expect(kmsg_count(mark, want[0]) == 1, "first of the burst not logged as '%s'",
	       want[0]);
	tc_note("%d of %zu unknown commands logged", nlogged,
		sizeof(cases) / sizeof(cases[0]));
	tc_end();

	/* A positive number, as the first of a burst of its own. */
	tc_begin(G, "logged-positive");
	if (!kmsg_count(mark, want[1])) {
		sleep_ms(5500);	/* let the rate limit's interval pass */
		mark = kmsg_mark();
		led_ioc(fd, cases[1].cmd, rec);
	}
	expect(kmsg_count(mark, want[1]) == 1, "'%s' not logged", want[1]);
	tc_end();
	close(fd);
}

#undef G
#define G "write"

void group_write(void)
{
	static const size_t sizes[] = { 1, 5, 0, 4096, 65536 };
	char *big = calloc(1, 65536), *before, buf[8192];
	size_t mark, k, nlines;
	int fd;
	ssize_t n;

	tc_begin(G, "full-count");
	fd = led_open();
	before = report_read(4096, NULL, NULL);
	if (!expect(fd >= 0 && big, "open: %s", strerror(errno))) {
		tc_end();
		return;
	}
	gpio_clear();
	mark = kmsg_mark();
	for (k = 0; k < sizeof(sizes) / sizeof(sizes[0]); k++) {
		n = write(fd, big, sizes[k]);
		expect(n == (ssize_t)sizes[k], "write of %zu bytes returned %zd (errno %d)",
		       sizes[k], n, n < 0 ? errno : 0);
	}
	/* Nothing is read from the buffer, so an unmapped one is fine too. */
	{
		void *volatile nothing = NULL;	/* keep the compiler from objecting */

		n = write(fd, nothing, 16);
	}
	expect(n == 16, "write of 16 bytes from NULL returned %zd (errno %d)", n,
	       n < 0 ? errno : 0);
	nlines = kmsg_count(mark, "qv_led_write, not ready");
	expect(nlines >= 1 && nlines <= 6, "%zu log lines for 6 writes, want 1..6", nlines);
	if (nlines) {
		for (k = mark; k < kmsg_total(); k++)
			if (strstr(kmsg_line(k), "qv_led_write, not ready")) {
				tc_note("logged as '%s'", kmsg_line(k));
				break;
			}
	}
	tc_end();

	tc_begin(G, "changes-nothing");
	expect(gpio_ncalls_except(9) == 0, "writes drove lamps");
	{
		char *after = report_read(4096, NULL, NULL);

		expect(before && after && !strcmp(before, after), "writes changed the report");
		free(after);
	}
	/* The position did not move: the same file still reads from the start. */
	n = read(fd, buf, sizeof(buf) - 1);
	if (expect(n > 0, "read after writes returned %zd", n)) {
		buf[n] = 0;
		expect(before && !strcmp(buf, before),
		       "read on the written file gave %zd bytes, not the report", n);
	}
	tc_end();

	tc_begin(G, "burst");
	mark = kmsg_mark();
	for (k = 0; k < 200; k++) {
		n = write(fd, "x", 1);
		if (!expect(n == 1, "write %zu of a burst returned %zd", k, n))
			break;
	}
	nlines = kmsg_count(mark, "qv_led_write, not ready");
	expect(nlines >= 1 && nlines <= 200, "%zu log lines for 200 writes", nlines);
	tc_note("%zu of 200 writes logged", nlines);
	tc_end();
	free(before);
	free(big);
	close(fd);
}
