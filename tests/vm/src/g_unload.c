// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "unload": unloading while blinks run, repeated load/unload, and the
 * load order of the two modules.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vmtest.h"

static void case_unload_blinking(int unused)
{
	struct stat sb;
	struct gpio_state s;
	int fd, old, n, err;
	size_t mark;
	char buf[64];
	ssize_t r;
	struct ioc_result q;

	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)))
		return;
	gpio_cmd("usb_led_blink 7\n");
	fd = led_open();
	old = led_open();	/* kept open across the unload */
	err = errno;
	led_pattern(fd, 6, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, LED_TIMES_ENDLESS, 0);
	led_pattern(fd, 4, 0x6, 3, LED_COLOR_DOWN, LED_COLOR_GREEN, 100, LED_TIMES_ENDLESS, 0);
	close(fd);
	sleep_ms(300);
	mark = kmsg_mark();
	expect(mod_unload("led_drv") == 0, "delete_module led_drv: %s", strerror(errno));
	/* The name is gone at once for open(); a stat() may still find it while
	 * a file opened before is open (on 3.18 proc keeps the dentry until
	 * then), so that is checked after the old file is closed. */
	fd = led_open();
	expect(fd < 0 && errno == ENOENT, "open %s after unload: %s", LED_CTL_PATH,
	       fd < 0 ? strerror(errno) : "opened");
	if (fd >= 0)
		close(fd);
	expect(kmsg_count(mark, "qv_led cleanup...") == 1, "no 'qv_led cleanup...' line");
	if (expect(gpio_read(&s) == 0, "cannot read %s", CTL_GPIO)) {
		expect(s.usb_led_blink == 0, "usb_led_blink is %u after unload, want 0",
		       s.usb_led_blink);
		gpio_free(&s);
	}
	/* Nothing drives a lamp after unload. */
	gpio_clear();
	sleep_ms(600);
	n = gpio_ncalls_now();
	expect(n == 0, "%d lamp drives after unload", n);
	/* A file opened before the unload fails cleanly. */
	if (expect(old >= 0, "could not open a second file before the unload: %s",
		   strerror(err))) {
		q = led_set(old, 2, LED_COLOR_GREEN);
		expect(q.rc == -1, "command on a file opened before unload: %s", ioc_str(q));
		r = read(old, buf, sizeof(buf));
		expect(r < 0, "read on a file opened before unload returned %zd", r);
		close(old);
	}
	expect(stat(LED_CTL_PATH, &sb) < 0 && errno == ENOENT,
	       "%s still there after unload and the old file closed", LED_CTL_PATH);
	n = gpio_ncalls_now();
	expect(n == 0, "%d lamp drives from the stale file", n);
	expect(mod_load("led_drv") == 0, "load led_drv again: %s", strerror(errno));
}

static void case_cycles(int unused)
{
	int i, fails = 0;
	uint64_t t0 = now_ns();

	for (i = 0; i < cfg.cycles && fails < 3; i++) {
		size_t mark = kmsg_mark();
		struct report r;
		uint32_t st = 0, col = 0;
		int fd;
		struct ioc_result q;

		if (mod_loaded("led_drv") && mod_unload("led_drv") < 0) {
			fails += !expect(0, "cycle %d: unload: %s", i, strerror(errno));
			continue;
		}
		if (mod_load("led_drv") < 0) {
			fails += !expect(0, "cycle %d: load: %s", i, strerror(errno));
			continue;
		}
		fails += !expect(kmsg_count(mark, "qv_led init...") == 1,
				 "cycle %d: no 'qv_led init...' line", i);
		/* Every load starts from the board's table and software control. */
		fd = led_open();
		if (!expect(fd >= 0, "cycle %d: open: %s", i, strerror(errno))) {
			fails++;
			continue;
		}
		q = led_status(fd, 2, &st, &col);
		fails += !expect(q.rc == 0 && st == LED_STATUS_DARK && col == LED_COLOR_DOWN,
				 "cycle %d: status 2 %s %u 0x%x, want the load state", i,
				 ioc_str(q), st, col);
		if (report_get(&r) == 0)
			fails += !expect(r.row[3].status == 1 && !strcmp(r.row[3].times, "0xffff") &&
					 !r.row[2].status,
					 "cycle %d: report not at the load state", i);
		else
			fails += !expect(0, "cycle %d: report: %s", i, r.error);
		gpio_clear();
		q = led_set(fd, 2, LED_COLOR_GREEN);
		fails += !expect(q.rc == 0 && gpio_level_now(board_gpio[2]) == 1,
				 "cycle %d: set 2 green: %s, its line at %d", i, ioc_str(q),
				 gpio_level_now(board_gpio[2]));
		/* Leave it forced dark and blinking; the next load must not care. */
		led_pattern(fd, 5, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 100,
			    LED_TIMES_ENDLESS, 0);
		if (i & 1)
			led_force(fd, LED_FORCE_DARK);
		close(fd);
	}
	tc_note("%d load/unload cycles in %llu ms", i,
		(unsigned long long)((now_ns() - t0) / 1000000));
}

static void case_order(int unused)
{
	struct stat sb;
	int rc, e;

	expect(mod_unload("gpio_drv") < 0 && (errno == EBUSY || errno == EWOULDBLOCK),
	       "gpio_drv unloaded while led_drv uses it (errno %d)", errno);
	expect(mod_unload("led_drv") == 0, "unload led_drv: %s", strerror(errno));
	expect(mod_unload("gpio_drv") == 0, "unload gpio_drv: %s", strerror(errno));
	rc = mod_load("led_drv");
	e = errno;
	expect(rc < 0, "led_drv loaded without gpio_drv");
	if (rc < 0)
		tc_note("refused with errno %d (%s)", e, strerror(e));
	else
		mod_unload("led_drv");
	expect(stat(LED_CTL_PATH, &sb) < 0, "%s exists without the module", LED_CTL_PATH);
	expect(mod_load("gpio_drv") == 0, "load gpio_drv: %s", strerror(errno));
	expect(mod_load("led_drv") == 0, "load led_drv: %s", strerror(errno));
	expect(stat(LED_CTL_PATH, &sb) == 0, "%s missing after loading both", LED_CTL_PATH);
}

static const struct vm_case cases[] = {
	{ "while-blinking", case_unload_blinking, CASE_NOFILE },
	{ "cycles", case_cycles, CASE_NOFILE },
	{ "needs-gpio_drv", case_order, CASE_NOFILE },
};

const struct vm_group group_unload = VM_GROUP("unload", cases);
