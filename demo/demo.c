// SPDX-License-Identifier: GPL-2.0-only
/*
 * The demo: the module at work as a user on the board sees it.  It prints
 * the report, issues a few commands with their results, draws a pattern
 * blink as a timeline of lamp states from gpio_drv's trace, forces the
 * lamps and hands control back, and unloads the module.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vmtest.h"

static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...)
{
	char buf[1024];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	if (n > 0)
		con_write(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
}

static void show_report(void)
{
	char *t = report_read(4096, NULL, NULL);

	if (!t) {
		say("  (cannot read %s: %s)\n", LED_CTL_PATH, strerror(errno));
		return;
	}
	say("$ cat %s\n%s", LED_CTL_PATH, t);
	free(t);
}

/* One line: each board LED as '#' (lit, level 1), '.' (dark) or '?' (its
 * line not driven since gpio_drv was loaded). */
static void show_lamps(const char *when)
{
	struct gpio_state s;
	int i;

	if (gpio_read(&s) < 0) {
		say("  (cannot read %s)\n", CTL_GPIO);
		return;
	}
	say("  lamps %-22s", when);
	for (i = 1; i <= NSLOTS; i++) {
		int v = s.level[board_gpio[i]];

		if (!board_color[i])
			continue;
		say(" %d:%c", i, v == 1 ? '#' : v == 0 ? '.' : '?');
	}
	say("\n");
	gpio_free(&s);
}

static const char *rc_name(long rc)
{
	switch (rc) {
	case 0: return "ok";
	case 1000: return "status copy-out failed";
	case 1103: return "bad index";
	case 1104: return "unsupported";
	case 1105: return "bad force mode";
	case 1300: return "bad parameter";
	default: return "?";
	}
}

static void show_result(const char *cmd, struct ioc_result q)
{
	if (q.rc == -1)
		say("$ ledctl %-44s -> failed: %s\n", cmd, strerror(q.err));
	else
		say("$ ledctl %-44s -> result %ld (%s)\n", cmd, q.rc, rc_name(q.rc));
}

static void show_status(int fd, uint32_t idx)
{
	uint32_t st = 0, col = 0;
	struct ioc_result q = led_status(fd, idx, &st, &col);
	char cmd[32];

	snprintf(cmd, sizeof(cmd), "status %u", idx);
	if (q.rc == 0 && st == LED_STATUS_BLINKING)
		say("$ ledctl %-44s -> result 0: blinking\n", cmd);
	else if (q.rc == 0)
		say("$ ledctl %-44s -> result 0: %s, colour 0x%x\n", cmd,
		    st == LED_STATUS_DARK ? "dark" : "lit", col);
	else
		show_result(cmd, q);
}

/*
 * Draws the lamps of `slots` from the trace, one character per 10 ms from
 * t0 on: '#' lit, '_' dark, ' ' before the first drive seen.
 */
static void timeline(uint64_t t0, int ms, const int *slots, int nslots)
{
	struct gpio_state s;
	int cols = ms / 10, k, c, i;
	char *row = malloc((size_t)cols + 1);

	if (!row || gpio_read(&s) < 0) {
		free(row);
		return;
	}
	say("  ms     ");
	for (c = 0; c < cols; c += 10) {
		char label[16];

		snprintf(label, sizeof(label), "|%d", c * 10);
		say("%-10s", label);
	}
	say("\n");
	for (k = 0; k < nslots; k++) {
		int line = board_gpio[slots[k]], level = -1;

		i = 0;
		for (c = 0; c < cols; c++) {
			uint64_t t = t0 + (uint64_t)(c + 1) * 10000000ull;

			for (; i < s.ncalls && s.calls[i].ns < t; i++)
				if (s.calls[i].line == line)
					level = s.calls[i].level;
			row[c] = level == 1 ? '#' : level == 0 ? '_' : ' ';
		}
		row[cols] = 0;
		say("  led %-2d %s\n", slots[k], row);
	}
	gpio_free(&s);
	free(row);
}

