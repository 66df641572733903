// SPDX-License-Identifier: GPL-2.0-only
/*
 * Groups "load" and "commands": the state the module loads with, and the
 * five commands on ordinary user memory, seen through their results, the
 * status query, the report and the lamps.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define G "load"

/* Rows of the report right after load, with the stand-in's default pins. */
static const char row1_at_load[] = "1        \t32        \t132 \t0     \n";
static const char row2_at_load[] = "2        \t8         \t108 \t0     \n";
static const char row3_at_load[] =
	"3        \t9         \t109 \t1     "
	"\t0x2    \t2          \t[ down ] \t[ red ]   \t\t1  HZ\t0xffff\n";
static const char row13_at_load[] = "13       \t0         \t100 \t0     \n";

static int row_is(const char *text, int slot, const char *want)
{
	const char *p = text, *eol;
	int i;

	/* Line 0 "Output: ", line 1 header, line 1 + slot the slot's row. */
	for (i = 0; i < slot + 1 && p; i++) {
		p = strchr(p, '\n');
		if (p)
			p++;
	}
	if (!p)
		return 0;
	eol = strchr(p, '\n');
	if (!eol || (size_t)(eol + 1 - p) != strlen(want) || memcmp(p, want, strlen(want))) {
		tc_fail("row %d is '%.*s', want '%.*s'", slot,
			eol ? (int)(eol - p) : 40, p, (int)strlen(want) - 1, want);
		return 0;
	}
	return 1;
}

