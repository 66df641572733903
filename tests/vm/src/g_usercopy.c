// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "usercopy": user copies that fail although the address is good,
 * made to fail one at a time with the kernel's fail_usercopy fault injection.
 *
 * Only this process is armed (task-filter and /proc/self/make-it-fail), and
 * only for one call: `times` is 1 and `space` lets the copies before the one
 * meant pass (the kernel charges one unit per copy and fails the copy that
 * finds space no longer above one, so space N lets N - 1 copies through).
 * Between arming and disarming the process makes no other system call that
 * copies from or to user memory; in particular it prints nothing.
 *
 * A command whose record copy fails returns -1 EFAULT (a status query 1000)
 * and drives no lamp and changes no report; a status record that is read but
 * cannot be written back gives 1000; a report read whose copy-out fails gives
 * EFAULT with the file position where it was, and the report is whole after.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include "vmtest.h"

#define FI_DIR "/sys/kernel/debug/fail_usercopy"

/* The attribute files, kept open for writing: opening a path copies it from
 * user memory, which must not happen while a failure is armed. */
enum { FI_TIMES, FI_SPACE, FI_PROB, FI_INTERVAL, FI_VERBOSE, FI_FILTER, FI_SELF, FI_N };
static const char *const fi_path[FI_N] = {
	FI_DIR "/times", FI_DIR "/space", FI_DIR "/probability", FI_DIR "/interval",
	FI_DIR "/verbose", FI_DIR "/task-filter", "/proc/self/make-it-fail",
};
static int fi_fd[FI_N] = { -1, -1, -1, -1, -1, -1, -1 };
static char fi_saved[FI_N][24];

/* The files do not seek and ignore the position on write. */
static int fi_write(int k, const char *val)
{
	ssize_t n = write(fi_fd[k], val, strlen(val));

	return n == (ssize_t)strlen(val) ? 0 : -1;
}

/* Reads on a fresh file (a second read would give end of file); disarmed only. */
static long fi_read(int k, char *buf, size_t size)
{
	int fd = open(fi_path[k], O_RDONLY | O_CLOEXEC);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);

	if (fd >= 0)
		close(fd);
	if (n < 0)
		return -1;
	buf[n] = 0;
	buf[strcspn(buf, "\n")] = 0;
	return strtol(buf, NULL, 0);
}

/* Makes the next copy after `pass` passing ones fail, in this process only. */
static int fi_arm(int pass)
{
	char v[16];

	snprintf(v, sizeof(v), "%d", pass + 1);
	/* times is 0 here, so these writes' own copies cannot fail. */
	return fi_write(FI_SPACE, pass ? v : "0") || fi_write(FI_TIMES, "1") ? -1 : 0;
}

struct shot {
	int pending;	/* the failure was still armed after the call under test */
	long space;	/* space left: pass + 1 minus the copies that passed */
	int error;	/* could not disarm or read back */
};

/*
 * Disarms.  If the call under test used up the failure, times is 0 and the
 * write succeeds; if not, the write's own copy takes it and fails with EFAULT.
 */
static struct shot fi_disarm(void)
{
	struct shot s = { 0, 0, 0 };
	char buf[24];

	if (fi_write(FI_TIMES, "0") < 0) {
		s.pending = errno == EFAULT;
		s.error = !s.pending || fi_write(FI_TIMES, "0") < 0;
	}
	s.space = fi_read(FI_SPACE, buf, sizeof(buf));
	if (fi_write(FI_SPACE, "0") < 0 || fi_read(FI_TIMES, buf, sizeof(buf)) != 0)
		s.error = 1;
	return s;
}

/* Fails the case unless exactly `pass` copies passed and then one failed. */
static void expect_shot(const char *what, struct shot s, int pass)
{
	expect(!s.error, "%s: fail_usercopy could not be disarmed", what);
	expect(!s.pending, "%s: no user copy was made (the injected failure was left over)",
	       what);
	/* Space 0 is never charged; space pass + 1 must have come down to 1. */
	if (!s.pending && pass)
		expect(s.space == 1, "%s: %ld copies passed before the failing one, want %d",
		       what, pass + 1 - s.space, pass);
}

static int fi_setup(void)
{
	static const char *const want[FI_N] = { "0", "0", "100", "1", "0", "Y", "1" };
	int k;

	if (access(FI_DIR, F_OK))
		mount("debugfs", "/sys/kernel/debug", "debugfs", 0, NULL);
	if (access(FI_DIR, F_OK))
		return 1;
	for (k = 0; k < FI_N; k++) {
		fi_fd[k] = open(fi_path[k], O_RDWR | O_CLOEXEC);
		if (fi_fd[k] < 0 || fi_read(k, fi_saved[k], sizeof(fi_saved[k])) < 0)
			return -1;
	}
	/* times first: nothing can fire while the rest is set. */
	for (k = 0; k < FI_N; k++)
		if (fi_write(k, want[k]) < 0)
			return -1;
	return 0;
}

