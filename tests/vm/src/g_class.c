// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "class": the board's LEDs in the kernel's LED class (a module
 * built with LED_DRV_CLASS=y): names, brightness, the triggers whose
 * blinks the module's one timer takes over or the class's own timer runs,
 * force, a command ending a trigger, and unload with triggers running.
 * The kernel's trigger modules are loaded from /lib/modules/ledtrig.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define TRIG_DIR "/lib/modules/ledtrig"

/* The board table's default trigger of slot, or NULL for none (board.cpp). */
const char *board_default_trigger(unsigned int slot);

static int sys_path(int slot, const char *file, char *buf, size_t n)
{
	char name[64];

	if (board_class_name(slot, name, sizeof(name)) < 0)
		return -1;
	snprintf(buf, n, "/sys/class/leds/%s/%s", name, file);
	return 0;
}

static int sys_write(int slot, const char *file, const char *text)
{
	char p[128];
	int fd, ok;

	if (sys_path(slot, file, p, sizeof(p)) < 0)
		return -1;
	fd = open(p, O_WRONLY);
	if (fd < 0)
		return -1;
	ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
	close(fd);
	return ok ? 0 : -1;
}

/* The file's text without its newline; "" when unreadable. */
static const char *sys_read(int slot, const char *file)
{
	static char text[4096];
	char p[128];
	ssize_t r;
	int fd;

	text[0] = 0;
	if (sys_path(slot, file, p, sizeof(p)) < 0)
		return text;
	fd = open(p, O_RDONLY);
	if (fd < 0)
		return text;
	r = read(fd, text, sizeof(text) - 1);
	close(fd);
	text[r > 0 ? r : 0] = 0;
	if (r > 0 && text[r - 1] == '\n')
		text[r - 1] = 0;
	return text;
}

/* The trigger in use, the bracketed word of the trigger file. */
static const char *trigger_of(int slot)
{
	static char word[32];
	const char *t = strchr(sys_read(slot, "trigger"), '[');
	size_t k = 0;

	word[0] = 0;
	if (!t)
		return word;
	for (t++; *t && *t != ']' && k + 1 < sizeof(word); t++)
		word[k++] = *t;
	word[k] = 0;
	return word;
}

static int all_slots(int (*fn)(int slot, const char *arg), const char *arg)
{
	int slot, bad = 0;

	for (slot = 1; slot <= NSLOTS; slot++)
		if (board_color[slot])
			bad |= fn(slot, arg) != 0;
	return bad ? -1 : 0;
}

static int set_trigger(int slot, const char *t) { return sys_write(slot, "trigger", t); }
static int set_on(int slot, const char *ms) { return sys_write(slot, "delay_on", ms); }
static int set_off(int slot, const char *ms) { return sys_write(slot, "delay_off", ms); }

/* Drives of one line in the trace. */
static int line_drives(int line)
{
	struct gpio_state s;
	struct gpio_call c[64];
	int n;

	if (gpio_read(&s) < 0)
		return -1;
	n = gpio_calls_for(&s, line, c, 64);
	gpio_free(&s);
	return n;
}

/* Loads the trigger modules packed for this kernel; returns the failures. */
static int load_triggers(void)
{
	DIR *d = opendir(TRIG_DIR);
	struct dirent *e;
	char p[300];
	int fd, errors = 0;

	if (!d)
		return 0;
	while ((e = readdir(d))) {
		if (!strstr(e->d_name, ".ko"))
			continue;
		snprintf(p, sizeof(p), "%s/%s", TRIG_DIR, e->d_name);
		fd = open(p, O_RDONLY | O_CLOEXEC);
		if (fd < 0 || (syscall(SYS_finit_module, fd, "", 0) < 0 && errno != EEXIST)) {
			tc_note("loading %s: %s", e->d_name, strerror(errno));
			errors++;
		}
		if (fd >= 0)
			close(fd);
	}
	closedir(d);
	return errors;
}

/* The running kernel's version as major * 256 + minor; 0 unknown. */
static int kernel_version(void)
{
	struct utsname u;
	int major = 0, minor = 0;

	if (uname(&u) || sscanf(u.release, "%d.%d", &major, &minor) != 2)
		return 0;
	return major * 256 + minor;
}

/*
 * Whether the kernel offers trigger `name` (its Kconfig name, lower case
 * with dashes), from ledvm_ledtrig=, the kernel config's trigger list that
 * the harness passes; -1 when it passed none.  What the kernel offers is
 * decided by its config, never by what the module's class devices do.
 */
static int kernel_offers(const char *name)
{
	char text[2048], *p, *end;
	size_t l = strlen(name);
	int fd = open("/proc/cmdline", O_RDONLY);
	ssize_t r;

	if (fd < 0)
		return -1;
	r = read(fd, text, sizeof(text) - 1);
	close(fd);
	text[r > 0 ? r : 0] = 0;
	p = strstr(text, " ledvm_ledtrig=");
	if (!p)
		return -1;
	p += strlen(" ledvm_ledtrig=");
	end = p + strcspn(p, " \n");
	while (p < end) {
		size_t k = strcspn(p, ",");

		if (p + k > end)
			k = (size_t)(end - p);
		if (k == l && !strncmp(p, name, l))
			return 1;
		p += k + 1;
	}
	return 0;
}

/*
 * The pattern trigger and its hw_pattern, for kernels that have them: 4.19
 * and later, configured with it.  Without ledvm_ledtrig= the kernel's own
 * trigger list tells, which no class device can change.
 */
static int kernel_has_pattern_trigger(void)
{
	int offers = kernel_offers("pattern");

	if (kernel_version() < (4 << 8) + 19)
		return 0;
	if (offers >= 0)
		return offers;
	return strstr(sys_read(2, "trigger"), "pattern") != NULL;
}