void group_load(void)
{
	struct stat st;
	struct report r;
	struct gpio_state s;
	struct gpio_call c9[16];
	char *text;
	size_t len;
	int fd, i, n9;

	tc_begin(G, "control-file");
	if (expect(stat(LED_CTL_PATH, &st) == 0, "stat %s: %s", LED_CTL_PATH,
		   strerror(errno))) {
		expect(S_ISREG(st.st_mode), "not a regular file (mode %o)", st.st_mode);
		expect_eq(st.st_mode & 07777, 0666, "permission bits");
	}
	tc_end();

	tc_begin(G, "report-at-load");
	text = report_read(4096, &len, NULL);
	if (expect(text != NULL, "read: %s", strerror(errno))) {
		row_is(text, 1, row1_at_load);
		row_is(text, 2, row2_at_load);
		row_is(text, 3, row3_at_load);
		row_is(text, 13, row13_at_load);
		if (expect(report_parse(text, &r) == 0, "layout: %s", r.error)) {
			for (i = 1; i <= NSLOTS; i++) {
				struct report_row *w = &r.row[i];

				expect(w->gpio == board_gpio[i] &&
				       w->pin == pin_of_line(board_gpio[i]) &&
				       w->status == (i == 3) && w->blinking_cols == (i == 3),
				       "row %d: gpio %d pin %d status %d blink columns %d",
				       i, w->gpio, w->pin, w->status, w->blinking_cols);
			}
		}
		free(text);
	}
	tc_end();

	tc_begin(G, "status-at-load");
	fd = led_open();
	if (expect(fd >= 0, "open: %s", strerror(errno))) {
		static const struct {
			uint32_t index;
			long rc;
			uint32_t status, color;	/* expected after the call */
		} cases[] = {
			{ 1, 0, LED_STATUS_LIT, LED_COLOR_GREEN },
			{ 2, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
			/* blinking: colour left as the caller sent it */
			{ 3, 0, LED_STATUS_BLINKING, 0xA5A5A5A5 },
			{ 12, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
			{ 13, 0, LED_STATUS_LIT, 0 },
			{ 18, 0, LED_STATUS_LIT, 0 },
			/* refused: the record comes back as it was sent */
			{ 0, LED_ERR_INDEX, 0x5A5A5A5A, 0xA5A5A5A5 },
			{ 19, LED_ERR_INDEX, 0x5A5A5A5A, 0xA5A5A5A5 },
			{ 25, LED_ERR_INDEX, 0x5A5A5A5A, 0xA5A5A5A5 },
			{ 0x80000003u, LED_ERR_INDEX, 0x5A5A5A5A, 0xA5A5A5A5 },
		};
		size_t k;

		for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
			uint32_t stv = 0x5A5A5A5A, col = 0xA5A5A5A5;
			struct ioc_result q = led_status(fd, cases[k].index, &stv, &col);

			expect(q.rc == cases[k].rc && stv == cases[k].status &&
			       col == cases[k].color,
			       "status %u: %s status %u color 0x%x, want rc=%ld status %u color 0x%x",
			       cases[k].index, ioc_str(q), stv, col, cases[k].rc,
			       cases[k].status, cases[k].color);
		}
		close(fd);
	}
	tc_end();

	/* The suite loaded led_drv just before this group with a cleared trace. */
	tc_begin(G, "lamps-at-load");
	/* Slot 3 alternates dark and red every half second, dark first. */
	n9 = wait_calls(9, 2);
	if (expect(gpio_read(&s) == 0, "cannot read %s", CTL_GPIO)) {
		int only_known = 1;

		for (i = 0; i < s.ncalls; i++)
			if (s.calls[i].line != 32 && s.calls[i].line != 9)
				only_known = 0;
		expect(only_known, "load drove other lines than 32 and 9: %s",
		       calls_str(s.calls, s.ncalls));
		expect(s.ncalls > 0 && s.calls[0].line == 32 && s.calls[0].level == 1,
		       "first drive is %s, want 32:1 (slot 1 lit green)",
		       calls_str(s.calls, s.ncalls > 3 ? 3 : s.ncalls));
		expect_eq(s.level[32], 1, "line 32 level");
		n9 = gpio_calls_for(&s, 9, c9, 16);
		if (expect(n9 >= 2, "slot 3 drove line 9 %d times in %d s, want 2", n9,
			   PROGRESS_MS / 1000)) {
			/* In ticks from the load's drive of slot 1: half a second,
			 * late by the timer wheel's rounding of the first pass and
			 * of the step, and slack_ticks() at worst. */
			uint32_t d = c9[0].jiffies - s.calls[0].jiffies;
			uint32_t most = step_ticks(1) + 2 * wheel_late((uint32_t)cfg.hz / 4) +
					slack_ticks();

			expect(c9[0].level == 0 && c9[1].level == 1,
			       "slot 3 showed %s, want 9:0 9:1", calls_str(c9, n9));
			expect(d + 1 >= step_ticks(1) && d <= most,
			       "slot 3's first step %u ticks after load, want %u (at most %u)",
			       d, step_ticks(1), most);
		}
		gpio_free(&s);
	}
	tc_end();
}

#undef G
#define G "commands"

/* The trace, the status and the whole report must not move. */
struct snapshot {
	char *report;
	int ncalls;
};

static void snap(struct snapshot *sn)
{
	sn->report = report_read(4096, NULL, NULL);
	sn->ncalls = gpio_ncalls_now();
}

static void expect_unchanged(struct snapshot *sn, const char *what)
{
	char *now = report_read(4096, NULL, NULL);
	int n = gpio_ncalls_now();

	expect(sn->report && now && !strcmp(sn->report, now),
	       "%s: the report changed", what);
	expect(n == sn->ncalls, "%s: %d lamp drives happened", what, n - sn->ncalls);
	free(now);
	free(sn->report);
	sn->report = NULL;
}

static void case_set(int fd)
{
	static const struct {
		uint32_t index, color;
		long rc;
		int line, level;	/* drive expected, line -1: none */
		uint32_t status, cur;	/* status afterwards (rc 0 only) */
	} cases[] = {
		{ 2, LED_COLOR_GREEN, 0, 8, 1, LED_STATUS_LIT, LED_COLOR_GREEN },
		{ 2, LED_COLOR_DOWN, 0, 8, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
		/* every code but 0x01 lights the lamp, 0 and several bits too */
		{ 4, LED_COLOR_NONE, 0, 10, 1, LED_STATUS_LIT, 0 },
		{ 5, LED_COLOR_ALL, 0, 13, 1, LED_STATUS_LIT, LED_COLOR_ALL },
		{ 7, LED_COLOR_RED, 0, 25, 1, LED_STATUS_LIT, LED_COLOR_RED },
		{ 8, 0x03, 0, 21, 1, LED_STATUS_LIT, 0x03 },
		{ 9, 0xFFFFFFFFu, 0, 22, 1, LED_STATUS_LIT, 0xFFFFFFFFu },
		{ 11, LED_COLOR_GREEN, 0, 35, 1, LED_STATUS_LIT, LED_COLOR_GREEN },
		{ 12, LED_COLOR_DOWN, 0, 35, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
		/* slots without an LED: accepted, nothing driven */
		{ 13, LED_COLOR_GREEN, 0, -1, 0, LED_STATUS_LIT, 0 },
		{ 18, LED_COLOR_DOWN, 0, -1, 0, LED_STATUS_LIT, 0 },
		{ 0, LED_COLOR_GREEN, LED_ERR_INDEX, -1, 0, 0, 0 },
		{ 19, LED_COLOR_GREEN, LED_ERR_INDEX, -1, 0, 0, 0 },
		{ 0xFFFFFFFFu, LED_COLOR_GREEN, LED_ERR_INDEX, -1, 0, 0, 0 },
		{ 0x80000002u, LED_COLOR_GREEN, LED_ERR_INDEX, -1, 0, 0, 0 },
	};
	size_t k;

	tc_begin(G, "set");
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		char what[64];
		struct ioc_result q;
		int want[1][2] = { { cases[k].line, cases[k].level } };

		/* Slot 3 blinks on line 9; the calls compared are for one line. */
		gpio_clear();
		q = led_set(fd, cases[k].index, cases[k].color);
		snprintf(what, sizeof(what), "set %u 0x%x", cases[k].index, cases[k].color);
		if (!expect(q.rc == cases[k].rc, "%s: %s, want rc=%ld", what, ioc_str(q),
			    cases[k].rc))
			continue;
		if (cases[k].line >= 0) {
			expect_calls(what, cases[k].line, want, 1);
		} else {
			int other = gpio_ncalls_except(9);

			expect(other == 0, "%s: drove %d lamps, want none", what, other);
		}
		if (cases[k].rc == 0 && cases[k].index >= 1 && cases[k].index <= NSLOTS) {
			uint32_t stv = 77, col = 77;

			q = led_status(fd, cases[k].index, &stv, &col);
			expect(q.rc == 0 && stv == cases[k].status && col == cases[k].cur,
			       "%s then status: %s %u 0x%x, want 0 %u 0x%x", what,
			       ioc_str(q), stv, col, cases[k].status, cases[k].cur);
		}
	}
	/* Slots 11 and 12 share line 35 and each keeps its own colour. */
	{
		uint32_t stv = 77, col = 77;

		led_status(fd, 11, &stv, &col);
		expect(stv == LED_STATUS_LIT && col == LED_COLOR_GREEN,
		       "slot 11 after slot 12 went dark: status %u color 0x%x, want 0 0x2",
		       stv, col);
		expect_eq(gpio_level_now(35), 0, "shared line 35 after slot 12 went dark");
	}
	tc_end();
}

static void case_set_ends_blink(int fd)
{
	struct report r;
	uint32_t stv = 0, col = 0;
	struct ioc_result q;
	int want[1][2] = { { 9, 1 } };

	tc_begin(G, "set-ends-blink");
	gpio_clear();
	q = led_set(fd, 3, LED_COLOR_RED);
	expect(q.rc == 0, "set 3 red: %s", ioc_str(q));
	expect_calls("set 3 red", 9, want, 1);
	q = led_status(fd, 3, &stv, &col);
	expect(q.rc == 0 && stv == LED_STATUS_LIT && col == LED_COLOR_RED,
	       "status 3: %s %u 0x%x, want 0 0 0x4", ioc_str(q), stv, col);
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		expect(r.row[3].status == 0 && !r.row[3].blinking_cols,
		       "row 3 still shows a blink (status %d)", r.row[3].status);
	/* No blink step may follow. */
	sleep_ms(1200);
	expect_calls("1.2 s after set 3 red", 9, want, 1);
	tc_end();
}

static void case_blink_refused(int fd)
{
	static const struct {
		const char *why;
		uint32_t index, lo, hi, speed;
		uint16_t count, seconds;
		long rc;
	} cases[] = {
		{ "index 0", 0, 1, 2, 5, 4, 0, LED_ERR_INDEX },
		{ "index 19", 19, 1, 2, 5, 4, 0, LED_ERR_INDEX },
		{ "index 0 before colour", 0, 0, 0, 0, 4, 0, LED_ERR_INDEX },
		{ "no LED in slot 13", 13, 1, 2, 5, 4, 0, LED_ERR_UNSUPPORTED },
		{ "no LED in slot 18", 18, 1, 2, 5, 4, 0, LED_ERR_UNSUPPORTED },
		{ "no LED before speed", 14, 1, 2, 0, 4, 0, LED_ERR_UNSUPPORTED },
		{ "low colour 0", 4, 0, 2, 5, 4, 0, LED_ERR_UNSUPPORTED },
		{ "high colour 0", 4, 1, 0, 5, 4, 0, LED_ERR_UNSUPPORTED },
		{ "colour before speed", 4, 0, 2, 0, 4, 0, LED_ERR_UNSUPPORTED },
		{ "speed 0", 4, 1, 2, 0, 4, 0, LED_ERR_PARAM },
		{ "one lamp change is no cycle", 4, 1, 2, 5, 1, 0, LED_ERR_PARAM },
		{ "seconds x speed wraps to 0", 4, 1, 2, 0x100, 0, 0x100, LED_ERR_PARAM },
	};
	struct snapshot sn;
	size_t k;

	tc_begin(G, "blink-refused");
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		struct ioc_result q;

		snap(&sn);
		q = led_blink(fd, cases[k].index, cases[k].lo, cases[k].hi, cases[k].speed,
			      cases[k].count, cases[k].seconds, LED_COLOR_GREEN);
		expect(q.rc == cases[k].rc, "blink, %s: %s, want rc=%ld", cases[k].why,
		       ioc_str(q), cases[k].rc);
		expect_unchanged(&sn, cases[k].why);
	}
	{
		static const struct {
			const char *why;
			uint32_t index, lo, hi, speed;
			uint16_t times;
			long rc;
		} adv[] = {
			{ "pattern, index 19", 19, 1, 2, 5, 2, LED_ERR_INDEX },
			{ "pattern, no LED", 15, 1, 2, 5, 2, LED_ERR_UNSUPPORTED },
			{ "pattern, high colour 0", 6, 1, 0, 5, 2, LED_ERR_UNSUPPORTED },
			{ "pattern, speed 0", 6, 1, 2, 0, 2, LED_ERR_PARAM },
			{ "pattern, times 0", 6, 1, 2, 5, 0, LED_ERR_PARAM },
		};

		for (k = 0; k < sizeof(adv) / sizeof(adv[0]); k++) {
			struct ioc_result q;

			snap(&sn);
			q = led_pattern(fd, adv[k].index, 0x5, 3, adv[k].lo, adv[k].hi,
					adv[k].speed, adv[k].times, LED_COLOR_GREEN);
			expect(q.rc == adv[k].rc, "%s: %s, want rc=%ld", adv[k].why,
			       ioc_str(q), adv[k].rc);
			expect_unchanged(&sn, adv[k].why);
		}
	}
	tc_end();
}

/* The report's blink columns for one slot, as a user reads them. */
static int expect_blink_row(int slot, const char *pattern, const char *len,
			    const char *lo, const char *hi, const char *speed,
			    const char *times)
{
	struct report r;
	struct report_row *w;

	if (!expect(report_get(&r) == 0, "report: %s", r.error))
		return 0;
	w = &r.row[slot];
	return expect(w->status == 1 && w->blinking_cols && !strcmp(w->pattern, pattern) &&
		      !strcmp(w->len, len) && !strcmp(w->low, lo) &&
		      !strcmp(w->high, hi) && !strcmp(w->speed, speed) &&
		      !strcmp(w->times, times),
		      "row %d: status %d '%s' '%s' '%s' '%s' '%s' '%s', want 1 '%s' '%s' '%s' '%s' '%s' '%s'",
		      slot, w->status, w->pattern, w->len, w->low, w->high, w->speed,
		      w->times, pattern, len, lo, hi, speed, times);
}

static void case_blink_runs(int fd)
{
	struct ioc_result q;
	uint32_t stv = 0, col = 0;
	/* count 7: 3 cycles of low, high; then the end colour */
	static const int want[][2] = {
		{ 10, 0 }, { 10, 1 }, { 10, 0 }, { 10, 1 }, { 10, 0 }, { 10, 1 }, { 10, 1 },
	};

	tc_begin(G, "blink");
	gpio_clear();
	q = led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 7, 0, LED_COLOR_GREEN);
	if (expect(q.rc == 0, "blink 4: %s", ioc_str(q))) {
		expect_blink_row(4, "0x2", "2", "[ down ]", "[ green ]", "5  HZ", "0x6");
		stv = col = 0x77;
		led_status(fd, 4, &stv, &col);
		expect(stv == LED_STATUS_BLINKING && col == 0x77,
		       "status 4 while blinking: %u 0x%x, want 2 0x77", stv, col);
		/* 6 steps of 100 ms, then the end colour. */
		wait_calls(10, 7);
		expect_calls("blink 4, count 7", 10, want, 7);
		stv = col = 0x77;
		led_status(fd, 4, &stv, &col);
		expect(stv == LED_STATUS_LIT && col == LED_COLOR_GREEN,
		       "status 4 after the blink: %u 0x%x, want 0 0x2", stv, col);
	}
	/* Derived budgets: seconds x speed cycles, or endless. */
	q = led_blink(fd, 5, LED_COLOR_DOWN, LED_COLOR_ORANGE + LED_COLOR_BLUE, 25, 100, 3,
		      LED_COLOR_DOWN);
	if (expect(q.rc == 0, "blink 5 for 3 s: %s", ioc_str(q)))
		expect_blink_row(5, "0x2", "2", "[ down ]", "[ orange blue ]", "25 HZ",
				 "0x96");
	q = led_blink(fd, 7, LED_COLOR_RED, 0x05, 1, 0, 0, 0);
	if (expect(q.rc == 0, "endless blink 7: %s", ioc_str(q)))
		expect_blink_row(7, "0x2", "2", "[ red ]", "[ down red ]", "1  HZ", "0xffff");
	led_set(fd, 5, LED_COLOR_DOWN);
	led_set(fd, 7, LED_COLOR_DOWN);
	tc_end();
}

