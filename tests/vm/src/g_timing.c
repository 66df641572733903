// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "timing": when blink steps reach the lamps, measured from the
 * stand-in GPIO driver's trace (ktime and jiffies of every drive).
 * A step lasts HZ / (2 * speed) ticks; speed 1 is half a second on any HZ.
 *
 * Two things of the kernel's own shape what is seen.  Since 4.8 the timer
 * wheel never fires early but rounds an expiry up: one tick late for up to
 * 62 ticks ahead, to the next multiple of 8 ticks up to 511.  And a step
 * falls due only at a timer pass: a new blink's first step waits for the
 * pass already pending.  Cases that time single steps therefore run a
 * "pacer", a blink at speed 100 on slot 12, so that passes come every tick
 * or two.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

#define G "timing"

static int64_t ms_between(uint64_t a, uint64_t b)
{
	return ((int64_t)b - (int64_t)a) / 1000000;
}

/* Ticks a timer may come late under emulation, from the ms tolerance. */
static uint32_t slack_ticks(void)
{
	return (uint32_t)(cfg.slack_ms * cfg.hz / 1000) + 1;
}

/* How late the timer wheel may fire a timer set `ticks` ahead (4.8+). */
static uint32_t wheel_late(uint32_t ticks)
{
	return ticks < 63 ? 1 : ticks < 511 ? 8 : 64;
}

#define PACER_SLOT 12	/* line 35, shared with slot 11, unused by the cases */

static void pacer(int fd, int on)
{
	if (on) {
		led_pattern(fd, PACER_SLOT, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 100,
			    LED_TIMES_ENDLESS, 0);
		/* Its own first step waits for the pending pass; from then on
		 * the timer runs every tick or two. */
		gpio_clear();
		wait_calls(board_gpio[PACER_SLOT], 2, 1000 + cfg.slack_ms);
	} else {
		led_set(fd, PACER_SLOT, LED_COLOR_DOWN);
	}
}

static int cmp_u32(const void *a, const void *b)
{
	uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;

	return x < y ? -1 : x > y;
}

/*
 * Checks the spacing of consecutive drives c[0..n-1], each `ticks` jiffies
 * after the one before: not early, late by at most `late` ticks as a rule
 * (the median, which must not be short either), and by the emulation
 * tolerance at worst; the ktime spacing must agree.
 */
static void expect_spacing(const char *what, const struct gpio_call *c, int n,
			   uint32_t ticks, uint32_t late)
{
	uint32_t dj[64];
	int i, m = 0, ms = ticks_to_ms(ticks);
	int low = low_ms(ms);

	for (i = 1; i < n && m < 64; i++) {
		int64_t dm = ms_between(c[i - 1].ns, c[i].ns);

		dj[m] = c[i].jiffies - c[i - 1].jiffies;
		/* gpio_drv stamps the drive, the pass times from its start: the
		 * tick may turn in between, so one tick short is possible. */
		if (!expect(dj[m] + 1 >= ticks && dj[m] <= ticks + late + slack_ticks() &&
			    dm >= low && dm <= ms + ticks_to_ms(late) + cfg.slack_ms,
			    "%s: step %d came %u ticks (%lld ms) after the one before, want %u (%d ms)",
			    what, i, dj[m], (long long)dm, ticks, ms))
			return;
		m++;
	}
	if (m) {
		qsort(dj, (size_t)m, sizeof(dj[0]), cmp_u32);
		expect(dj[m / 2] >= ticks && dj[m / 2] <= ticks + late + (uint32_t)cfg.late_ticks,
		       "%s: steps %u ticks apart as a rule, want %u (+%u)", what, dj[m / 2],
		       ticks, late);
	}
}