static void case_names(int fd)
{
	char p[128];
	struct stat sb;
	const char *t;
	static const char *const want[] = { "none", "timer", "oneshot", "heartbeat",
					    "default-on", "pattern" };
	size_t k;
	int slot, errors;

	if (sys_path(1, "", p, sizeof(p)) < 0 || stat(p, &sb) < 0) {
		tc_skip("no %s: led_drv built without LED_DRV_CLASS=y", p);
		group_stop();
		return;
	}
	errors = load_triggers();
	expect(errors == 0, "%d of the kernel's trigger modules in %s did not load", errors,
	       TRIG_DIR);
	for (slot = 1; slot <= NSLOTS; slot++) {
		if (!board_color[slot])
			continue;
		sys_path(slot, "", p, sizeof(p));
		if (!expect(stat(p, &sb) == 0, "slot %d: no %s", slot, p))
			continue;
		expect(!strcmp(sys_read(slot, "max_brightness"), "1"),
		       "slot %d: max_brightness %s, want 1", slot, sys_read(slot, "max_brightness"));
	}
	t = sys_read(2, "trigger");
	for (k = 0; k < sizeof(want) / sizeof(want[0]); k++) {
		/* "none" always; the others where the kernel's config has them. */
		if (k && (!strcmp(want[k], "pattern") ? !kernel_has_pattern_trigger()
						    : kernel_offers(want[k]) == 0))
			continue;
		expect(strstr(t, want[k]) != NULL, "trigger list lacks %s: %s", want[k], t);
	}
	expect(!strcmp(trigger_of(2), "none"), "slot 2's trigger is %s, want none",
	       trigger_of(2));
}

/*
 * After a load each LED has the board table's default trigger, where the
 * kernel offers it (the trigger modules are loaded by now), else none.
 */
static void case_default_triggers(int fd)
{
	const char *want;
	int slot;

	(void)fd;
	for (slot = 1; slot <= NSLOTS; slot++) {
		if (!board_color[slot])
			continue;
		want = board_default_trigger(slot);
		if (!want || kernel_offers(want) == 0)
			want = "none";
		expect(!strcmp(trigger_of(slot), want), "slot %d: trigger %s after load, want %s",
		       slot, trigger_of(slot), want);
	}
}

/*
 * The panic indicator, in a boot of its own: tests/vm/panic.sh boots with
 * ledvm_panic and panic=5 and reads the serial log afterwards.  Slot 2
 * gets the kernel's panic trigger, gpio_drv prints each drive to the
 * console, and the kernel panics; its blink hook must reach the lamp.
 */
static void case_panic(int fd)
{
	char *cmdline = read_file("/proc/cmdline", NULL);
	int asked = cmdline && strstr(cmdline, " ledvm_panic") != NULL;

	(void)fd;
	free(cmdline);
	if (!asked) {
		tc_skip("run by tests/vm/panic.sh: it panics the kernel");
		return;
	}
	if (!expect(set_trigger(2, "panic") == 0, "the panic trigger on slot 2: %s",
		    strerror(errno)) ||
	    !expect(write_file("/sys/module/gpio_drv/parameters/console_drives", "1") == 0,
		    "gpio_drv's console_drives: %s", strerror(errno)))
		return;
	printf("ledvm-panic line %d\n", board_gpio[2]);
	fflush(stdout);
	/* The serial driver sends what the tty holds from its interrupt, and
	 * a panic stops that: wait until the line above has left the UART. */
	tcdrain(STDOUT_FILENO);
	sync();
	write_file("/proc/sysrq-trigger", "c");
	sleep_ms(5000);
	tc_fail("the kernel did not panic");
}

static void case_brightness(int fd)
{
	const int line = board_gpio[2];
	static const int lit[] = { 1 }, both[] = { 1, 0 };

	gpio_clear();
	expect(sys_write(2, "brightness", "1") == 0, "write brightness 1");
	expect_levels("brightness 1", line, lit, 1);
	expect(!strcmp(sys_read(2, "brightness"), "1"), "brightness reads %s, want 1",
	       sys_read(2, "brightness"));
	expect(sys_write(2, "brightness", "0") == 0, "write brightness 0");
	expect_levels("brightness 1, 0", line, both, 2);
}

/* The first slot on the slot's line (two LEDs may share one). */
static int first_of_line(int slot)
{
	int s;

	for (s = 1; s < slot; s++)
		if (board_color[s] && board_gpio[s] == board_gpio[slot])
			return s;
	return slot;
}

static int nlines(void)
{
	int slot, n = 0;

	for (slot = 1; slot <= NSLOTS; slot++)
		n += board_color[slot] && first_of_line(slot) == slot;
	return n;
}

/*
 * The class LEDs' rising edges: for each line the ns of its first `rounds`
 * rises to level 1 from `from` on; returns the lines found with them all.
 */
static int rising_edges(const struct gpio_state *s, uint64_t from, int rounds,
			uint64_t edges[][8], uint32_t ticks[][8])
{
	int slot, n = 0, k, i, prev;

	for (slot = 1; slot <= NSLOTS; slot++) {
		if (!board_color[slot] || first_of_line(slot) != slot)
			continue;
		for (i = 0, k = 0, prev = -1; i < s->ncalls && k < rounds; i++) {
			const struct gpio_call *c = &s->calls[i];

			if (c->line != board_gpio[slot] || c->ns < from)
				continue;
			if (c->level == 1 && prev == 0) {
				edges[n][k] = c->ns;
				ticks[n][k] = c->jiffies;
				k++;
			}
			prev = c->level;
		}
		if (k == rounds)
			n++;
	}
	return n;
}

/*
 * Timer expiries of the module's blink timer (ENGINE_TIMER_FN) and of the
 * class's blink timers (led_timer_function), from the kernel's
 * timer_expire_entry events traced over `ms`: each counted over `span`
 * ticks from its own first expiry, so that a window that starts or ends
 * inside a burst of expiries does not skew it.  -1 where the kernel has no
 * event tracing.
 */