static void case_pattern_runs(int fd)
{
	struct led_blink_adv_req q;
	struct ioc_result res;
	uint32_t stv, col;
	/* pattern 0b1101, bit 0 first: high low high high, twice; end dark */
	static const int want[][2] = {
		{ 29, 1 }, { 29, 0 }, { 29, 1 }, { 29, 1 },
		{ 29, 1 }, { 29, 0 }, { 29, 1 }, { 29, 1 }, { 29, 0 },
	};

	tc_begin(G, "pattern-blink");
	memset(&q, 0xAA, sizeof(q));	/* padding holds junk on purpose */
	q.pattern = 0xD;
	q.index = 6;
	q.pattern_len = 4;
	q.color_low = LED_COLOR_DOWN;
	q.color_high = LED_COLOR_GREEN;
	q.speed = 5;
	q.times = 2;
	q.end_color = LED_COLOR_DOWN;
	gpio_clear();
	res = led_ioc(fd, LED_IOC_BLINK_ADV, &q);
	if (expect(res.rc == 0, "pattern 6: %s", ioc_str(res))) {
		/* The pattern column is decimal behind its "0x". */
		expect_blink_row(6, "0x13", "4", "[ down ]", "[ green ]", "5  HZ", "0x8");
		wait_calls(29, 9);
		expect_calls("pattern 0xd len 4 twice", 29, want, 9);
		stv = col = 0x77;
		led_status(fd, 6, &stv, &col);
		expect(stv == LED_STATUS_DARK && col == LED_COLOR_DOWN,
		       "status 6 after the pattern: %u 0x%x, want 1 0x1", stv, col);
	}
	/* Widest values: a 20-digit pattern, len in hex, a long colour list. */
	res = led_pattern(fd, 8, ~0ull, 0xC8, 0xFFFF, 0xFFFFFFFFu, 100, LED_TIMES_ENDLESS, 0);
	if (expect(res.rc == 0, "pattern 8: %s", ioc_str(res)))
		expect_blink_row(8, "0x18446744073709551615", "c8",
				 "[ down green red orange yellow blue all ]",
				 "[ down green red orange yellow blue ]", "100 HZ", "0xffff");
	/* times x len is a step budget: 3 cycles of 8 steps is 0x18 */
	res = led_pattern(fd, 9, 0xA, 8, 0x40, LED_COLOR_YELLOW, 1, 3, 0);
	if (expect(res.rc == 0, "pattern 9: %s", ioc_str(res)))
		expect_blink_row(9, "0x10", "8", "[ ]", "[ yellow ]", "1  HZ", "0x18");
	led_set(fd, 8, LED_COLOR_DOWN);
	led_set(fd, 9, LED_COLOR_DOWN);
	tc_end();
}