static void case_board_blink(void)
{
	struct gpio_state s;
	struct gpio_call c[32];
	int n, i, alt = 1;
	int64_t first;

	tc_begin(G, "board-blink");
	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno))) {
		tc_end();
		return;
	}
	sleep_ms(2700);
	if (!expect(gpio_read(&s) == 0, "cannot read the trace")) {
		tc_end();
		return;
	}
	n = gpio_calls_for(&s, 9, c, 32);
	gpio_free(&s);
	/* Steps at 0.5, 1.0, 1.5, 2.0, 2.5 s after load: dark, red, dark, ... */
	if (expect(n >= 5 && n <= 6, "slot 3 stepped %d times in 2.7 s, want 5", n)) {
		for (i = 0; i < n; i++)
			alt &= c[i].level == (i & 1);
		expect(alt, "slot 3 showed %s, want alternating from dark", calls_str(c, n));
		first = ms_between(led_load_ns, c[0].ns);
		expect(first >= low_ms(500) &&
		       first <= 500 + ticks_to_ms(wheel_late(cfg.hz / 2)) + cfg.slack_ms,
		       "first step %lld ms after load, want 500", (long long)first);
		expect_spacing("slot 3", c, n, step_ticks(1), wheel_late(step_ticks(1)));
		tc_note("slot 3 steps: %u ticks = %lld ms apart (HZ %d)",
			c[1].jiffies - c[0].jiffies, (long long)ms_between(c[0].ns, c[1].ns),
			cfg.hz);
	}
	tc_end();
}

/* The first timer pass comes 250 ms after load: a fast blink asked for at
 * once starts there, and then steps at every tick. */
static void case_first_pass(void)
{
	struct gpio_state s;
	struct gpio_call *c = NULL;
	int fd, n;
	int64_t first;
	struct ioc_result q;

	tc_begin(G, "first-pass");
	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno))) {
		tc_end();
		return;
	}
	fd = led_open();
	q = led_pattern(fd, 4, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 100,
			LED_TIMES_ENDLESS, 0);
	expect(q.rc == 0, "pattern 4 at speed 100: %s", ioc_str(q));
	first = ms_between(led_load_ns, now_ns());
	expect(first < 200, "the request came %lld ms after load", (long long)first);
	sleep_ms(600 - (int)first);
	led_set(fd, 4, LED_COLOR_DOWN);
	close(fd);
	if (!expect(gpio_read(&s) == 0, "cannot read the trace")) {
		tc_end();
		return;
	}
	c = calloc((size_t)s.ncalls + 1, sizeof(*c));
	n = c ? gpio_calls_for(&s, 10, c, s.ncalls) : 0;
	gpio_free(&s);
	if (expect(n >= 3, "slot 4 stepped %d times", n)) {
		first = ms_between(led_load_ns, c[0].ns);
		expect(first >= low_ms(250) &&
		       first <= 250 + ticks_to_ms(wheel_late(cfg.hz / 4)) + cfg.slack_ms,
		       "first step %lld ms after load, want 250 (the first timer pass)",
		       (long long)first);
		/* The last drive is the set that stopped it. */
		/* Speed 100 asks for a step at every tick (an interval of 1 or 0). */
		expect_spacing("speed 100", c, n - 1, 1, wheel_late(1));
		tc_note("%d steps in %lld ms", n - 1,
			(long long)ms_between(c[0].ns, c[n - 2].ns));
	}
	free(c);
	tc_end();
}