static int count_expiries(int ms, uint32_t span, long *engine, long *cls)
{
	static const char *const fn[2] = { ENGINE_TIMER_FN, "led_timer_function" };
	long *count[2] = { engine, cls };
	unsigned long first, now;
	const char *p;
	char *text;
	int k;

	if (timer_trace_start() < 0)
		return -1;
	sleep_ms(ms);
	text = timer_trace_stop();
	if (!text)
		return -1;
	for (k = 0; k < 2; k++) {
		*count[k] = 0;
		p = timer_trace_next(text, fn[k], &first);
		for (now = first; p; p = timer_trace_next(p, fn[k], &now))
			if ((uint32_t)(now - first) < span)
				(*count[k])++;
	}
	free(text);
	return 0;
}

/*
 * count_expiries() in a child process, given `ms` and PROGRESS_MS more to
 * answer: a trace that does not answer costs the measurement, not the
 * suite.  -1 when there is no answer.
 */
static int count_expiries_bounded(int ms, uint32_t span, long *engine, long *cls)
{
	long got[3] = { -1, 0, 0 };
	struct pollfd pfd;
	int fds[2], ok = -1;
	pid_t pid;

	if (pipe(fds) < 0)
		return -1;
	pid = fork();
	if (pid == 0) {
		close(fds[0]);
		got[0] = count_expiries(ms, span, &got[1], &got[2]);
		_exit(write(fds[1], got, sizeof(got)) == sizeof(got) ? 0 : 1);
	}
	close(fds[1]);
	pfd.fd = fds[0];
	pfd.events = POLLIN;
	if (pid > 0 && poll(&pfd, 1, ms + PROGRESS_MS) == 1 &&
	    read(fds[0], got, sizeof(got)) == sizeof(got)) {
		*engine = got[1];
		*cls = got[2];
		ok = got[0] == 0 ? 0 : -1;
	}
	close(fds[0]);
	if (pid > 0) {
		kill(pid, SIGKILL);
		waitpid(pid, NULL, 0);
	}
	return ok;
}

/* Milliseconds to ticks, rounded up as the kernel's msecs_to_jiffies. */
static uint32_t ms_ticks(int ms)
{
	return (uint32_t)(((uint64_t)ms * (uint64_t)cfg.hz + 999) / 1000);
}

struct trig_case {
	const char *what, *on, *off;
	int taken;		/* the engine runs it */
	int len;		/* its pattern's length */
	int period_ms;
};

static const struct trig_case trig_cases[] = {
	{ "timer 250/250", "250", "250", 1, 2, 500 },
	{ "timer 100/900", "100", "900", 1, 10, 1000 },
	/* 1 tick lit, far more than 64 steps dark: the class's own timer. */
	{ "timer 5/1500", "5", "1500", 0, 0, 1505 },
};

static void run_trigger(int fd, const struct trig_case *c)
{
	enum { ROUNDS = 4 };
	uint64_t edges[NSLOTS][8], t0;
	uint32_t ticks[NSLOTS][8];
	struct gpio_state s;
	struct report r;
	uint32_t st = 0, col = 0;
	int n, k, i, leds = 0, same = 1, drives = 0, slot;
	uint64_t spread = 0, first = 0, last = 0;
	uint32_t on_t, off_t, per, late;
	int timers;

	for (slot = 1; slot <= NSLOTS; slot++)
		leds += board_color[slot] != 0;
	expect(all_slots(set_trigger, "timer") == 0, "%s: set trigger timer", c->what);
	/*
	 * delay_off first: the class asks again with the delays the engine
	 * wrote back, and 500/1500 then 5/1500 are the same requests at every
	 * HZ (5/500 first would be taken, and come back 20/500 at HZ 100).
	 */
	expect(all_slots(set_off, c->off) == 0, "%s: set delay_off", c->what);
	expect(all_slots(set_on, c->on) == 0, "%s: set delay_on", c->what);
	gpio_clear();
	t0 = now_ns();
	led_status(fd, 2, &st, &col);
	expect(c->taken == (st == LED_STATUS_BLINKING), "%s: slot 2 status %u, engine %s",
	       c->what, st, c->taken ? "should run it" : "should refuse it");
	if (c->taken && expect(report_get(&r) == 0, "%s: report: %s", c->what, r.error))
		expect(r.row[2].blinking_cols && strtol(r.row[2].len, NULL, 16) == c->len,
		       "%s: report row 2 blink columns %d len %s, want len %d", c->what,
		       r.row[2].blinking_cols, r.row[2].len, c->len);
	/*
	 * Wait for every line's rounds, however slow the machine: the periods
	 * below are checked in ticks, so how long this takes proves nothing.
	 */
	sleep_ms((ROUNDS + 1) * c->period_ms);
	for (;;) {
		if (!expect(gpio_read(&s) == 0, "%s: read the trace", c->what))
			return;
		n = rising_edges(&s, t0, ROUNDS, edges, ticks);
		if (n == nlines() ||
		    now_ns() > t0 + (uint64_t)((ROUNDS + 1) * c->period_ms + PROGRESS_MS) * 1000000ull)
			break;
		gpio_free(&s);
		sleep_ms(100);
	}
	expect(n == nlines(), "%s: %d of %d lines rose %d times", c->what, n, nlines(), ROUNDS);
	for (k = 0; k < ROUNDS && n; k++) {
		uint64_t lo = edges[0][k], hi = edges[0][k];

		for (i = 0; i < n; i++) {
			lo = edges[i][k] < lo ? edges[i][k] : lo;
			hi = edges[i][k] > hi ? edges[i][k] : hi;
			same &= ticks[i][k] == ticks[0][k];
		}
		spread = hi - lo > spread ? hi - lo : spread;
	}
	if (c->taken)
		expect(same, "%s: the LEDs rose in different ticks", c->what);
	/*
	 * The period in ticks, from the delays in use (the engine writes back
	 * what it runs): no shorter, and longer only by each timer's lateness.
	 */
	on_t = ms_ticks(atoi(sys_read(2, "delay_on")));
	off_t = ms_ticks(atoi(sys_read(2, "delay_off")));
	timers = c->taken ? c->len : 2;
	per = c->taken ? (on_t + off_t) / (uint32_t)c->len : (on_t > off_t ? on_t : off_t);
	late = (uint32_t)timers * (wheel_late(per) + (uint32_t)cfg.late_ticks) + slack_ticks();
	for (k = 1; k < ROUNDS && n; k++) {
		uint32_t d = ticks[0][k] - ticks[0][k - 1];

		expect(d >= on_t + off_t && d <= on_t + off_t + late,
		       "%s: period %u ticks, want %u..%u", c->what, d, on_t + off_t,
		       on_t + off_t + late);
	}
	/*
	 * Timer expiries over whole periods, from LED 0's first to its last
	 * rising edge: for the engine one pass for each tick that drove, for
	 * the class's timers one expiry for each drive.
	 */
	if (n) {
		first = edges[0][0];
		last = edges[0][ROUNDS - 1];
	}
	for (i = 0, k = -1; i < s.ncalls; i++) {
		if (s.calls[i].ns < first || s.calls[i].ns >= last)
			continue;
		if (!c->taken || (int)s.calls[i].jiffies != k)
			drives++;
		k = (int)s.calls[i].jiffies;
	}
	if (last > first)
		tc_note("%s (%s): %d LEDs on %d lines, %.1f timer expiries/s over %d periods, "
			"spread of rising edges %.3f ms", c->what,
			c->taken ? "engine" : "class timer", leds, n, drives * 1e9 / (double)(last - first), ROUNDS - 1, spread / 1e6);
	gpio_free(&s);
	all_slots(set_trigger, "none");
}