/* Off again: no task marked, nothing left to fail, probability 0. */
static int fi_teardown(void)
{
	int k, bad = 0;

	for (k = 0; k < FI_N; k++) {
		if (fi_fd[k] < 0)
			continue;
		if (k == FI_TIMES || k == FI_SPACE || k == FI_PROB || k == FI_SELF)
			bad |= fi_write(k, "0");
		else if (fi_saved[k][0])
			bad |= fi_write(k, fi_saved[k]);
	}
	for (k = 0; k < FI_N; k++)
		if (fi_fd[k] >= 0) {
			close(fi_fd[k]);
			fi_fd[k] = -1;
		}
	return bad;
}

/* What a command could change: the lamps, usb_led_blink and the report. */
struct snap {
	int ok;
	uint32_t usb_led_blink;
	int level[64];
	char *report;
};

static void snap_take(struct snap *s)
{
	struct gpio_state g;

	memset(s, 0, sizeof(*s));
	s->report = report_read(4096, NULL, NULL);
	if (gpio_read(&g) == 0) {
		s->ok = s->report != NULL;
		s->usb_led_blink = g.usb_led_blink;
		memcpy(s->level, g.level, sizeof(s->level));
		gpio_free(&g);
	}
}

/* Board slot 3 blinks from load on; nothing else may move. */
static void expect_unchanged(const char *what, struct snap *before)
{
	struct snap after;
	int moved = gpio_ncalls_except(board_gpio[3]), line;

	snap_take(&after);
	expect(moved == 0, "%s: %d lamps driven", what, moved);
	if (expect(before->ok && after.ok, "%s: cannot read the report or %s", what, CTL_GPIO)) {
		expect(!strcmp(before->report, after.report), "%s: the report changed", what);
		expect(before->usb_led_blink == after.usb_led_blink,
		       "%s: usb_led_blink %u -> %u", what, before->usb_led_blink,
		       after.usb_led_blink);
		for (line = 0; line < 64; line++)
			if (line != board_gpio[3])
				expect(before->level[line] == after.level[line],
				       "%s: line %d level %d -> %d", what, line,
				       before->level[line], after.level[line]);
	}
	free(before->report);
	free(after.report);
}

static void case_records(int fd)
{
	/* Valid requests that would each drive a lamp or change the report. */
	static const struct led_set_req set_q = { 2, LED_COLOR_GREEN };
	static const struct led_blink_req blink_q = {
		.index = 4, .color_low = LED_COLOR_DOWN, .color_high = LED_COLOR_GREEN,
		.speed = 5, .end_color = LED_COLOR_GREEN,
	};
	static const struct led_blink_adv_req adv_q = {
		.pattern = 0x2, .index = 5, .pattern_len = 2, .color_low = LED_COLOR_DOWN,
		.color_high = LED_COLOR_GREEN, .speed = 5, .times = LED_TIMES_ENDLESS,
	};
	static const uint8_t force_q = LED_FORCE_DARK;
	static const struct {
		const char *name;
		unsigned long cmd;
		const void *rec;
		size_t size;
	} cmds[] = {
		{ "set", LED_IOC_SET, &set_q, sizeof(set_q) },
		{ "blink", LED_IOC_BLINK, &blink_q, sizeof(blink_q) },
		{ "pattern", LED_IOC_BLINK_ADV, &adv_q, sizeof(adv_q) },
		{ "force", LED_IOC_FORCE_ALL, &force_q, sizeof(force_q) },
	};
	size_t k;

	for (k = 0; k < sizeof(cmds) / sizeof(cmds[0]); k++) {
		uint64_t rec[8];
		struct snap before;
		struct ioc_result q;
		struct shot s;

		memcpy(rec, cmds[k].rec, cmds[k].size);
		snap_take(&before);
		gpio_clear();
		if (!expect(fi_arm(0) == 0, "%s: cannot arm fail_usercopy", cmds[k].name)) {
			free(before.report);
			break;
		}
		q = led_ioc(fd, cmds[k].cmd, rec);
		s = fi_disarm();
		expect_shot(cmds[k].name, s, 0);
		expect(q.rc == -1 && q.err == EFAULT, "%s whose record copy fails: %s, want -1 EFAULT",
		       cmds[k].name, ioc_str(q));
		expect_unchanged(cmds[k].name, &before);
		/* The same record, copied, is acted on: the case above meant something. */
		q = led_ioc(fd, cmds[k].cmd, rec);
		expect(q.rc == 0, "%s with the copy working: %s", cmds[k].name, ioc_str(q));
		q = led_force(fd, LED_FORCE_RESUME);
		expect(q.rc == 0, "resume after %s: %s", cmds[k].name, ioc_str(q));
	}
	/* Put slots 2, 4 and 5 back to dark for the cases after. */
	for (k = 2; k <= 5; k++)
		if (k != 3)
			led_set(fd, (uint32_t)k, LED_COLOR_DOWN);
}

