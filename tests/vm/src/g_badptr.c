// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "badptr": records and buffers the module cannot read or write.
 * A command whose record cannot be read in full fails with EFAULT and
 * changes nothing; a status record that cannot be read or written back
 * gives 1000; a report read into an unwritable buffer fails with EFAULT.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "vmtest.h"

struct pages {
	size_t size;
	unsigned char *edge;	/* first byte of an unmapped page after a mapped one */
	unsigned char *gone;	/* a page that was mapped and is not any more */
	unsigned char *ro;	/* a read-only page */
	void *kernel;		/* an address outside user space */
};

static int pages_make(struct pages *pg)
{
	unsigned char *two;

	pg->size = (size_t)sysconf(_SC_PAGESIZE);
	two = mmap(NULL, 2 * pg->size, PROT_READ | PROT_WRITE,
		   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (two == MAP_FAILED)
		return -1;
	munmap(two + pg->size, pg->size);
	pg->edge = two + pg->size;
	pg->gone = mmap(NULL, pg->size, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	pg->ro = mmap(NULL, pg->size, PROT_READ | PROT_WRITE,
		      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (pg->gone == MAP_FAILED || pg->ro == MAP_FAILED)
		return -1;
	munmap(pg->gone, pg->size);
	/* The top page of the address space belongs to the kernel everywhere. */
	pg->kernel = (void *)(~(uintptr_t)0 - pg->size + 1);
	return 0;
}

/* The records of the four write-direction commands with a valid request. */
static size_t valid_record(unsigned long cmd, unsigned char *buf)
{
	switch (cmd) {
	case LED_IOC_SET: {
		struct led_set_req q = { 2, LED_COLOR_GREEN };

		memcpy(buf, &q, sizeof(q));
		return sizeof(q);
	}
	case LED_IOC_BLINK: {
		struct led_blink_req q = { 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 0,
					   LED_COLOR_GREEN };

		memcpy(buf, &q, sizeof(q));
		return sizeof(q);
	}
	case LED_IOC_BLINK_ADV: {
		struct led_blink_adv_req q;

		memset(&q, 0, sizeof(q));
		q.pattern = 0x2;
		q.index = 5;
		q.pattern_len = 2;
		q.color_low = LED_COLOR_DOWN;
		q.color_high = LED_COLOR_GREEN;
		q.speed = 5;
		q.times = LED_TIMES_ENDLESS;
		memcpy(buf, &q, sizeof(q));
		return sizeof(q);
	}
	default:
		buf[0] = LED_FORCE_DARK;
		return 1;
	}
}

static struct pages pages;

static void case_unreadable(int fd)
{
	struct pages *pg = &pages;
	static const struct {
		const char *name;
		unsigned long cmd;
	} cmds[] = {
		{ "set", LED_IOC_SET },
		{ "blink", LED_IOC_BLINK },
		{ "pattern", LED_IOC_BLINK_ADV },
		{ "force", LED_IOC_FORCE_ALL },
	};
	size_t k;

	for (k = 0; k < sizeof(cmds) / sizeof(cmds[0]); k++) {
		unsigned char rec[64];
		size_t len = valid_record(cmds[k].cmd, rec);
		struct {
			const char *where;
			void *addr;
		} at[4] = {
			{ "NULL", NULL },
			{ "an unmapped page", pg->gone },
			{ "kernel space", pg->kernel },
			/* All but the last 4 bytes readable: the request's head is
			 * valid, so a module that acted on a partial copy shows. */
			{ "a page end", pg->edge - (len > 4 ? len - 4 : 0) },
		};
		int a;

		if (len > 4)
			memcpy(pg->edge - (len - 4), rec, len - 4);
		for (a = 0; a < 4; a++) {
			char *before, *after;
			struct ioc_result q;

			if (a == 3 && len <= 4)
				continue;	/* a 1-byte record cannot straddle */
			before = report_read(4096, NULL, NULL);
			gpio_clear();
			q = led_ioc(fd, cmds[k].cmd, at[a].addr);
			expect(q.rc == -1 && q.err == EFAULT, "%s record at %s: %s, want -1 EFAULT",
			       cmds[k].name, at[a].where, ioc_str(q));
			/* Board slot 3 blinks; nothing else may move. */
			{
				int moved = gpio_ncalls_except(board_gpio[3]);

				expect(moved == 0, "%s record at %s: %d lamps driven",
				       cmds[k].name, at[a].where, moved);
			}
			after = report_read(4096, NULL, NULL);
			expect(before && after && !strcmp(before, after),
			       "%s record at %s: the report changed", cmds[k].name, at[a].where);
			free(before);
			free(after);
		}
	}
	/* A force whose byte could not be read left software control on. */
	{
		struct ioc_result q;
		static const int lit[] = { 1 };

		gpio_clear();
		q = led_set(fd, 2, LED_COLOR_GREEN);
		expect(q.rc == 0, "set 2 after the bad records: %s", ioc_str(q));
		expect_levels("set 2 after the bad force records", board_gpio[2], lit, 1);
		led_set(fd, 2, LED_COLOR_DOWN);
	}
}

static void case_readonly_record(int fd)
{
	struct pages *pg = &pages;
	struct led_set_req q = { 2, LED_COLOR_GREEN };
	struct ioc_result r;
	static const int lit[] = { 1 };

	memcpy(pg->ro, &q, sizeof(q));
	mprotect(pg->ro, pg->size, PROT_READ);
	gpio_clear();
	r = led_ioc(fd, LED_IOC_SET, pg->ro);
	expect(r.rc == 0, "set with a read-only record: %s, want rc=0", ioc_str(r));
	expect_levels("set 2 from a read-only record", board_gpio[2], lit, 1);
	mprotect(pg->ro, pg->size, PROT_READ | PROT_WRITE);
	led_set(fd, 2, LED_COLOR_DOWN);
}

static void case_status_unreadable(int fd)
{
	struct pages *pg = &pages;
	struct led_status_req q;
	struct ioc_result r;
	unsigned char *rec;
	size_t k;

	{
		void *where[] = { NULL, pg->gone, pg->kernel };
		static const char *names[] = { "NULL", "an unmapped page", "kernel space" };

		for (k = 0; k < 3; k++) {
			r = led_ioc(fd, LED_IOC_GET_STATUS, where[k]);
			expect(r.rc == LED_ERR_COPY_OUT, "status record at %s: %s, want rc=1000",
			       names[k], ioc_str(r));
		}
	}
	/* The readable head of a record running off its page is left alone. */
	rec = pg->edge - 8;
	q.index = 1;
	q.status = 0xDEADBEEF;
	memcpy(rec, &q, 8);
	r = led_ioc(fd, LED_IOC_GET_STATUS, rec);
	expect(r.rc == LED_ERR_COPY_OUT, "status record at a page end: %s, want rc=1000",
	       ioc_str(r));
	memcpy(&q, rec, 8);
	expect(q.index == 1 && q.status == 0xDEADBEEF,
	       "status record at a page end: head rewritten to index %u status 0x%x",
	       q.index, q.status);
}

static void case_status_readonly(int fd)
{
	struct pages *pg = &pages;
	struct led_status_req q;
	struct ioc_result r;
	size_t k;

	{
		static const uint32_t idx[] = { 1, 3, 13, 25 };

		for (k = 0; k < sizeof(idx) / sizeof(idx[0]); k++) {
			q.index = idx[k];
			q.status = 0x11111111;
			q.color = 0x22222222;
			mprotect(pg->ro, pg->size, PROT_READ | PROT_WRITE);
			memcpy(pg->ro, &q, sizeof(q));
			mprotect(pg->ro, pg->size, PROT_READ);
			r = led_ioc(fd, LED_IOC_GET_STATUS, pg->ro);
			expect(r.rc == LED_ERR_COPY_OUT,
			       "status %u in a read-only record: %s, want rc=1000", idx[k],
			       ioc_str(r));
			expect(!memcmp(pg->ro, &q, sizeof(q)),
			       "status %u: a read-only record changed", idx[k]);
		}
		mprotect(pg->ro, pg->size, PROT_READ | PROT_WRITE);
	}
	/* The module still answers normally afterwards. */
	{
		uint32_t st = 9, col = 9;

		r = led_status(fd, 1, &st, &col);
		expect(r.rc == 0 && st == LED_STATUS_LIT && col == LED_COLOR_GREEN,
		       "status 1 afterwards: %s %u 0x%x", ioc_str(r), st, col);
	}
}

static void case_report_buffer(int fd)
{
	struct pages *pg = &pages;
	char *whole = report_read(4096, NULL, NULL);
	size_t k;

	{
		void *where[] = { NULL, pg->gone, pg->kernel, pg->ro };
		static const char *names[] = { "NULL", "an unmapped page", "kernel space",
					       "a read-only page" };

		mprotect(pg->ro, pg->size, PROT_READ);
		for (k = 0; k < 4; k++) {
			int rfd = open(LED_CTL_PATH, O_RDONLY);
			char buf[8192];
			ssize_t n;

			if (!expect(rfd >= 0, "open: %s", strerror(errno)))
				continue;
			errno = 0;
			n = read(rfd, where[k], 4096);
			expect(n == -1 && errno == EFAULT, "read into %s: %zd errno %d, want EFAULT",
			       names[k], n, errno);
			/* The position stayed 0: the next read gives the whole report. */
			n = read(rfd, buf, sizeof(buf) - 1);
			if (expect(n > 0, "read after the failed one: %zd", n)) {
				buf[n] = 0;
				expect(whole && !strcmp(buf, whole),
				       "read after a failed read into %s: %zd bytes, not the report",
				       names[k], n);
			}
			close(rfd);
		}
		mprotect(pg->ro, pg->size, PROT_READ | PROT_WRITE);
	}
	free(whole);
}

/* Pages the cases pass as records and buffers. */
static void case_setup(int fd)
{
	if (!expect(pages_make(&pages) == 0, "mmap: %s", strerror(errno)))
		group_stop();
}

static const struct vm_case cases[] = {
	{ "setup", case_setup, CASE_FRESH },
	{ "unreadable-record", case_unreadable, 0 },
	{ "readonly-record", case_readonly_record, 0 },
	{ "status-unreadable", case_status_unreadable, 0 },
	{ "status-readonly", case_status_readonly, 0 },
	{ "report-bad-buffer", case_report_buffer, 0 },
};

const struct vm_group group_badptr = VM_GROUP("badptr", cases);