static void case_triggers(int fd)
{
	size_t k;

	for (k = 0; k < sizeof(trig_cases) / sizeof(trig_cases[0]); k++)
		run_trigger(fd, &trig_cases[k]);
}

/*
 * The timers themselves, for the blinks the engine takes: its one timer
 * expires once a step whatever the number of LEDs, and no class timer
 * runs beside it.  Counted over two periods from a trace of four.  Not for
 * the class's own timers: with them running, enabling the timer trace
 * stalled Debian's 6.1 kernel under emulation (a soft lockup, seen twice),
 * and the triggers case already shows those timers blink.
 */
static void case_one_timer(int fd)
{
	size_t k;
	int leds = 0, slot;

	if (!timer_trace_available()) {
		tc_skip("the kernel has no event tracing: timer expiries not counted");
		return;
	}
	for (slot = 1; slot <= NSLOTS; slot++)
		leds += board_color[slot] != 0;
	for (k = 0; k < sizeof(trig_cases) / sizeof(trig_cases[0]); k++) {
		const struct trig_case *c = &trig_cases[k];
		uint32_t on_t, off_t, steps = 2 * (uint32_t)c->len;
		long eng = 0, cls = 0;
		double secs;
		int win;

		if (!c->taken)
			continue;
		expect(all_slots(set_trigger, "timer") == 0 && all_slots(set_off, c->off) == 0 &&
		       all_slots(set_on, c->on) == 0, "%s: set the timer trigger", c->what);
		expect(wait_calls(board_gpio[2], 2) >= 2, "%s: slot 2 does not blink", c->what);
		on_t = ms_ticks(atoi(sys_read(2, "delay_on")));
		off_t = ms_ticks(atoi(sys_read(2, "delay_off")));
		win = 4 * (atoi(sys_read(2, "delay_on")) + atoi(sys_read(2, "delay_off")));
		if (count_expiries_bounded(win, 2 * (on_t + off_t), &eng, &cls) < 0) {
			tc_skip("%s: the timer trace gave no answer; expiries not counted",
				c->what);
			all_slots(set_trigger, "none");
			return;
		}
		secs = 2.0 * (on_t + off_t) / cfg.hz;
		tc_note("%s: timer expiries over 2 periods (%.2f s), %d LEDs: blink timer "
			"%.1f/s, class timers %.1f/s", c->what, secs, leds, eng / secs,
			cls / secs);
		expect(eng > 0 && eng <= (long)steps + 1, "%s: %ld blink timer expiries in 2 "
		       "periods, want one a step, at most %u", c->what, eng, steps + 1);
		expect(cls == 0, "%s: %ld class timer expiries beside the engine", c->what, cls);
		all_slots(set_trigger, "none");
	}
}

/* The pattern trigger's hw_pattern: taken when it fits, refused else. */
static void case_hw_pattern(int fd)
{
	struct report r;
	struct stat sb;
	char p[128];
	uint32_t st = 0, col = 0;
	uint64_t t_end;

	if (!kernel_has_pattern_trigger()) {
		tc_skip("the kernel has no pattern trigger (it came in 4.19)");
		return;
	}
	if (!expect(set_trigger(2, "pattern") == 0, "set trigger pattern"))
		return;
	/* The trigger shows hw_pattern for a class device with pattern_set. */
	sys_path(2, "hw_pattern", p, sizeof(p));
	if (!expect(stat(p, &sb) == 0, "no %s: the LED takes no hardware patterns", p)) {
		set_trigger(2, "none");
		return;
	}
	expect(sys_write(2, "hw_pattern", "1 100 0 300") == 0, "hw_pattern 1 100 0 300 refused");
	led_status(fd, 2, &st, &col);
	expect(st == LED_STATUS_BLINKING, "status %u after hw_pattern, want blinking", st);
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		expect(r.row[2].blinking_cols && strtol(r.row[2].len, NULL, 16) == 4 &&
		       strtoull(r.row[2].pattern, NULL, 16) == 1,
		       "report row 2 pattern %s len %s, want 1 and 4", r.row[2].pattern,
		       r.row[2].len);
	expect(wait_calls(board_gpio[2], 8) >= 8, "hw_pattern does not step");
	/* Two cycles of 400 ms, then dark and done. */
	expect(sys_write(2, "repeat", "2") == 0, "repeat 2 refused");
	/* Two cycles of 400 ms, waited for however slow the machine is. */
	t_end = now_ns() + (uint64_t)(2 * 400 + PROGRESS_MS) * 1000000ull;
	sleep_ms(2 * 400);
	do {
		led_status(fd, 2, &st, &col);
		if (st == LED_STATUS_DARK)
			break;
		sleep_ms(50);
	} while (now_ns() < t_end);
	expect(st == LED_STATUS_DARK, "status %u two cycles after repeat 2, want dark", st);
	expect(sys_write(2, "hw_pattern", "1 5 0 1500") != 0, "hw_pattern 1 5 0 1500 taken");
	led_status(fd, 2, &st, &col);
	expect(st != LED_STATUS_BLINKING, "status %u after a refused hw_pattern", st);
	set_trigger(2, "none");
}