static void case_status(int fd)
{
	static const struct {
		const char *name;
		int pass;	/* copies that succeed before the failing one */
	} shots[] = {
		{ "status whose record copy fails", 0 },
		{ "status whose write-back fails", 1 },
	};
	uint32_t st0 = 9, col0 = 9, st = 9, col = 9;
	struct ioc_result r0 = led_status(fd, 1, &st0, &col0), r;
	size_t k;

	expect(r0.rc == 0 && st0 <= LED_STATUS_BLINKING, "status 1: %s %u", ioc_str(r0), st0);
	for (k = 0; k < sizeof(shots) / sizeof(shots[0]); k++) {
		struct led_status_req q = { 1, 0x11111111, 0x22222222 }, mine = q;
		struct snap before;
		struct shot s;

		snap_take(&before);
		gpio_clear();
		if (!expect(fi_arm(shots[k].pass) == 0, "%s: cannot arm fail_usercopy",
			    shots[k].name)) {
			free(before.report);
			break;
		}
		r = led_ioc(fd, LED_IOC_GET_STATUS, &q);
		s = fi_disarm();
		expect_shot(shots[k].name, s, shots[k].pass);
		expect(r.rc == LED_ERR_COPY_OUT, "%s: %s, want rc=1000", shots[k].name, ioc_str(r));
		/* The module's one write-back failed: nothing reached the record. */
		expect(!memcmp(&q, &mine, sizeof(q)),
		       "%s: record now index %u status 0x%x colour 0x%x", shots[k].name, q.index,
		       q.status, q.color);
		expect_unchanged(shots[k].name, &before);
	}
	/* The lookups in between changed nothing either. */
	r = led_status(fd, 1, &st, &col);
	expect(r.rc == 0 && st == st0 && col == col0,
	       "status 1 with the copies working: %s %u 0x%x, was %u 0x%x", ioc_str(r), st, col,
	       st0, col0);
}

static void case_report(int fd)
{
	static const size_t offsets[] = { 0, 100 };
	size_t whole_len = 0, k;
	char *whole = report_read(4096, &whole_len, NULL);

	if (!expect(whole && whole_len > 200, "report: %s, %zu bytes",
		    whole ? "read" : strerror(errno), whole_len)) {
		free(whole);
		return;
	}
	for (k = 0; k < sizeof(offsets) / sizeof(offsets[0]); k++) {
		size_t off = offsets[k], got = off;
		int rfd = open(LED_CTL_PATH, O_RDONLY | O_CLOEXEC), e;
		char *buf = malloc(whole_len + 4096);
		struct shot s;
		ssize_t n = 0;
		off_t pos;

		if (!expect(rfd >= 0 && buf, "open: %s", strerror(errno))) {
			free(buf);
			if (rfd >= 0)
				close(rfd);
			continue;
		}
		if (off)
			expect((size_t)read(rfd, buf, off) == off, "read of the first %zu bytes", off);
		if (!expect(fi_arm(0) == 0, "cannot arm fail_usercopy")) {
			free(buf);
			close(rfd);
			break;
		}
		errno = 0;
		n = read(rfd, buf + off, 4096);
		e = errno;
		s = fi_disarm();
		expect_shot("report read", s, 0);
		expect(n == -1 && e == EFAULT, "read at %zu whose copy-out fails: %zd errno %d, want EFAULT",
		       off, n, e);
		pos = lseek(rfd, 0, SEEK_CUR);
		expect(pos == (off_t)off, "position after the failed read at %zu: %lld", off,
		       (long long)pos);
		/* The rest, read on from there, completes the report. */
		while (got < whole_len + 4096 && (n = read(rfd, buf + got, whole_len + 4096 - got)) > 0)
			got += (size_t)n;
		expect(got == whole_len && !memcmp(buf, whole, whole_len),
		       "after the failed read at %zu: %zu bytes, not the %zu-byte report", off,
		       got, whole_len);
		free(buf);
		close(rfd);
	}
	free(whole);
}

static void case_setup(int fd)
{
	int rc = fi_setup();

	if (rc == 1) {
		tc_skip("no %s: the kernel has no usercopy fault injection", FI_DIR);
		group_stop();
	} else if (!expect(rc == 0, "cannot set up fail_usercopy: %s", strerror(errno))) {
		fi_teardown();
		group_stop();
	}
}

static void case_switched_off(int fd)
{
	expect(fi_teardown() == 0, "cannot switch fail_usercopy off");
}

static const struct vm_case cases[] = {
	{ "setup", case_setup, CASE_FRESH },
	{ "record-copy-fails", case_records, 0 },
	{ "status-copy-fails", case_status, 0 },
	{ "report-copy-fails", case_report, 0 },
	{ "switched-off", case_switched_off, 0 },
};

const struct vm_group group_usercopy = VM_GROUP("usercopy", cases);