static void case_report_pieces(int fd)
{
	static const int pieces[] = { 1, 7, 100, 4096, 65536 };
	char *whole, *p;
	size_t wl, pl;
	int reads, rfd;
	size_t k;
	char buf[8192];
	ssize_t n;

	tc_begin(G, "report-pieces");
	/* A blinking row makes the report long and varied. */
	led_pattern(fd, 10, 0x2D, 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 1, LED_TIMES_ENDLESS, 0);
	whole = report_read(4096, &wl, &reads);
	if (!expect(whole != NULL, "read: %s", strerror(errno))) {
		tc_end();
		return;
	}
	expect(reads == 1, "a 4096-byte reader needed %d reads", reads);
	for (k = 0; k < sizeof(pieces) / sizeof(pieces[0]); k++) {
		p = report_read(pieces[k], &pl, &reads);
		if (expect(p != NULL, "%d-byte pieces: %s", pieces[k], strerror(errno))) {
			expect(pl == wl && !memcmp(p, whole, wl),
			       "%d-byte pieces gave %zu bytes, whole read %zu, %s", pieces[k],
			       pl, wl, pl == wl ? "contents differ" : "lengths differ");
			free(p);
		}
	}
	/* EOF stays EOF; seeking to 0 composes the report anew. */
	rfd = open(LED_CTL_PATH, O_RDONLY);
	if (expect(rfd >= 0, "open: %s", strerror(errno))) {
		n = read(rfd, buf, 0);
		expect(n == 0, "a 0-byte read returned %zd", n);
		n = read(rfd, buf, sizeof(buf));
		expect(n == (ssize_t)wl, "first read after a 0-byte read gave %zd of %zu", n, wl);
		n = read(rfd, buf, sizeof(buf));
		expect(n == 0, "read after the report returned %zd, want 0 (EOF)", n);
		n = read(rfd, buf, sizeof(buf));
		expect(n == 0, "second read after EOF returned %zd", n);
		led_set(fd, 10, LED_COLOR_DOWN);	/* row 10 loses its blink */
		expect(lseek(rfd, 0, SEEK_SET) == 0, "lseek 0: %s", strerror(errno));
		n = read(rfd, buf, sizeof(buf) - 1);
		if (expect(n > 0, "read after lseek 0 returned %zd", n)) {
			struct report r;

			buf[n] = 0;
			if (expect(report_parse(buf, &r) == 0, "after lseek: %s", r.error))
				expect(!r.row[10].blinking_cols,
				       "after lseek 0 the report still shows the old state of row 10");
		}
		close(rfd);
	}
	free(whole);
	tc_end();

	tc_begin(G, "report-busybox");
	if (!cfg.have_busybox) {
		tc_skip("no busybox in this image: cat/dd comparison not run");
		tc_end();
		return;
	}
	whole = report_read(4096, &wl, NULL);
	{
		static char *const cat[] = { "/bin/busybox", "cat", LED_CTL_PATH, NULL };
		static char *const dd1[] = { "/bin/busybox", "dd", "if=" LED_CTL_PATH, "bs=1", NULL };
		static char *const dd100[] = { "/bin/busybox", "dd", "if=" LED_CTL_PATH,
					       "bs=100", NULL };
		char *const *progs[] = { cat, dd1, dd100 };
		static const char *names[] = { "cat", "dd bs=1", "dd bs=100" };

		for (k = 0; k < 3 && whole; k++) {
			int st;

			p = run_capture(progs[k], &pl, &st);
			if (expect(p != NULL && st == 0, "%s failed (status %d)", names[k], st))
				expect(pl == wl && !memcmp(p, whole, wl),
				       "%s gave %zu bytes, whole read %zu", names[k], pl, wl);
			free(p);
		}
	}
	free(whole);
	tc_end();
}

