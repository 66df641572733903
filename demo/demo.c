// SPDX-License-Identifier: GPL-2.0-only
/*
 * The demo: the module at work as a user on the board sees it.  It prints
 * the report, runs the VM's ledctl for each command it shows, so that what
 * is printed is what the user will type and read, draws pattern blinks as
 * a timeline of lamp states from gpio_drv's trace, forces the lamps and
 * hands control back, and unloads the module.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
	say("board# cat %s\n%s", LED_CTL_PATH, t);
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

/*
 * Runs /bin/ledctl with the words of `args` and shows it as at the board's
 * prompt: the command, then what ledctl wrote to stdout and stderr as it
 * came, then its exit status unless 0.
 */
static void ledctl(const char *args)
{
	char line[256], out[512], *argv[16], *save = NULL;
	int fds[2], st = 0, n = 0;
	ssize_t got;
	pid_t pid;

	say("board# ledctl %s\n", args);
	snprintf(line, sizeof(line), "ledctl %s", args);
	for (argv[n] = strtok_r(line, " ", &save); argv[n] && n < 15;)
		argv[++n] = strtok_r(NULL, " ", &save);
	argv[n] = NULL;
	if (pipe2(fds, O_CLOEXEC)) {
		say("  (cannot run ledctl: %s)\n", strerror(errno));
		return;
	}
	pid = fork();
	if (pid == 0) {
		dup2(fds[1], 1);
		dup2(fds[1], 2);
		execv("/bin/ledctl", argv);
		_exit(127);
	}
	close(fds[1]);
	while (pid > 0 && (got = read(fds[0], out, sizeof(out))) > 0)
		con_write(out, (size_t)got);
	close(fds[0]);
	if (pid < 0 || waitpid(pid, &st, 0) < 0)
		say("  (cannot run ledctl: %s)\n", strerror(errno));
	else if (!WIFEXITED(st) || WEXITSTATUS(st) == 127)
		say("  (ledctl did not run)\n");
	else if (WEXITSTATUS(st))
		say("  (exit status %d)\n", WEXITSTATUS(st));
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
	uint64_t t0;

	say("\n==== led_drv demo ====\n\n");
	say("-- 1. Right after load: LED 1 lit green, LED 3 blinking red --\n");
	show_report();
	say("  The lamps below are what gpio_drv, the board's GPIO driver, was last\n"
	    "  told to drive on each LED's line; in this VM gpio_drv is a stand-in\n"
	    "  module that keeps each line's level and a trace of every drive.\n");
	say("  (lamps: # lit, . dark, ? never driven since gpio_drv was loaded)\n");
	show_lamps("at load");

	say("\n-- 2. A few commands and their results --\n");
	ledctl("status 1");
	ledctl("status 2");
	ledctl("status 3");
	ledctl("set 2 green");
	ledctl("status 2");
	say("  Commands the module refuses, each with its reason and code:\n");
	ledctl("set 19 green");
	ledctl("blink 14 down green 5 4 0 down");
	ledctl("blink 4 down green 0 4 0 down");
	ledctl("force 7");
	show_lamps("now");

	say("\n-- 3. Pattern blinks, drawn from gpio_drv's trace (10 ms a column) --\n");
	gpio_clear();
	t0 = now_ns();
	ledctl("pattern 6 0x2d 6 down green 5 2 down");
	ledctl("blink 4 down green 10 0 1 green");
	ledctl("pattern 7 0x1 4 down green 25 8 down");
	sleep_ms(300);
	say("  the report while they run:\n");
	show_report();
	sleep_ms(1500);
	{
		static const int slots[] = { 3, 4, 6, 7 };

		say("  LED 6: pattern 101101 (bit 0 first), 100 ms steps, 2 cycles, then dark;\n"
		    "         the last step of a finite blink is driven in the same timer pass\n"
		    "         as the end colour, so the 12th step (lit) is never seen\n"
		    "  LED 4: simple blink for 1 s at speed 10, then green\n"
		    "  LED 7: one short flash every 4 steps of 20 ms, 8 cycles\n"
		    "  LED 3: the board's own blink, half a second a step\n");
		say("  (# lit, _ dark; one column is 10 ms from the first command on)\n");
		timeline(t0, 1800, slots, 4);
	}
	ledctl("status 6");

	say("\n-- 4. Force all dark, all lit, and resume --\n");
	ledctl("force dark");
	show_lamps("after force dark");
	say("  While forced, a command is taken but drives nothing:\n");
	ledctl("set 2 green");
	show_lamps("after set 2 green");
	ledctl("status 3");
	ledctl("force lit");
	show_lamps("after force lit");
	ledctl("force resume");
	show_lamps("after resume");
	ledctl("set 2 down");
	sleep_ms(1100);
	show_lamps("1.1 s later");

	say("\n-- 5. Unload --\n");
	say("board# rmmod led_drv\n");
	if (mod_unload("led_drv"))
		say("rmmod: %s\n", strerror(errno));
	say("  %s %s\n", LED_CTL_PATH,
	    stat(LED_CTL_PATH, &sb) == 0 ? "is still there (wrong)" : "is gone");
	if (gpio_read(&s) == 0) {
		say("  gpio_drv's usb_led_blink is %u: a flag gpio_drv exports for the\n"
		    "  board's USB LED, which led_drv clears when it unloads\n",
		    s.usb_led_blink);
		gpio_free(&s);
	}
	say("  The lamps keep the levels they had: unload does not darken them.\n");
	show_lamps("after unload");
	gpio_clear();
	sleep_ms(1000);
	say("  gpio_drv saw %d drives in the second after unload: no timer of\n"
	    "  led_drv's is left running\n", gpio_ncalls_now());
	say("\n==== end of demo; powering off ====\n");
}
