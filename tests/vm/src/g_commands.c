// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "commands": the five commands on ordinary user memory, seen through
 * their results, the status query, the report and the lamps.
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

/* The trace, the status and the whole report must not move. */
struct snapshot {
	// Heap text owned by the snapshot. expect_unchanged() frees it, so each snap() needs exactly
	// one matching check or the text leaks.
	char *report;
	int ncalls;
};

// Takes the "before" picture for expect_unchanged(). A failed report read is not reported here:
// the NULL stays in the snapshot and makes the later comparison fail.
static void snap(struct snapshot *sn)
{
	sn->report = report_read(4096, NULL, NULL);
	sn->ncalls = gpio_ncalls_now();
}

// Takes the same two readings again and compares them with the snapshot, then consumes it. The
// pointer is cleared after the free, so a second check without a new snap() fails instead of
// reading freed memory.
static void expect_unchanged(struct snapshot *sn, const char *what)
{
	char *now = report_read(4096, NULL, NULL);
	int n = gpio_ncalls_now();

	// Both pointers are tested before strcmp(), so an unreadable report counts as a failure and
	// does not crash the test.
	expect(sn->report && now && !strcmp(sn->report, now),
	       "%s: the report changed", what);
	// The count is taken without naming a line, so a slot blinking in the background would show up
	// here as a change.
	expect(n == sn->ncalls, "%s: %d lamp drives happened", what, n - sn->ncalls);
	free(now);
	free(sn->report);
	sn->report = NULL;
}

// Walks the table on one open file, row after row on the same module. For each row it checks the
// result, then the lamp drives, then what the status query says. The state left by the rows for
// slots 11 and 12 is used again after the loop.
static void case_set(int fd)
{
	// An accepted set on a slot without an LED is not recorded: slots 13 and 18 must still answer
	// lit with colour 0, even after slot 18 was told to go down.
	static const struct {
		uint32_t index, color;
		long rc;
		int drives, level;	/* a drive of the slot's line expected, at level */
		uint32_t status, cur;	/* status afterwards (rc 0 only) */
	} cases[] = {
		{ 2, LED_COLOR_GREEN, 0, 1, 1, LED_STATUS_LIT, LED_COLOR_GREEN },
		{ 2, LED_COLOR_DOWN, 0, 1, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
		/* every code but 0x01 lights the lamp, 0 and several bits too */
		{ 4, LED_COLOR_NONE, 0, 1, 1, LED_STATUS_LIT, 0 },
		{ 5, LED_COLOR_ALL, 0, 1, 1, LED_STATUS_LIT, LED_COLOR_ALL },
		{ 7, LED_COLOR_RED, 0, 1, 1, LED_STATUS_LIT, LED_COLOR_RED },
		{ 8, 0x03, 0, 1, 1, LED_STATUS_LIT, 0x03 },
		{ 9, 0xFFFFFFFFu, 0, 1, 1, LED_STATUS_LIT, 0xFFFFFFFFu },
		{ 11, LED_COLOR_GREEN, 0, 1, 1, LED_STATUS_LIT, LED_COLOR_GREEN },
		{ 12, LED_COLOR_DOWN, 0, 1, 0, LED_STATUS_DARK, LED_COLOR_DOWN },
		/* slots without an LED: accepted, nothing driven */
		{ 13, LED_COLOR_GREEN, 0, 0, 0, LED_STATUS_LIT, 0 },
		{ 18, LED_COLOR_DOWN, 0, 0, 0, LED_STATUS_LIT, 0 },
		{ 0, LED_COLOR_GREEN, LED_ERR_INDEX, 0, 0, 0, 0 },
		{ 19, LED_COLOR_GREEN, LED_ERR_INDEX, 0, 0, 0, 0 },
		{ 0xFFFFFFFFu, LED_COLOR_GREEN, LED_ERR_INDEX, 0, 0, 0, 0 },
		{ 0x80000002u, LED_COLOR_GREEN, LED_ERR_INDEX, 0, 0, 0, 0 },
	};
	size_t k;

	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		char what[64];
		struct ioc_result q;

		/* Slot 3 blinks; the calls compared are for one line. */
		gpio_clear();
		q = led_set(fd, cases[k].index, cases[k].color);
		snprintf(what, sizeof(what), "set %u 0x%x", cases[k].index, cases[k].color);
		// With a wrong result the drives and status expected by this row mean nothing, so the rest
		// of the row is skipped and the next one runs.
		if (!expect(q.rc == cases[k].rc, "%s: %s, want rc=%ld", what, ioc_str(q),
			    cases[k].rc))
			continue;
		// Exactly one drive is wanted, at the row's level. A second drive of the same line would
		// fail as well as a missing one.
		if (cases[k].drives) {
			expect_levels(what, board_gpio[cases[k].index], &cases[k].level, 1);
		} else {
			// Slot 3's line is left out because a blink step of its own may fall between the clear
			// and this count.
			int other = gpio_ncalls_except(board_gpio[3]);

			expect(other == 0, "%s: drove %d lamps, want none", what, other);
		}
		if (cases[k].rc == 0 && cases[k].index >= 1 && cases[k].index <= NSLOTS) {
			// 77 is none of the statuses 0, 1 or 2, so a query that returns 0 without writing its
			// answer is caught.
			uint32_t stv = 77, col = 77;

			q = led_status(fd, cases[k].index, &stv, &col);
			expect(q.rc == 0 && stv == cases[k].status && col == cases[k].cur,
			       "%s then status: %s %u 0x%x, want 0 %u 0x%x", what,
			       ioc_str(q), stv, col, cases[k].status, cases[k].cur);
		}
	}
	/* Slots 11 and 12 share a line and each keeps its own colour. */
	{
		uint32_t stv = 77, col = 77;

		// The row for slot 12 came after the one for slot 11, so the shared line was driven to 1
		// and then to 0. Slot 11 must still answer lit and green: status reports the colour
		// recorded for the slot, not the level of the lamp.
		led_status(fd, 11, &stv, &col);
		expect(stv == LED_STATUS_LIT && col == LED_COLOR_GREEN,
		       "slot 11 after slot 12 went dark: status %u color 0x%x, want 0 0x2",
		       stv, col);
		expect_eq(gpio_level_now(board_gpio[12]), 0, "shared line after slot 12 went dark");
	}
}