/* The pin column is whatever gpio_drv answers, asked anew at every read. */
static void case_pins(void)
{
	struct report r;

	tc_begin(G, "report-pins");
	if (!expect(gpio_cmd("pin 8 -5\n") == 0 && gpio_cmd("pin 0 12345\n") == 0,
		    "gpio_drv refused the pin command")) {
		tc_end();
		return;
	}
	if (expect(report_get(&r) == 0, "report: %s", r.error)) {
		char *t = report_read(4096, NULL, NULL);

		expect(r.row[2].pin == -5, "row 2 pin %d, want -5", r.row[2].pin);
		expect(r.row[13].pin == 12345 && r.row[18].pin == 12345,
		       "rows 13/18 pins %d/%d, want 12345", r.row[13].pin, r.row[18].pin);
		/* Widths are minimums: a long pin is not cut. */
		expect(t && strstr(t, "\n2        \t8         \t-5  \t0     \n") &&
		       strstr(t, "\n13       \t0         \t12345\t0     \n"),
		       "rows 2 and 13 not formatted as '-5  ' and '12345'");
		free(t);
	}
	gpio_cmd("pin 8 108\n");
	gpio_cmd("pin 0 100\n");
	tc_end();
}

/* A failing GPIO line changes nothing the user is told. */
static void case_gpio_failure(int fd)
{
	struct ioc_result q;
	uint32_t stv = 0, col = 0;

	tc_begin(G, "gpio-failure-ignored");
	if (!expect(gpio_cmd("fail 8\n") == 0, "gpio_drv refused 'fail 8'")) {
		tc_end();
		return;
	}
	q = led_set(fd, 2, LED_COLOR_RED);
	expect(q.rc == 0, "set 2 red on a failing line: %s", ioc_str(q));
	q = led_status(fd, 2, &stv, &col);
	expect(q.rc == 0 && stv == LED_STATUS_LIT && col == LED_COLOR_RED,
	       "status 2: %s %u 0x%x, want 0 0 0x4 (the colour is recorded)",
	       ioc_str(q), stv, col);
	gpio_cmd("fail off\n");
	led_set(fd, 2, LED_COLOR_DOWN);
	tc_end();
}