static void case_force(int fd)
{
	const int line = board_gpio[2];
	uint32_t st = 0, col = 0;
	int n;

	expect(set_trigger(2, "timer") == 0 && set_on(2, "100") == 0 && set_off(2, "100") == 0,
	       "timer 100/100 on slot 2");
	led_force(fd, LED_FORCE_DARK);
	expect(gpio_level_now(line) == 0, "slot 2 not dark under force");
	gpio_clear();
	sleep_ms(600);
	n = line_drives(line);
	expect(n == 0, "%d drives of slot 2 while forced dark", n);
	led_status(fd, 2, &st, &col);
	expect(st == LED_STATUS_BLINKING, "status %u under force, want blinking", st);
	expect(!strcmp(trigger_of(2), "timer"), "trigger %s under force, want timer",
	       trigger_of(2));
	led_force(fd, LED_FORCE_RESUME);
	n = wait_calls(line, 4);
	expect(n >= 4, "%d drives after resume, want the blink back", n);
	set_trigger(2, "none");
}

static void case_set_ends_trigger(int fd)
{
	const int line = board_gpio[2];
	struct ioc_result q;
	uint32_t st = 0, col = 0;
	int n;

	expect(set_trigger(2, "timer") == 0 && set_on(2, "100") == 0 && set_off(2, "100") == 0,
	       "timer 100/100 on slot 2");
	wait_calls(line, 2);
	q = led_set(fd, 2, LED_COLOR_GREEN);
	expect(q.rc == 0, "SET: %s", ioc_str(q));
	expect(!strcmp(trigger_of(2), "none"), "trigger %s after SET, want none",
	       trigger_of(2));
	expect(gpio_level_now(line) == 1, "slot 2 not lit after SET");
	led_status(fd, 2, &st, &col);
	expect(st == LED_STATUS_LIT, "status %u after SET, want lit", st);
	gpio_clear();
	sleep_ms(400);
	n = line_drives(line);
	expect(n == 0, "%d drives of slot 2 after SET", n);
}

static void case_unload(int unused)
{
	int lv[64], slot, n, problems;
	size_t mark;

	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)))
		return;
	mark = kmsg_mark();
	expect(set_trigger(2, "timer") == 0 && set_trigger(4, "heartbeat") == 0 &&
	       set_trigger(5, "default-on") == 0 && set_trigger(6, "timer") == 0 &&
	       set_on(6, "5") == 0 && set_off(6, "1500") == 0,
	       "triggers on slots 2, 4, 5, 6");
	sleep_ms(300);
	expect(mod_unload("led_drv") == 0, "delete_module led_drv: %s", strerror(errno));
	for (slot = 1; slot <= NSLOTS; slot++)
		lv[slot] = board_color[slot] ? gpio_level_now(board_gpio[slot]) : -1;
	expect(lv[5] == 1, "default-on slot 5 dark after unload");
	gpio_clear();
	sleep_ms(600);
	n = gpio_ncalls_now();
	expect(n == 0, "%d lamp drives after unload", n);
	for (slot = 1; slot <= NSLOTS; slot++)
		if (board_color[slot])
			expect(gpio_level_now(board_gpio[slot]) == lv[slot],
			       "slot %d changed after unload", slot);
	problems = kmsg_problems(mark, 5);
	expect(problems == 0, "%d kernel problems around the unload", problems);
	expect(mod_load("led_drv") == 0, "load led_drv again: %s", strerror(errno));
}

/*
 * Trigger and brightness writes that keep coming through unload and the
 * next load: the class must end them before unregistering, or a trigger
 * written in between stays on its list with its timers armed in the freed
 * module, and the next load or trigger write meets them.
 */
static void writer_loop(volatile int *stop)
{
	static const char *const trig[] = { "timer", "heartbeat", "none", "oneshot",
					    "default-on", "pattern", "transient", "none" };
	unsigned int i = 0;

	while (!*stop) {
		set_trigger(2, trig[i % 8]);
		set_trigger(4, trig[(i + 3) % 8]);
		sys_write(6, "brightness", i & 1 ? "1" : "0");
		i++;
	}
	_exit(0);
}

static void case_unload_under_writes(int unused)
{
	volatile int *stop;
	int round, slot, fd, st, problems;
	size_t mark;
	pid_t pid;

	stop = mmap(NULL, sizeof(*stop), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
		    -1, 0);
	if (!expect(stop != MAP_FAILED, "mmap: %s", strerror(errno)))
		return;
	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)))
		return;
	if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
		tc_note("one CPU: writes cannot land inside the unload itself, only around it");
	mark = kmsg_mark();
	for (round = 0; round < 5 && !tc_failed(); round++) {
		*stop = 0;
		pid = fork();
		if (pid == 0)
			writer_loop(stop);
		if (!expect(pid > 0, "fork: %s", strerror(errno)))
			break;
		sleep_ms(300);
		all_slots(set_trigger, "none");
		fd = led_open();
		expect(fd >= 0, "round %d: open the control file: %s", round, strerror(errno));
		for (slot = 1; fd >= 0 && slot <= NSLOTS; slot++)
			if (board_color[slot])
				led_set(fd, slot, LED_COLOR_DOWN);
		if (fd >= 0) {
			led_force(fd, LED_FORCE_DARK);
			led_force(fd, LED_FORCE_RESUME);
			close(fd);
		}
		expect(mod_unload("led_drv") == 0, "round %d: delete_module: %s", round,
		       strerror(errno));
		sleep_ms(100);
		/*
		 * Before 3.19 a class write during registration meets the
		 * device's trigger lock and timer before they are set up:
		 * there the writes stop before the load.
		 */
		if (kernel_version() < (3 << 8) + 19) {
			*stop = 1;
			waitpid(pid, &st, 0);
		}
		expect(mod_load("led_drv") == 0, "round %d: load again: %s", round,
		       strerror(errno));
		sleep_ms(200);
		*stop = 1;
		if (kernel_version() >= (3 << 8) + 19)
			waitpid(pid, &st, 0);
		expect(set_trigger(2, "timer") == 0, "round %d: timer after the reload", round);
		expect(set_trigger(2, "none") == 0, "round %d: none after the reload", round);
	}
	problems = kmsg_problems(mark, 5);
	expect(problems == 0, "%d kernel problems over the reloads under writes", problems);
	munmap((void *)stop, sizeof(*stop));
}