// Needs slot 3 to be blinking on entry. A plain set must replace the blink in the status query, in
// the report and in the timer's work, and it leaves the slot steady for the cases that follow.
static void case_set_ends_blink(int fd)
{
	struct report r;
	uint32_t stv = 0, col = 0;
	struct ioc_result q;
	static const int lit[] = { 1 };

	// Blink steps made before the set must not be counted, since the expected trace is a single
	// drive.
	gpio_clear();
	q = led_set(fd, 3, LED_COLOR_RED);
	expect(q.rc == 0, "set 3 red: %s", ioc_str(q));
	expect_levels("set 3 red", board_gpio[3], lit, 1);
	q = led_status(fd, 3, &stv, &col);
	expect(q.rc == 0 && stv == LED_STATUS_LIT && col == LED_COLOR_RED,
	       "status 3: %s %u 0x%x, want 0 0 0x4", ioc_str(q), stv, col);
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		expect(r.row[3].status == 0 && !r.row[3].blinking_cols,
		       "row 3 still shows a blink (status %d)", r.row[3].status);
	/* No blink step may follow. */
	sleep_ms(1200);
	// The trace has not been cleared since the set, so the same one-element list must still match.
	// One late blink step would make it longer.
	expect_levels("1.2 s after set 3 red", board_gpio[3], lit, 1);
}

// Each refused request must return its exact code and leave no trace. Rows with two faults fix
// which check wins: the index comes before the missing LED, that before the colours, and the
// colours before the speed.
static void case_blink_refused(int fd)
{
	// Two rows depend on arithmetic. A count of 1 gives 1 / 2 = 0 whole cycles. 0x100 seconds at
	// speed 0x100 gives 0x10000 cycles, which is 0 once cut to 16 bits. Neither may be mistaken
	// for the endless blink that count 0 with seconds 0 asks for.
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

	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		struct ioc_result q;

		// Taken anew for each row, because the check at the end of the row frees it.
		snap(&sn);
		q = led_blink(fd, cases[k].index, cases[k].lo, cases[k].hi, cases[k].speed,
			      cases[k].count, cases[k].seconds, LED_COLOR_GREEN);
		expect(q.rc == cases[k].rc, "blink, %s: %s, want rc=%ld", cases[k].why,
		       ioc_str(q), cases[k].rc);
		expect_unchanged(&sn, cases[k].why);
	}
	{
		// The same refusals through the pattern request, which has its own path. Here times 0 is
		// an error, whereas a simple blink with count 0 and seconds 0 runs without end.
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
}