void demo_main(void)
{
	struct stat sb;
	struct gpio_state s;
	struct ioc_result q;
	uint64_t t0;
	int fd;

	say("\n==== led_drv demo ====\n\n");
	say("-- 1. Right after load: LED 1 lit green, LED 3 blinking red --\n");
	show_report();
	say("  (lamps: # lit, . dark, ? never driven since gpio_drv was loaded)\n");
	show_lamps("at load");

	fd = led_open();
	if (fd < 0) {
		say("cannot open %s: %s\n", LED_CTL_PATH, strerror(errno));
		return;
	}
	say("\n-- 2. A few commands and their results --\n");
	show_status(fd, 1);
	show_status(fd, 2);
	show_status(fd, 3);
	show_result("set 2 green", led_set(fd, 2, LED_COLOR_GREEN));
	show_status(fd, 2);
	show_result("set 19 green        (no such LED)", led_set(fd, 19, LED_COLOR_GREEN));
	show_result("blink 14 down green 5 4 0 down (no lamp)",
		    led_blink(fd, 14, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 4, 0, LED_COLOR_DOWN));
	show_result("blink 4 down green 0 4 0 down (speed 0)",
		    led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 0, 4, 0, LED_COLOR_DOWN));
	show_result("force 7", led_force(fd, 7));
	show_lamps("now");

	say("\n-- 3. Pattern blinks, drawn from gpio_drv's trace (10 ms a column) --\n");
	gpio_clear();
	t0 = now_ns();
	q = led_pattern(fd, 6, 0x2D, 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 2, LED_COLOR_DOWN);
	show_result("pattern 6 0x2d 6 down green 5 2 down", q);
	q = led_blink(fd, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 10, 0, 1, LED_COLOR_GREEN);
	show_result("blink 4 down green 10 0 1 green", q);
	q = led_pattern(fd, 7, 0x1, 4, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, 8, LED_COLOR_DOWN);
	show_result("pattern 7 0x1 4 down green 25 8 down", q);
	sleep_ms(300);
	say("  the report while they run:\n");
	show_report();
	sleep_ms(1500);
	{
		static const int slots[] = { 3, 4, 6, 7 };

		say("  LED 6: pattern 101101 (bit 0 first), 100 ms steps, 2 cycles, then dark\n"
		    "  LED 4: simple blink for 1 s at speed 10, then green\n"
		    "  LED 7: one short flash every 4 steps of 20 ms, 8 cycles\n"
		    "  LED 3: the board's own blink, half a second a step\n");
		say("  (# lit, _ dark; one column is 10 ms from the first command on)\n");
		timeline(t0, 1800, slots, 4);
	}
	show_status(fd, 6);

	say("\n-- 4. Force all dark, all lit, and resume --\n");
	show_result("force dark", led_force(fd, LED_FORCE_DARK));
	show_lamps("after force dark");
	show_result("set 2 green         (ignored while forced)",
		    led_set(fd, 2, LED_COLOR_GREEN));
	show_lamps("after set 2 green");
	show_status(fd, 3);
	show_result("force lit", led_force(fd, LED_FORCE_LIT));
	show_lamps("after force lit");
	show_result("force resume", led_force(fd, LED_FORCE_RESUME));
	show_lamps("after resume");
	show_result("set 2 down", led_set(fd, 2, LED_COLOR_DOWN));
	sleep_ms(1100);
	show_lamps("1.1 s later");
	close(fd);

	say("\n-- 5. Unload --\n");
	say("$ rmmod led_drv  -> %s\n", mod_unload("led_drv") == 0 ? "ok" : strerror(errno));
	say("  %s %s\n", LED_CTL_PATH,
	    stat(LED_CTL_PATH, &sb) == 0 ? "is still there (wrong)" : "is gone");
	if (gpio_read(&s) == 0) {
		say("  gpio_drv's usb_led_blink is %u\n", s.usb_led_blink);
		gpio_free(&s);
	}
	show_lamps("after unload");
	gpio_clear();
	sleep_ms(1000);
	say("  gpio_drv saw %d drives in the second after unload\n", gpio_ncalls_now());
	say("\n==== end of demo; powering off ====\n");
}
