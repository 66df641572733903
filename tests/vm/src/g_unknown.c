// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "unknown": command numbers the module does not know: refused with EPERM,
 * logged (rate limited) with the number as a signed decimal.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

static const char unknown_msg[] = "Qv_gpio_ioctl, Unknown cmd:";

static const struct {
	uint32_t cmd;
	int null_arg;
} cmds[] = {
	{ 0x80104C01u, 0 },	/* set with another size: negative */
	{ 0x40084C01u, 0 },	/* set with the read direction: positive */
	{ 0x80084C06u, 1 },	/* number 6, no record at all */
	{ 0x80085C01u, 0 },	/* another type byte */
	{ 0x00000000u, 0 },
	{ 0xFFFFFFFFu, 1 },
	{ 0xC00C4C04u, 0 },	/* status with both directions */
	{ 0x7FFFFFFFu, 0 },
};
#define NCMDS (sizeof(cmds) / sizeof(cmds[0]))

/* What "refused" sent, for the cases that read the log after it. */
static size_t mark;
static char want[NCMDS][64];
static unsigned char rec[64];

static void case_refused(int fd)
{
	size_t k;

	gpio_clear();
	mark = kmsg_mark();
	memset(rec, 0, sizeof(rec));
	rec[0] = 2;	/* a record that would be valid for several commands */
	for (k = 0; k < NCMDS; k++) {
		struct ioc_result q = led_ioc(fd, cmds[k].cmd, cmds[k].null_arg ? NULL : rec);

		expect(q.rc == -1 && q.err == EPERM, "command 0x%08x: %s, want -1 EPERM",
		       cmds[k].cmd, ioc_str(q));
		snprintf(want[k], sizeof(want[k]), "%s%d", unknown_msg, (int32_t)cmds[k].cmd);
	}
	expect(gpio_ncalls_except(board_gpio[3]) == 0, "unknown commands drove lamps");
}

/*
 * The message is rate limited: the first of a burst is always logged, later
 * ones may be dropped.  Those logged come in order, each with its number as
 * a signed decimal.
 */
static void case_logged(int fd)
{
	size_t k = 0, i;
	int nlogged = 0;

	for (i = mark; i < kmsg_total(); i++) {
		const char *line = kmsg_line(i), *p = line ? strstr(line, unknown_msg) : NULL;

		if (!p)
			continue;
		nlogged++;
		while (k < NCMDS && strcmp(p, want[k]))
			k++;
		if (!expect(k < NCMDS, "logged '%s', not one of the numbers sent in order", p))
			break;
		k++;
	}
	expect(kmsg_count(mark, want[0]) == 1, "first of the burst not logged as '%s'",
	       want[0]);
	tc_note("%d of %zu unknown commands logged", nlogged, NCMDS);
}

/*
 * A positive number, as the first of a burst of its own.  The rate limit's
 * interval counts ticks, which may run slower than ktime under emulation:
 * the number is sent again every half second until it is logged.
 */
static void case_logged_positive(int fd)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;

	while (!kmsg_count(mark, want[1]) && now_ns() < end) {
		sleep_ms(500);
		mark = kmsg_mark();
		led_ioc(fd, cmds[1].cmd, rec);
	}
	expect(kmsg_count(mark, want[1]) == 1, "'%s' not logged", want[1]);
}

static const struct vm_case cases[] = {
	{ "refused", case_refused, 0 },
	{ "logged", case_logged, 0 },
	{ "logged-positive", case_logged_positive, 0 },
};

const struct vm_group group_unknown = VM_GROUP("unknown", cases);