/* The report's blink columns of a slot, as a user reads them. */
struct blink_row {
	// Kept as text so that the number base and spacing are compared too: len is in hex without a
	// prefix, and times is a number of steps in hex, not of cycles.
	const char *pattern, *len, *low, *high, *speed, *times;
};

// Reads a fresh report and compares one row with the wanted text. Returns nonzero on a match and 0
// on a mismatch or an unreadable report. Call it while the blink is still running, because a
// steady slot has no blink columns.
static int expect_blink_row(int slot, const struct blink_row *want)
{
	struct report r;
	struct report_row *w;

	if (!expect(report_get(&r) == 0, "report: %s", r.error))
		return 0;
	w = &r.row[slot];
	return expect(w->status == 1 && w->blinking_cols && !strcmp(w->pattern, want->pattern) &&
		      !strcmp(w->len, want->len) && !strcmp(w->low, want->low) &&
		      !strcmp(w->high, want->high) && !strcmp(w->speed, want->speed) &&
		      !strcmp(w->times, want->times),
		      "row %d: status %d '%s' '%s' '%s' '%s' '%s' '%s', want 1 '%s' '%s' '%s' '%s' '%s' '%s'",
		      slot, w->status, w->pattern, w->len, w->low, w->high, w->speed,
		      w->times, want->pattern, want->len, want->low, want->high, want->speed,
		      want->times);
}

// Follows one finite blink from request to end: the report row, the status while blinking, the
// exact sequence of drives, and the status once the end colour has taken over.
static void case_blink_runs(int fd)
{
	struct ioc_result q;
	uint32_t stv = 0, col = 0;
	/* count 7: 3 cycles of low, high; then the end colour */
	static const int want[] = { 0, 1, 0, 1, 0, 1, 1 };

	gpio_clear();
	// Count 7 is odd on purpose: 7 / 2 = 3 cycles of two steps make 6 steps, shown as 0x6 in the
	// times column. The end colour adds the seventh drive.
	q = led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 7, 0, LED_COLOR_GREEN);
	if (expect(q.rc == 0, "blink 4: %s", ioc_str(q))) {
		static const struct blink_row row = { "0x2", "2", "[ down ]", "[ green ]",
						      "5  HZ", "0x6" };

		// Checked before the wait, since the blink lasts only about 600 ms and the columns vanish
		// with it.
		expect_blink_row(4, &row);
		// While a slot blinks the query must leave the colour output alone, so the 0x77 put in
		// here has to come back unchanged.
		stv = col = 0x77;
		led_status(fd, 4, &stv, &col);
		expect(stv == LED_STATUS_BLINKING && col == 0x77,
		       "status 4 while blinking: %u 0x%x, want 2 0x77", stv, col);
		/* 6 steps of 100 ms, then the end colour. */
		wait_calls(board_gpio[4], 7);
		expect_levels("blink 4, count 7", board_gpio[4], want, 7);
		// Set again so that the final answers cannot be values left from the query made during the
		// blink.
		stv = col = 0x77;
		led_status(fd, 4, &stv, &col);
		expect(stv == LED_STATUS_LIT && col == LED_COLOR_GREEN,
		       "status 4 after the blink: %u 0x%x, want 0 0x2", stv, col);
	}
}