/* Every LED blinking with every value at its widest: all rows whole. */
static void case_report_widest(int fd)
{
	static const char names[] = "[ down green red orange yellow blue all ]";
	struct report r;
	int i, ok = 1;

	tc_begin(G, "report-widest");
	for (i = 1; i <= 12; i++) {
		struct ioc_result q = led_pattern(fd, (uint32_t)i, ~0ull, 0xFF, LED_COLOR_ALL,
						  LED_COLOR_ALL, 0x80000000u,
						  LED_TIMES_ENDLESS, 0);

		ok &= expect(q.rc == 0, "pattern %d: %s", i, ioc_str(q));
	}
	if (ok && expect(report_get(&r) == 0, "report: %s", r.error)) {
		for (i = 1; i <= 12; i++) {
			struct report_row *w = &r.row[i];

			if (!expect(w->blinking_cols && !strcmp(w->pattern, "0x18446744073709551615") &&
				    !strcmp(w->len, "ff") && !strcmp(w->low, names) &&
				    !strcmp(w->high, names) && !strcmp(w->speed, "-2147483648 HZ") &&
				    !strcmp(w->times, "0xffff"),
				    "row %d: '%s' '%s' '%s' '%s' '%s' '%s'", i, w->pattern, w->len,
				    w->low, w->high, w->speed, w->times))
				break;
		}
	}
	for (i = 1; i <= 12; i++)
		led_set(fd, (uint32_t)i, LED_COLOR_DOWN);
	tc_end();
}