/* The helper module's control file (tests/vm/irqset). */
#define IRQSET "/proc/vmtest_irqset"

static int irqset(const char *cmd)
{
	return write_file(IRQSET, cmd);
}

/* The helper's "held H done D storms S" figures; -1 unreadable. */
static int irqset_state(int *held, int *done, int *storms)
{
	char *text = read_file(IRQSET, NULL);
	int ok = text && sscanf(text, "held %d done %d storms %d", held, done, storms) == 3;

	free(text);
	return ok ? 0 : -1;
}

/* Waits for the helper's figure (0 held, 1 done, 2 storms) to reach want. */
static int irqset_wait(int which, int want)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000;
	int v[3];

	while (irqset_state(&v[0], &v[1], &v[2]) == 0) {
		if (v[which] >= want)
			return v[which];
		if (now_ns() > end)
			return v[which];
		sleep_ms(5);
	}
	return -1;
}

static int irqset_load(void)
{
	if (!mod_loaded("vmtest_irqset") && mod_load("vmtest_irqset") != 0) {
		tc_fail("load the helper module vmtest_irqset: %s", strerror(errno));
		return -1;
	}
	return 0;
}

/* Pins this process to CPU 0, or (all) back to every CPU. */
static void pin_cpu0(int all)
{
	cpu_set_t set;
	int c;

	CPU_ZERO(&set);
	for (c = 0; c < (all ? (int)sysconf(_SC_NPROCESSORS_ONLN) : 1) && c < CPU_SETSIZE; c++)
		CPU_SET(c, &set);
	sched_setaffinity(0, sizeof(set), &set);
}

/*
 * A set made with interrupts off waits in a work item, held here behind a
 * busy one; a command that comes meanwhile is the last request and wins,
 * whether the set was a trigger's or made on the LED directly, with no
 * trigger for the command to end (as a driver holding the class device
 * makes it).  Without the command the set is made once the work runs.
 */
static void case_irq_set_yields(int fd)
{
	static const struct {
		const char *what;
		int trigger, command;
	} ways[] = {
		{ "the trigger's set alone", 1, 0 },
		{ "the trigger's set, then a SET", 1, 1 },
		{ "the LED's own set, then a SET", 0, 1 },
	};
	const int line = board_gpio[2];
	int w, lit_after, lv;
	uint32_t st = 0, col = 0;
	char name[64], cmd[96];

	if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
		tc_skip("one CPU: a work item cannot be held while a command runs");
		return;
	}
	if (irqset_load() < 0 ||
	    !expect(board_class_name(2, name, sizeof(name)) == 0, "slot 2's class name"))
		return;
	pin_cpu0(0);
	for (w = 0; w < (int)(sizeof(ways) / sizeof(ways[0])); w++) {
		struct gpio_state s;
		struct gpio_call c[64];
		int n, k, from;

		led_set(fd, 2, LED_COLOR_DOWN);
		if (ways[w].trigger)
			expect(set_trigger(2, "vmtest-irq") == 0, "trigger vmtest-irq on slot 2");
		snprintf(cmd, sizeof(cmd), ways[w].trigger ? "hold 1" : "hold 1 %s", name);
		gpio_clear();
		expect(irqset(cmd) == 0, "%s: hold and set from interrupts off", ways[w].what);
		expect(irqset_wait(0, 1) == 1, "%s: the holding work item never ran", ways[w].what);
		if (ways[w].command) {
			struct ioc_result q = led_set(fd, 2, LED_COLOR_DOWN);

			expect(q.rc == 0, "%s: SET dark while the set waits: %s", ways[w].what,
			       ioc_str(q));
		}
		from = gpio_ncalls_now();
		irqset("release");
		expect(irqset_wait(1, 1) == 1, "%s: the work items behind the held one never ran",
		       ways[w].what);
		sleep_ms(50);
		lv = gpio_level_now(line);
		if (!expect(gpio_read(&s) == 0, "read the GPIO trace"))
			continue;
		n = gpio_calls_for(&s, line, c, 64);
		gpio_free(&s);
		lit_after = 0;
		for (k = 0; k < n; k++)
			lit_after |= c[k].level == 1;
		led_status(fd, 2, &st, &col);
		if (ways[w].command) {
			expect(lv == 0 && !lit_after,
			       "%s: the waiting set undid the SET: slot 2 level %d, drives %s",
			       ways[w].what, lv, calls_str(c, n));
			expect(st == LED_STATUS_DARK, "%s: status %u after the SET, want dark",
			       ways[w].what, st);
		} else {
			expect(lv == 1, "%s: the waiting set was never made: level %d, drives %s "
			       "(%d calls before the release)", ways[w].what, lv, calls_str(c, n), from);
		}
	}
	pin_cpu0(1);
	set_trigger(2, "none");
}

/*
 * Unload while a set made from interrupts off still waits in its work
 * item, held behind a busy one: unload must take the item off the queue,
 * or it runs in the freed module once released.  The next load works.
 */