static void case_patterns(void)
{
	static const struct {
		const char *name;
		uint32_t slot;
		uint64_t pattern;
		uint8_t len;
		uint16_t times;
		uint32_t speed, lo, hi, end;
		int nlev;
		int levels[12];	/* the steps, then the end colour */
	} cases[] = {
		{ "0110 at speed 5", 6, 0x6, 4, 2, 5, LED_COLOR_DOWN, LED_COLOR_GREEN,
		  LED_COLOR_GREEN, 9, { 0, 1, 1, 0, 0, 1, 1, 0, 1 } },
		{ "001 at speed 25", 7, 0x1, 3, 3, 25, LED_COLOR_GREEN, LED_COLOR_DOWN,
		  LED_COLOR_DOWN, 10, { 0, 1, 1, 0, 1, 1, 0, 1, 1, 0 } },
		/* 64-bit pattern: the low half holds the first steps */
		{ "0xa00000005 at speed 2", 5, 0xA00000005ull, 64, 0xFFFF, 2,
		  LED_COLOR_DOWN, LED_COLOR_RED, 0, 3, { 1, 0, 1 } },
	};
	size_t k;
	int fd = led_open();

	pacer(fd, 1);
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		struct gpio_state s;
		struct gpio_call c[16];
		int line = board_gpio[cases[k].slot], n, i, same = 1;
		uint32_t step = step_ticks(cases[k].speed);
		int finite = cases[k].times != 0xFFFF;
		int nsteps = finite ? cases[k].nlev - 1 : cases[k].nlev;
		uint64_t t0;
		struct ioc_result q;
		char name[64];

		snprintf(name, sizeof(name), "pattern-%zu", k + 1);
		tc_begin(G, name);
		gpio_clear();
		t0 = now_ns();
		q = led_pattern(fd, cases[k].slot, cases[k].pattern, cases[k].len, cases[k].lo,
				cases[k].hi, cases[k].speed, cases[k].times, cases[k].end);
		if (!expect(q.rc == 0, "%s: %s", cases[k].name, ioc_str(q))) {
			tc_end();
			continue;
		}
		wait_calls(line, cases[k].nlev,
			   ticks_to_ms(step) * (nsteps + 1) + 1000 + cfg.slack_ms * nsteps);
		if (!finite)
			led_set(fd, cases[k].slot, LED_COLOR_DOWN);
		if (!expect(gpio_read(&s) == 0, "cannot read the trace")) {
			tc_end();
			continue;
		}
		n = gpio_calls_for(&s, line, c, 16);
		gpio_free(&s);
		if (!finite)
			n--;	/* the set that stopped it */
		for (i = 0; i < cases[k].nlev; i++)
			same &= i < n && c[i].level == cases[k].levels[i];
		expect(same && (finite ? n == cases[k].nlev : n >= cases[k].nlev),
		       "%s: lamp showed %s", cases[k].name, calls_str(c, n));
		if (n >= nsteps) {
			int64_t first = ms_between(t0, c[0].ns);

			/* The first step is one interval after the request, at the
			 * first pass at or after it. */
			expect(first >= low_ms(ticks_to_ms(step)) &&
			       first <= ticks_to_ms(step + 2) + cfg.slack_ms,
			       "%s: first step %lld ms after the request, want %d", cases[k].name,
			       (long long)first, ticks_to_ms(step));
			expect_spacing(cases[k].name, c, nsteps, step, 2);
			/* Same pass: the tick may turn between the two drives, but
			 * the next pass is a tick or more later. */
			if (finite && n > nsteps)
				expect(c[nsteps].jiffies - c[nsteps - 1].jiffies <= 1 &&
				       c[nsteps].ns - c[nsteps - 1].ns < 1000000000ull / (unsigned)cfg.hz,
				       "%s: end colour %u ticks (%llu us) after the last step, want the same pass",
				       cases[k].name, c[nsteps].jiffies - c[nsteps - 1].jiffies,
				       (unsigned long long)(c[nsteps].ns - c[nsteps - 1].ns) / 1000);
		}
		if (finite) {
			uint32_t st = 0x77, col = 0x77;

			led_status(fd, cases[k].slot, &st, &col);
			expect(st != LED_STATUS_BLINKING && col == cases[k].end,
			       "%s: status %u color 0x%x afterwards, want the end colour 0x%x",
			       cases[k].name, st, col, cases[k].end);
		}
		tc_end();
	}
	pacer(fd, 0);
	close(fd);
}

/* A running blink asked for again keeps its rhythm unless pattern, length
 * or speed change; then it starts afresh at step 0. */