/* The shell tool prints each result code and exits by it. */
static void case_ledctl(void)
{
	static const struct {
		char *argv[11];
		int status;
		const char *out;
	} cases[] = {
		{ { "/bin/ledctl", "set", "2", "green", NULL }, 0, "result 0 (ok)\n" },
		{ { "/bin/ledctl", "status", "2", NULL }, 0,
		  "result 0 (ok): led 2 status 0 (lit) color 0x2\n" },
		{ { "/bin/ledctl", "set", "19", "down+red", NULL }, 1, "result 1103 (bad index)\n" },
		{ { "/bin/ledctl", "pattern", "4", "0x2d", "6", "down", "green", "5", "endless",
		    "down", NULL }, 0, "result 0 (ok)\n" },
		{ { "/bin/ledctl", "status", "4", NULL }, 0, "result 0 (ok): led 4 status 2 (blinking)\n" },
		{ { "/bin/ledctl", "blink", "4", "down", "0", "5", "4", "0", "down", NULL }, 1,
		  "result 1104 (unsupported)\n" },
		{ { "/bin/ledctl", "force", "7", NULL }, 1, "result 1105 (bad force mode)\n" },
		{ { "/bin/ledctl", "set", "4", "0x1", NULL }, 0, "result 0 (ok)\n" },
		{ { "/bin/ledctl", "set", "2", NULL }, 2, "" },
	};
	size_t k;

	tc_begin(G, "ledctl");
	if (access("/bin/ledctl", X_OK)) {
		tc_skip("no /bin/ledctl in this image");
		tc_end();
		return;
	}
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		int st = -1;
		char *out = run_capture(cases[k].argv, NULL, &st);

		expect(out && WIFEXITED(st) && WEXITSTATUS(st) == cases[k].status &&
		       !strcmp(out, cases[k].out),
		       "ledctl %s %s: exit %d, printed '%s', want exit %d '%s'",
		       cases[k].argv[1], cases[k].argv[2] ? cases[k].argv[2] : "",
		       WIFEXITED(st) ? WEXITSTATUS(st) : -1, out ? out : "(nothing)",
		       cases[k].status, cases[k].out);
		free(out);
	}
	expect_eq(gpio_level_now(8), 1, "line 8 after 'ledctl set 2 green'");
	tc_end();
}

void group_commands(void)
{
	int fd;

	tc_begin(G, "open");
	fd = led_open();
	expect(fd >= 0, "open %s: %s", LED_CTL_PATH, strerror(errno));
	tc_end();
	if (fd < 0)
		return;
	case_set(fd);
	case_set_ends_blink(fd);
	case_blink_refused(fd);
	case_blink_runs(fd);
	case_pattern_runs(fd);
	case_report_pieces(fd);
	case_pins();
	case_gpio_failure(fd);
	case_report_widest(fd);
	case_ledctl();
	close(fd);
}