static void case_irq_unload_held(int unused)
{
	int problems, v0, v1, v2;
	size_t mark;

	if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
		tc_skip("one CPU: a work item cannot be held while the module unloads");
		return;
	}
	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)) ||
	    irqset_load() < 0)
		return;
	mark = kmsg_mark();
	pin_cpu0(0);
	expect(set_trigger(2, "vmtest-irq") == 0, "trigger vmtest-irq on slot 2");
	expect(irqset("hold 1") == 0, "hold and set from interrupts off");
	expect(irqset_wait(0, 1) == 1, "the holding work item never ran");
	expect(mod_unload("led_drv") == 0, "delete_module with the set waiting: %s",
	       strerror(errno));
	irqset("release");
	expect(irqset_wait(1, 1) == 1, "the work items behind the held one never ran");
	sleep_ms(200);
	pin_cpu0(1);
	problems = kmsg_problems(mark, 5);
	expect(problems == 0, "%d kernel problems after the held set's unload", problems);
	if (!expect(mod_load("led_drv") == 0, "load again: %s", strerror(errno)))
		return;
	expect(set_trigger(2, "vmtest-irq") == 0, "trigger vmtest-irq after the reload");
	irqset_state(&v0, &v1, &v2);
	irqset("storm 50");
	expect(wait_calls(board_gpio[2], 10) >= 10,
	       "slot 2 does not follow the storm after the reload");
	irqset("storm 0");
	set_trigger(2, "none");
}

/*
 * Bursts of sets from a hard-IRQ timer, each deferred to the LED's work
 * item: once a burst's work is done the lamp shows that burst's last set.
 * A set applied from the work item must not void one made after the item
 * read it.  The first bursts make that certain: a command on the other CPU
 * holds spin_led_lock (its lamp's drive made slow in gpio_drv) while the
 * work item, having read the burst's first set, waits for the lock and
 * the burst's last set comes in.  The rest are quick bursts a few
 * microseconds apart, on either CPU, falling anywhere in the item's run.
 */
static void case_irq_storm_bursts(int fd)
{
	const int ncpu = (int)sysconf(_SC_NPROCESSORS_ONLN);
	const int line = board_gpio[2], slow = board_gpio[5];
	int burst, len, want, lv, v0, v1, v2, lost = 0;
	uint64_t end;
	char cmd[48];

	if (irqset_load() < 0)
		return;
	/*
	 * No blink on any LED, so that no timer pass spins on the held lock
	 * in softirq context, keeping this process or the work item off
	 * their CPU until the lock is free.
	 */
	for (burst = 1; burst <= NSLOTS; burst++)
		if (board_color[burst])
			led_set(fd, burst, LED_COLOR_DOWN);
	if (ncpu < 2)
		tc_note("one CPU: no command can hold the lock while a burst comes in");
	expect(set_trigger(2, "vmtest-irq") == 0, "trigger vmtest-irq on slot 2");
	srand(28);
	for (burst = 0; burst < 48 && lost < 3; burst++) {
		const int held = ncpu >= 2 && burst < 6;
		pid_t pid = -1;
		int st;

		if (!expect(irqset_state(&v0, &v1, &v2) == 0, "read the helper's state"))
			break;
		if (held) {
			snprintf(cmd, sizeof(cmd), "slow %d 300\n", slow);
			gpio_cmd(cmd);
			gpio_clear();
			pin_cpu0(0);
			pid = fork();
			if (pid == 0) {
				cpu_set_t one;
				int cfd;

				CPU_ZERO(&one);
				CPU_SET(1, &one);
				sched_setaffinity(0, sizeof(one), &one);
				cfd = led_open();
				led_set(cfd, 5, burst & 1 ? LED_COLOR_DOWN : LED_COLOR_GREEN);
				_exit(0);
			}
			if (!expect(pid > 0, "fork: %s", strerror(errno)) ||
			    !expect(wait_calls(slow, 1) >= 1, "burst %d: the slow SET never drove",
				    burst))
				break;
			/* An even number of sets: the first and the last differ. */
			len = 2 + 2 * (burst & 1);
			snprintf(cmd, sizeof(cmd), "storm %d 20000 0", len);
		} else {
			/*
			 * Closer than the work item's own run: it is queued
			 * again all through the burst.
			 */
			len = 8 + rand() % 32;
			snprintf(cmd, sizeof(cmd), "storm %d %d %d", len, 2 + rand() % 40,
				 burst % ncpu);
		}
		irqset(cmd);
		if (!expect(irqset_wait(2, v2 + len) >= v2 + len, "burst %d: the storm stopped short",
			    burst))
			break;
		if (held) {
			waitpid(pid, &st, 0);
			gpio_cmd("slow off\n");
			pin_cpu0(1);
		}
		/* Set number S is lit when S is odd. */
		want = (v2 + len) & 1;
		end = now_ns() + 500ull * 1000000;
		while ((lv = gpio_level_now(line)) != want && now_ns() < end)
			sleep_ms(2);
		if (lv != want) {
			lost++;
			tc_fail("burst %d of %d sets%s: slot 2 level %d, its last set %d", burst, len,
				held ? " behind the held lock" : "", lv, want);
		}
	}
	gpio_cmd("slow off\n");
	pin_cpu0(1);
	irqset("storm 0");
	set_trigger(2, "none");
}

/*
 * Unload while a trigger sets the brightness from hard IRQ context every
 * millisecond, each set queued as a work item: nothing of it may run
 * after the module is gone, and the next load works.
 */
