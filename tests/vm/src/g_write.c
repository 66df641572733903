// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "write": writes to the control file: every count accepted, nothing
 * read from the buffer, nothing changed, one log line (rate limited).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

static const char write_msg[] = "qv_led_write, not ready";

static void case_full_count(int fd)
{
	static const size_t sizes[] = { 1, 5, 0, 4096, 65536 };
	char *big = calloc(1, 65536);
	size_t mark = kmsg_mark(), k, nlines;
	ssize_t n;

	if (!expect(big != NULL, "calloc"))
		return;
	for (k = 0; k < sizeof(sizes) / sizeof(sizes[0]); k++) {
		n = write(fd, big, sizes[k]);
		expect(n == (ssize_t)sizes[k], "write of %zu bytes returned %zd (errno %d)",
		       sizes[k], n, n < 0 ? errno : 0);
	}
	free(big);
	/* Nothing is read from the buffer, so an unmapped one is fine too. */
	{
		void *volatile nothing = NULL;	/* keep the compiler from objecting */

		n = write(fd, nothing, 16);
	}
	expect(n == 16, "write of 16 bytes from NULL returned %zd (errno %d)", n,
	       n < 0 ? errno : 0);
	nlines = kmsg_count(mark, write_msg);
	expect(nlines >= 1 && nlines <= 6, "%zu log lines for 6 writes, want 1..6", nlines);
	for (k = mark; nlines && k < kmsg_total(); k++)
		if (strstr(kmsg_line(k), write_msg)) {
			tc_note("logged as '%s'", kmsg_line(k));
			break;
		}
}

static void case_changes_nothing(int fd)
{
	char *before = report_read(4096, NULL, NULL), *after, buf[8192];
	ssize_t n;

	gpio_clear();
	n = write(fd, buf, 100);
	expect(n == 100, "write of 100 bytes returned %zd", n);
	expect(gpio_ncalls_except(board_gpio[3]) == 0, "writes drove lamps");
	after = report_read(4096, NULL, NULL);
	expect(before && after && !strcmp(before, after), "writes changed the report");
	free(after);
	/* The position did not move: the same file still reads from the start. */
	n = read(fd, buf, sizeof(buf) - 1);
	if (expect(n > 0, "read after writes returned %zd", n)) {
		buf[n] = 0;
		expect(before && !strcmp(buf, before),
		       "read on the written file gave %zd bytes, not the report", n);
	}
	free(before);
}

static void case_burst(int fd)
{
	size_t mark = kmsg_mark(), k, nlines;
	ssize_t n;

	for (k = 0; k < 200; k++) {
		n = write(fd, "x", 1);
		if (!expect(n == 1, "write %zu of a burst returned %zd", k, n))
			break;
	}
	nlines = kmsg_count(mark, write_msg);
	expect(nlines >= 1 && nlines <= 200, "%zu log lines for 200 writes", nlines);
	tc_note("%zu of 200 writes logged", nlines);
}

static const struct vm_case cases[] = {
	{ "full-count", case_full_count, 0 },
	{ "changes-nothing", case_changes_nothing, 0 },
	{ "burst", case_burst, 0 },
};

const struct vm_group group_write = VM_GROUP("write", cases);