// Fills the request by hand and sends it through led_ioc(), not led_pattern(), to control the
// padding bytes as well as the fields.
static void case_pattern_runs(int fd)
{
	struct led_blink_adv_req q;
	struct ioc_result res;
	uint32_t stv, col;
	/* pattern 0b1101, bit 0 first: high low high high, twice; end dark */
	static const int want[] = { 1, 0, 1, 1, 1, 0, 1, 1, 0 };

	// Must come before the assignments below, which then overwrite the fields and leave only the
	// padding filled with 0xAA.
	memset(&q, 0xAA, sizeof(q));	/* padding holds junk on purpose */
	q.pattern = 0xD;
	q.index = 6;
	q.pattern_len = 4;
	q.color_low = LED_COLOR_DOWN;
	q.color_high = LED_COLOR_GREEN;
	q.speed = 5;
	q.times = 2;
	// This gives the ninth drive, at level 0: 4 bits times 2 rounds are 8 steps, then the end
	// colour.
	q.end_color = LED_COLOR_DOWN;
	gpio_clear();
	res = led_ioc(fd, LED_IOC_BLINK_ADV, &q);
	if (expect(res.rc == 0, "pattern 6: %s", ioc_str(res))) {
		/* The pattern column is decimal behind its "0x". */
		static const struct blink_row row = { "0x13", "4", "[ down ]", "[ green ]",
						      "5  HZ", "0x8" };

		expect_blink_row(6, &row);
		wait_calls(board_gpio[6], 9);
		expect_levels("pattern 0xd len 4 twice", board_gpio[6], want, 9);
		stv = col = 0x77;
		led_status(fd, 6, &stv, &col);
		expect(stv == LED_STATUS_DARK && col == LED_COLOR_DOWN,
		       "status 6 after the pattern: %u 0x%x, want 1 0x1", stv, col);
	}
}

/*
 * The report's blink columns for requests of every kind: the budget a
 * simple blink derives (seconds x speed cycles, or endless), a pattern's
 * times x length, and the widest values (a 20-digit pattern, the length in
 * hex, a long colour list).
 */
static void case_blink_rows(int fd)
{
	// In the first row seconds wins over count: 3 s at speed 25 are 75 cycles, so 150 steps or
	// 0x96, and the count of 100 is ignored. In the third, "all" is printed for 0xFFFF but not for
	// 0xFFFFFFFF, so that name does not follow from a bit being set. In the last, 0x40 has no name
	// and gives an empty list.
	static const struct {
		const char *what;
		// Also decides which columns are used: pattern and len are ignored for a simple blink,
		// seconds for a pattern.
		int adv;	/* a pattern request; else a simple blink */
		uint32_t slot, lo, hi, speed;
		uint64_t pattern;
		uint8_t len;
		uint16_t count, seconds;	/* a pattern's times in count */
		struct blink_row row;
	} rows[] = {
		{ "blink for 3 s", 0, 5, LED_COLOR_DOWN, LED_COLOR_ORANGE + LED_COLOR_BLUE, 25,
		  0, 0, 100, 3, { "0x2", "2", "[ down ]", "[ orange blue ]", "25 HZ", "0x96" } },
		{ "endless blink", 0, 7, LED_COLOR_RED, 0x05, 1, 0, 0, 0, 0,
		  { "0x2", "2", "[ red ]", "[ down red ]", "1  HZ", "0xffff" } },
		{ "widest pattern", 1, 8, 0xFFFF, 0xFFFFFFFFu, 100, ~0ull, 0xC8,
		  LED_TIMES_ENDLESS, 0,
		  { "0x18446744073709551615", "c8", "[ down green red orange yellow blue all ]",
		    "[ down green red orange yellow blue ]", "100 HZ", "0xffff" } },
		{ "3 cycles of 8 steps", 1, 9, 0x40, LED_COLOR_YELLOW, 1, 0xA, 8, 3, 0,
		  { "0x10", "8", "[ ]", "[ yellow ]", "1  HZ", "0x18" } },
	};
	size_t k;

	for (k = 0; k < sizeof(rows) / sizeof(rows[0]); k++) {
		struct ioc_result q;

		if (rows[k].adv)
			q = led_pattern(fd, rows[k].slot, rows[k].pattern, rows[k].len, rows[k].lo,
					rows[k].hi, rows[k].speed, rows[k].count, 0);
		else
			q = led_blink(fd, rows[k].slot, rows[k].lo, rows[k].hi, rows[k].speed,
				      rows[k].count, rows[k].seconds, LED_COLOR_DOWN);
		if (expect(q.rc == 0, "%s on slot %u: %s", rows[k].what, rows[k].slot,
			   ioc_str(q)))
			expect_blink_row((int)rows[k].slot, &rows[k].row);
		// Two of these blinks are endless and would go on driving lamps during later cases, so
		// each slot is put back to steady dark whatever the checks said.
		led_set(fd, rows[k].slot, LED_COLOR_DOWN);
	}
}

