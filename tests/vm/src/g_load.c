// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "load": the state the module loads with, seen through the control
 * file, the status query, the report and the lamps.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vmtest.h"

/* The blink columns of slot 3's row right after load. */
static const char row3_blink[] =
	"\t0x2    \t2          \t[ down ] \t[ red ]   \t\t1  HZ\t0xffff";

/*
 * Checks the text of a slot's row right after load: its index, line, the
 * stand-in's default pin for the line and the status, each in its column's
 * width, and the blink columns when `blink` is given.
 */
static int row_is(const char *text, int slot, int status, const char *blink)
{
	const char *p = text, *eol;
	char want[160];
	int i;

	snprintf(want, sizeof(want), "%-9d\t%-10d\t%-4d\t%-6d%s\n", slot, board_gpio[slot],
		 pin_of_line(board_gpio[slot]), status, blink ? blink : "");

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

static void case_control_file(int fd)
{
	struct stat st;

	if (expect(stat(LED_CTL_PATH, &st) == 0, "stat %s: %s", LED_CTL_PATH,
		   strerror(errno))) {
		expect(S_ISREG(st.st_mode), "not a regular file (mode %o)", st.st_mode);
		expect_eq(st.st_mode & 07777, 0666, "permission bits");
	}
}

static void case_report(int fd)
{
	struct report r;
	size_t len;
	char *text = report_read(4096, &len, NULL);
	int i;

	if (!expect(text != NULL, "read: %s", strerror(errno)))
		return;
	row_is(text, 1, 0, NULL);
	row_is(text, 2, 0, NULL);
	row_is(text, 3, 1, row3_blink);
	row_is(text, 13, 0, NULL);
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

static void case_status(int fd)
{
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

		expect(q.rc == cases[k].rc && stv == cases[k].status && col == cases[k].color,
		       "status %u: %s status %u color 0x%x, want rc=%ld status %u color 0x%x",
		       cases[k].index, ioc_str(q), stv, col, cases[k].rc, cases[k].status,
		       cases[k].color);
	}
}

/* The suite loaded led_drv just before this group with a cleared trace. */
static void case_lamps(int fd)
{
	const int lit = board_gpio[1], blink = board_gpio[3];
	struct gpio_state s;
	struct gpio_call c[16];
	int i, n, only_known = 1;

	/* Slot 3 alternates dark and red every half second, dark first. */
	wait_calls(blink, 2);
	if (!expect(gpio_read(&s) == 0, "cannot read %s", CTL_GPIO))
		return;
	for (i = 0; i < s.ncalls; i++)
		if (s.calls[i].line != lit && s.calls[i].line != blink)
			only_known = 0;
	expect(only_known, "load drove other lines than %d and %d: %s", lit, blink,
	       calls_str(s.calls, s.ncalls));
	expect(s.ncalls > 0 && s.calls[0].line == lit && s.calls[0].level == 1,
	       "first drive is %s, want %d:1 (slot 1 lit green)",
	       calls_str(s.calls, s.ncalls > 3 ? 3 : s.ncalls), lit);
	expect_eq(s.level[lit], 1, "slot 1's line level");
	n = gpio_calls_for(&s, blink, c, 16);
	if (expect(n >= 2, "slot 3 drove line %d %d times in %d s, want 2", blink, n,
		   PROGRESS_MS / 1000)) {
		/* In ticks from the load's drive of slot 1: half a second, late
		 * by the timer wheel's rounding of the first pass and of the
		 * step, and slack_ticks() at worst. */
		uint32_t d = c[0].jiffies - s.calls[0].jiffies;
		uint32_t most = step_ticks(1) + 2 * wheel_late((uint32_t)cfg.hz / 4) +
				slack_ticks();

		expect(c[0].level == 0 && c[1].level == 1, "slot 3 showed %s, want dark, red",
		       calls_str(c, n));
		expect(d + 1 >= step_ticks(1) && d <= most,
		       "slot 3's first step %u ticks after load, want %u (at most %u)", d,
		       step_ticks(1), most);
	}
	gpio_free(&s);
}

static const struct vm_case cases[] = {
	{ "control-file", case_control_file, 0 },
	{ "report-at-load", case_report, 0 },
	{ "status-at-load", case_status, 0 },
	{ "lamps-at-load", case_lamps, 0 },
};

const struct vm_group group_load = VM_GROUP("load", cases);