static void case_restart(void)
{
	struct gpio_state s;
	struct gpio_call c[8];
	int fd = led_open(), slack = cfg.slack_ms < 200 ? cfg.slack_ms : 200;
	uint64_t t;
	int64_t d;
	struct ioc_result q;
	struct report r;

	tc_begin(G, "restart");
	pacer(fd, 1);
	gpio_clear();
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 1, 2, LED_COLOR_DOWN);
	expect(q.rc == 0, "pattern 8: %s", ioc_str(q));
	if (!expect(wait_calls(21, 1, 500 + slack + 200) >= 1, "no first step") ||
	    gpio_read(&s) < 0) {
		tc_end();
		close(fd);
		return;
	}
	gpio_calls_for(&s, 21, c, 8);
	gpio_free(&s);
	if (report_get(&r) == 0)
		expect(!strcmp(r.row[8].times, "0x3"), "budget after one step '%s', want 0x3",
		       r.row[8].times);
	/* Half-way through the step: same pattern, length and speed. */
	t = c[0].ns + 250000000ull;
	while (now_ns() < t)
		sleep_ms(5);
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_RED, 1, 5, LED_COLOR_DOWN);
	expect(q.rc == 0, "same pattern again: %s", ioc_str(q));
	if (report_get(&r) == 0)
		expect(!strcmp(r.row[8].times, "0xa") && !strcmp(r.row[8].high, "[ red ]"),
		       "after the repeat: budget '%s' high '%s', want 0xa [ red ]",
		       r.row[8].times, r.row[8].high);
	if (expect(wait_calls(21, 2, 500 + slack + 200) >= 2, "no second step") &&
	    gpio_read(&s) == 0) {
		gpio_calls_for(&s, 21, c, 8);
		gpio_free(&s);
		d = ms_between(c[0].ns, c[1].ns);
		expect(d >= low_ms(500) && d <= 500 + ticks_to_ms(2) + slack &&
		       c[1].level == 1,
		       "repeat kept phase? second step %lld ms after the first at level %d, want 500 ms level 1",
		       (long long)d, c[1].level);
	}
	/* Another speed: a fresh start, low colour first, one new interval on. */
	sleep_ms(100);
	t = now_ns();
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 2, 5, LED_COLOR_DOWN);
	expect(q.rc == 0, "pattern at speed 2: %s", ioc_str(q));
	if (expect(wait_calls(21, 3, 250 + slack + 300) >= 3, "no step after the restart") &&
	    gpio_read(&s) == 0) {
		gpio_calls_for(&s, 21, c, 8);
		gpio_free(&s);
		d = ms_between(t, c[2].ns);
		expect(d >= low_ms(ticks_to_ms(step_ticks(2))) &&
		       d <= ticks_to_ms(step_ticks(2) + 2) + slack && c[2].level == 0,
		       "restart: step %lld ms after the request at level %d, want %d ms level 0",
		       (long long)d, c[2].level, ticks_to_ms(step_ticks(2)));
	}
	led_set(fd, 8, LED_COLOR_DOWN);
	pacer(fd, 0);
	close(fd);
	tc_end();
}

/*
 * Programming leaves the pending timer alone: with only slot 3 blinking, a
 * fast blink asked for just after one of slot 3's steps starts at slot 3's
 * next step, in the same pass, not one short interval after the request.
 */
static void case_pending_pass(void)
{
	struct gpio_state s;
	struct gpio_call c9[4], c7[4];
	int fd = led_open(), n9, n7;
	struct ioc_result q;

	tc_begin(G, "first-step-at-pending-pass");
	gpio_clear();
	if (!expect(wait_calls(9, 1, 500 + 100 + cfg.slack_ms) >= 1, "slot 3 does not step")) {
		tc_end();
		close(fd);
		return;
	}
	sleep_ms(50);
	q = led_pattern(fd, 7, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, 2, LED_COLOR_DOWN);
	expect(q.rc == 0, "pattern 7: %s", ioc_str(q));
	wait_calls(25, 1, 500 + 100 + cfg.slack_ms);
	if (gpio_read(&s) == 0) {
		n9 = gpio_calls_for(&s, 9, c9, 4);
		n7 = gpio_calls_for(&s, 25, c7, 4);
		gpio_free(&s);
		expect(n9 >= 2 && n7 >= 1 && c7[0].jiffies == c9[1].jiffies,
		       "first step of slot 7 at tick %u, slot 3's next step at %u: want the same pass",
		       n7 ? c7[0].jiffies : 0, n9 >= 2 ? c9[1].jiffies : 0);
	}
	wait_calls(25, 5, 1000);
	close(fd);
	tc_end();
}

void group_timing(void)
{
	case_board_blink();
	case_first_pass();
	case_patterns();
	case_restart();
	case_pending_pass();
}