// Compares the report read in pieces of several sizes with one whole read, then tests the file
// position by hand. The blink on slot 10 is endless so that its row cannot fall back to steady
// between two reads.
static void case_report_pieces(int fd)
{
	static const int pieces[] = { 1, 7, 100, 4096, 65536 };
	char *whole, *p;
	size_t wl, pl;
	int reads, rfd;
	size_t k;
	char buf[8192];
	ssize_t n;

	/* A blinking row makes the report long and varied. */
	led_pattern(fd, 10, 0x2D, 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 1, LED_TIMES_ENDLESS, 0);
	whole = report_read(4096, &wl, &reads);
	if (!expect(whole != NULL, "read: %s", strerror(errno)))
		return;
	// One read delivering the whole text also means it is at most 4096 bytes long, so the
	// 8192-byte buffer used below can take it at once.
	expect(reads == 1, "a 4096-byte reader needed %d reads", reads);
	for (k = 0; k < sizeof(pieces) / sizeof(pieces[0]); k++) {
		p = report_read(pieces[k], &pl, &reads);
		if (expect(p != NULL, "%d-byte pieces: %s", pieces[k], strerror(errno))) {
			// The lengths are compared first, which keeps memcmp() within both buffers.
			expect(pl == wl && !memcmp(p, whole, wl),
			       "%d-byte pieces gave %zu bytes, whole read %zu, %s", pieces[k],
			       pl, wl, pl == wl ? "contents differ" : "lengths differ");
			free(p);
		}
	}
	/* EOF stays EOF; seeking to 0 composes the report anew. */
	rfd = open(LED_CTL_PATH, O_RDONLY);
	if (expect(rfd >= 0, "open: %s", strerror(errno))) {
		// The next read must still deliver the full length, which shows that a 0-byte read neither
		// moves the position nor counts as the end.
		n = read(rfd, buf, 0);
		expect(n == 0, "a 0-byte read returned %zd", n);
		n = read(rfd, buf, sizeof(buf));
		expect(n == (ssize_t)wl, "first read after a 0-byte read gave %zd of %zu", n, wl);
		n = read(rfd, buf, sizeof(buf));
		expect(n == 0, "read after the report returned %zd, want 0 (EOF)", n);
		n = read(rfd, buf, sizeof(buf));
		expect(n == 0, "second read after EOF returned %zd", n);
		// The change is made while this file is still open and at its end, so text kept from the
		// first read can be told from text composed after the seek.
		led_set(fd, 10, LED_COLOR_DOWN);	/* row 10 loses its blink */
		expect(lseek(rfd, 0, SEEK_SET) == 0, "lseek 0: %s", strerror(errno));
		// One byte is held back for the terminator that report_parse() needs.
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
}

/* Programs read the report as they like: the same text whatever the piece. */
static void case_report_busybox(int fd)
{
	char *whole, *p;
	size_t wl, pl, k;

	// A missing busybox is a skip and not a failure, as it says nothing about the driver.
	if (!cfg.have_busybox) {
		tc_skip("no busybox in this image: cat/dd comparison not run");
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

		// Without the reference text there is nothing to compare with, so no program is started.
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
}

/* The pin column is whatever gpio_drv answers, asked anew at every read. */
static void case_pins(int fd)
{
	const int line = board_gpio[2];
	char cmd[32], row2[64];
	struct report r;

	snprintf(cmd, sizeof(cmd), "pin %d -5\n", line);
	// The leading newline ties the match to the start of a row, so the same text inside another
	// row cannot match.
	snprintf(row2, sizeof(row2), "\n2        \t%-10d\t-5  \t0     \n", line);
	if (!expect(gpio_cmd(cmd) == 0 && gpio_cmd("pin 0 12345\n") == 0,
		    "gpio_drv refused the pin command"))
		return;
	if (expect(report_get(&r) == 0, "report: %s", r.error)) {
		// Read a second time as raw text, because the parsed row holds the values but not their
		// padding.
		char *t = report_read(4096, NULL, NULL);

		expect(r.row[2].pin == -5, "row 2 pin %d, want -5", r.row[2].pin);
		expect(r.row[13].pin == 12345 && r.row[18].pin == 12345,
		       "rows 13/18 pins %d/%d, want 12345", r.row[13].pin, r.row[18].pin);
		/* Widths are minimums: a long pin is not cut. */
		expect(t && strstr(t, row2) &&
		       strstr(t, "\n13       \t0         \t12345\t0     \n"),
		       "rows 2 and 13 not formatted as '-5  ' and '12345'");
		free(t);
	}
	// Stands outside the check above so that the usual pins come back even if the report could not
	// be read.
	snprintf(cmd, sizeof(cmd), "pin %d %d\n", line, pin_of_line(line));
	gpio_cmd(cmd);
	gpio_cmd("pin 0 100\n");
}

/* A failing GPIO line changes nothing the user is told. */
static void case_gpio_failure(int fd)
{
	struct ioc_result q;
	uint32_t stv = 0, col = 0;
	char cmd[32];

	const int line = board_gpio[2];
	struct gpio_state s;
	struct gpio_call c[8];
	int n, i, failed = 0;

	snprintf(cmd, sizeof(cmd), "fail %d\n", line);
	if (!expect(gpio_cmd(cmd) == 0, "gpio_drv refused '%s'", cmd))
		return;
	gpio_clear();
	q = led_set(fd, 2, LED_COLOR_RED);
	expect(q.rc == 0, "set 2 red on a failing line: %s", ioc_str(q));
	/* The drive was made, and the driver failed it. */
	if (expect(gpio_read(&s) == 0, "read gpio_drv's trace")) {
		n = gpio_calls_for(&s, line, c, 8);
		for (i = 0; i < n; i++)
			failed += !c[i].ok;
		// Requiring n > 0 keeps the test from passing when no drive was attempted at all, since 0
		// of 0 would otherwise count as every drive failed.
		expect(n > 0 && failed == n, "line %d: %d drives, %d of them failed, "
		       "want every drive failed: %s", line, n, failed, calls_str(c, n));
		gpio_free(&s);
	}
	q = led_status(fd, 2, &stv, &col);
	expect(q.rc == 0 && stv == LED_STATUS_LIT && col == LED_COLOR_RED,
	       "status 2: %s %u 0x%x, want 0 0 0x4 (the colour is recorded)",
	       ioc_str(q), stv, col);
	// Ended before the last set, so that the drive to dark is not failed too.
	gpio_cmd("fail off\n");
	led_set(fd, 2, LED_COLOR_DOWN);
}

/* Every LED blinking with every value at its widest: all rows whole. */
static void case_report_widest(int fd)
{
	static const char names[] = "[ down green red orange yellow blue all ]";
	struct report r;
	int i, ok = 1;

	for (i = 1; i <= 12; i++) {
		struct ioc_result q = led_pattern(fd, (uint32_t)i, ~0ull, 0xFF, LED_COLOR_ALL,
						  LED_COLOR_ALL, 0x80000000u,
						  LED_TIMES_ENDLESS, 0);

		// The loop goes on after a refusal so that each slot gets its own message; any refusal
		// then skips the report check, but not the cleanup.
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
}

// The order matters: "set" runs while slot 3 still blinks, "set-ends-blink" stops it, and only
// then can "blink-refused" ask that no lamp is driven at all.
static const struct vm_case cases[] = {
	{ "set", case_set, 0 },
	{ "set-ends-blink", case_set_ends_blink, 0 },
	{ "blink-refused", case_blink_refused, 0 },
	{ "blink", case_blink_runs, 0 },
	{ "pattern-blink", case_pattern_runs, 0 },
	{ "blink-rows", case_blink_rows, 0 },
	{ "report-pieces", case_report_pieces, 0 },
	{ "report-busybox", case_report_busybox, 0 },
	{ "report-pins", case_pins, 0 },
	{ "gpio-failure-ignored", case_gpio_failure, 0 },
	{ "report-widest", case_report_widest, 0 },
};

const struct vm_group group_commands = VM_GROUP("commands", cases);