static void case_irq_unload(int unused)
{
	int n, problems, v0, v1, v2;
	size_t mark;

	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)) ||
	    irqset_load() < 0)
		return;
	mark = kmsg_mark();
	expect(set_trigger(2, "vmtest-irq") == 0 && set_trigger(4, "vmtest-irq") == 0,
	       "trigger vmtest-irq on slots 2 and 4");
	irqset_state(&v0, &v1, &v2);
	expect(irqset("storm 5000") == 0, "start the interrupt storm");
	n = irqset_wait(2, v2 + 50);
	expect(n >= v2 + 50, "the storm made %d sets", n - v2);
	expect(wait_calls(board_gpio[2], 10) >= 10, "slot 2 does not follow the storm");
	expect(mod_unload("led_drv") == 0, "delete_module under the storm: %s", strerror(errno));
	gpio_clear();
	sleep_ms(300);
	n = gpio_ncalls_now();
	expect(n == 0, "%d lamp drives after unload", n);
	irqset("storm 0");
	expect(mod_load("led_drv") == 0, "load again: %s", strerror(errno));
	expect(set_trigger(2, "vmtest-irq") == 0, "trigger vmtest-irq after the reload");
	irqset_state(&v0, &v1, &v2);
	irqset("storm 200");
	expect(wait_calls(board_gpio[2], 10) >= 10, "slot 2 does not follow the storm after the reload");
	irqset("storm 0");
	set_trigger(2, "none");
	problems = kmsg_problems(mark, 5);
	expect(problems == 0, "%d kernel problems around the unload under the storm", problems);
	expect(mod_unload("vmtest_irqset") == 0, "unload the helper: %s", strerror(errno));
}

/* Reads a sysfs file from its start: a later change notice then wakes poll. */
static int sys_arm(int pfd, char *buf, size_t n)
{
	ssize_t r;

	lseek(pfd, 0, SEEK_SET);
	r = read(pfd, buf, n - 1);
	buf[r > 0 ? r : 0] = 0;
	return r > 0 ? atoi(buf) : -1;
}

/* Whether a change notice comes within ms. */
static int sys_notified(int pfd, int ms)
{
	struct pollfd pf = { .fd = pfd, .events = POLLPRI };

	return poll(&pf, 1, ms) == 1 && (pf.revents & (POLLPRI | POLLERR));
}

/*
 * A command that turns an LED on or off is a change made outside the
 * class: brightness_hw_changed shows the new level and wakes its pollers.
 * One that changes nothing, and the class's own writes, wake nobody.
 */
static void case_hw_changed(int fd)
{
	char p[128], buf[32];
	int pfd, v;

	if (!expect(sys_path(2, "brightness_hw_changed", p, sizeof(p)) == 0, "slot 2's path"))
		return;
	pfd = open(p, O_RDONLY);
	if (pfd < 0) {
		tc_skip("no brightness_hw_changed (a kernel without "
			"CONFIG_LEDS_BRIGHTNESS_HW_CHANGED, or before 4.11)");
		return;
	}
	led_set(fd, 2, LED_COLOR_DOWN);
	sys_arm(pfd, buf, sizeof(buf));
	expect(led_set(fd, 2, LED_COLOR_GREEN).rc == 0, "SET green");
	expect(sys_notified(pfd, 2000), "no notice for the SET that lit slot 2");
	v = sys_arm(pfd, buf, sizeof(buf));
	expect(v == 1, "brightness_hw_changed '%s' after the SET, want 1", buf);
	led_set(fd, 2, LED_COLOR_GREEN);
	sys_write(2, "brightness", "1");
	expect(!sys_notified(pfd, 300), "a notice for a SET and a class write that changed nothing");
	sys_arm(pfd, buf, sizeof(buf));
	expect(led_force(fd, LED_FORCE_DARK).rc == 0, "force dark");
	expect(sys_notified(pfd, 2000), "no notice for the force that darkened slot 2");
	v = sys_arm(pfd, buf, sizeof(buf));
	expect(v == 0, "brightness_hw_changed '%s' after force, want 0", buf);
	led_force(fd, LED_FORCE_RESUME);
	expect(!sys_notified(pfd, 300), "a notice for resume, which drives nothing");
	close(pfd);
}

/*
 * A timer trigger started while all LEDs are forced is kept by the
 * module's engine and steps after resume, as one started before force does.
 */
static void case_force_then_timer(int fd)
{
	const int line = board_gpio[2];
	uint32_t st = 0, col = 0;
	int n;

	led_force(fd, LED_FORCE_DARK);
	expect(set_trigger(2, "timer") == 0 && set_on(2, "100") == 0 && set_off(2, "100") == 0,
	       "timer 100/100 on slot 2 while forced");
	gpio_clear();
	sleep_ms(500);
	n = line_drives(line);
	expect(n == 0, "%d drives of slot 2 while forced dark", n);
	led_status(fd, 2, &st, &col);
	expect(st == LED_STATUS_BLINKING, "status %u under force, want blinking", st);
	led_force(fd, LED_FORCE_RESUME);
	n = wait_calls(line, 4);
	expect(n >= 4, "%d drives after resume, want the timer's blink", n);
	expect(!strcmp(trigger_of(2), "timer"), "trigger %s after resume", trigger_of(2));
	set_trigger(2, "none");
}

static const struct vm_case cases[] = {
	{ "names", case_names, CASE_FRESH },
	{ "panic", case_panic, CASE_FRESH },
	{ "default-triggers", case_default_triggers, CASE_FRESH },
	{ "brightness", case_brightness, CASE_FRESH },
	{ "triggers", case_triggers, CASE_FRESH },
	{ "one-timer", case_one_timer, CASE_FRESH },
	{ "hw-pattern", case_hw_pattern, CASE_FRESH },
	{ "force", case_force, CASE_FRESH },
	{ "set-ends-trigger", case_set_ends_trigger, CASE_FRESH },
	{ "unload", case_unload, CASE_NOFILE },
	{ "force-then-timer", case_force_then_timer, CASE_FRESH },
	{ "hw-changed", case_hw_changed, CASE_FRESH },
	{ "irq-set-yields", case_irq_set_yields, CASE_FRESH },
	{ "irq-storm-bursts", case_irq_storm_bursts, CASE_FRESH },
	{ "irq-unload", case_irq_unload, CASE_NOFILE },
	{ "irq-unload-held", case_irq_unload_held, CASE_NOFILE },
	{ "unload-under-writes", case_unload_under_writes, CASE_NOFILE },
};

const struct vm_group group_class = VM_GROUP("class", cases);
