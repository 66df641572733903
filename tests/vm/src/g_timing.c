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
 *
 * Step periods are checked in ticks, from the jiffies gpio_drv stamps on
 * each drive: a step is never early, and as a rule (the median) late by no
 * more than the timer wheel rounds.  Any single step may be later by
 * slack_ticks(), the emulator's allowance for a late timer.  A request's
 * tick is the one its led_cmd event names; on a kernel without the events
 * only its ktime is known, and the tick figures are turned into ktime by
 * the tick length measured in this VM.  Waits for steps wait
 * for their count, never for a fixed time.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ledtrace.h"
#include "vmtest.h"

static int64_t ms_between(uint64_t a, uint64_t b)
{
	return ((int64_t)b - (int64_t)a) / 1000000;
}

#define PACER_SLOT 12	/* its line is shared with slot 11, unused by the cases */

static void pacer(int fd, int on)
{
	if (on) {
		led_pattern(fd, PACER_SLOT, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 100,
			    LED_TIMES_ENDLESS, 0);
		/* Its own first step waits for the pending pass; from then on
		 * the timer runs every tick or two. */
		gpio_clear();
		wait_calls(board_gpio[PACER_SLOT], 2);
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
 * Checks the spacing in ticks of consecutive drives c[0..n-1], each `ticks`
 * after the one before: never early, late by at most `late` ticks as a rule
 * (the median, which must not be short either), and by slack_ticks() more
 * at worst.
 */
static void expect_spacing(const char *what, const struct gpio_call *c, int n,
			   uint32_t ticks, uint32_t late)
{
	uint32_t dj[64];
	int i, m = 0;

	for (i = 1; i < n && m < 64; i++) {
		dj[m] = c[i].jiffies - c[i - 1].jiffies;
		/* gpio_drv stamps the drive, the pass times from its start: the
		 * tick may turn in between, so one tick short is possible. */
		if (!expect(dj[m] + 1 >= ticks && dj[m] <= ticks + late + slack_ticks(),
			    "%s: step %d came %u ticks (%lld ms) after the one before, want %u (+%u, at worst +%u)",
			    what, i, dj[m], (long long)ms_between(c[i - 1].ns, c[i].ns), ticks,
			    late, late + slack_ticks()))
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

/*
 * Checks that c, a slot's first step, came `ticks` after the load (at
 * tick `load`): not early, and late by at most `late` plus slack_ticks().
 */
static void expect_after_load(const char *what, const struct gpio_call *c, uint32_t load,
			      uint32_t ticks, uint32_t late)
{
	uint32_t d = c->jiffies - load;

	expect(d + 1 >= ticks && d <= ticks + late + slack_ticks(),
	       "%s %u ticks (%lld ms) after load, want %u (+%u, at worst +%u)", what, d,
	       (long long)ms_between(led_load_ns, c->ns), ticks, late, late + slack_ticks());
}

static void case_board_blink(int fd)
{
	struct gpio_state s;
	struct gpio_call c[32];
	uint32_t load = 0;
	int n, i, alt = 1;

	/* Steps at 0.5, 1.0, 1.5, 2.0, 2.5 s after load: dark, red, dark, ... */
	n = wait_calls(board_gpio[3], 5);
	if (!expect(n >= 5, "slot 3 stepped %d times in %d s, want 5", n, PROGRESS_MS / 1000) ||
	    !expect(load_tick(&load) == 0 && gpio_read(&s) == 0, "cannot read the trace"))
		return;
	n = gpio_calls_for(&s, board_gpio[3], c, 32);
	gpio_free(&s);
	for (i = 0; i < n; i++)
		alt &= c[i].level == (i & 1);
	expect(alt, "slot 3 showed %s, want alternating from dark", calls_str(c, n));
	/* The first pass, HZ / 4 after load, sets the timer for this step. */
	expect_after_load("first step", &c[0], load, step_ticks(1),
			  wheel_late(cfg.hz / 4) + wheel_late(cfg.hz / 4));
	expect_spacing("slot 3", c, n, step_ticks(1), wheel_late(step_ticks(1)));
	tc_note("slot 3 steps: %u ticks = %lld ms apart (HZ %d)",
		c[1].jiffies - c[0].jiffies, (long long)ms_between(c[0].ns, c[1].ns), cfg.hz);
}

/*
 * The first timer pass comes HZ / 4 after load: a fast blink asked for
 * before it starts there, and then steps at every tick.  A request that
 * came after the first pass (the suite itself ran slowly) proves nothing:
 * the module is loaded afresh and the request made again.
 */
static void case_first_pass(int unused)
{
	struct gpio_state s;
	struct gpio_call *c = NULL;
	int fd = -1, n = 0, tries;
	uint32_t load = 0;
	int64_t asked = 0;
	struct ioc_result q;

	for (tries = 0; tries < 5; tries++) {
		if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)))
			return;
		fd = led_open();
		q = led_pattern(fd, 4, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 100,
				LED_TIMES_ENDLESS, 0);
		asked = ms_between(led_load_ns, now_ns());
		if (asked < ticks_to_ms((uint32_t)cfg.hz / 4) - ticks_to_ms(2))
			break;
		close(fd);
		fd = -1;
	}
	if (!expect(fd >= 0, "the request came %lld ms after load, after the first pass, %d times",
		    (long long)asked, tries))
		return;
	expect(q.rc == 0, "pattern 4 at speed 100: %s", ioc_str(q));
	n = wait_calls(board_gpio[4], 3);
	led_set(fd, 4, LED_COLOR_DOWN);
	close(fd);
	if (!expect(n >= 3, "slot 4 stepped %d times in %d s, want 3", n, PROGRESS_MS / 1000) ||
	    !expect(load_tick(&load) == 0 && gpio_read(&s) == 0, "cannot read the trace"))
		return;
	c = calloc((size_t)s.ncalls + 1, sizeof(*c));
	n = c ? gpio_calls_for(&s, board_gpio[4], c, s.ncalls) : 0;
	gpio_free(&s);
	if (expect(n >= 3, "slot 4 stepped %d times", n)) {
		expect_after_load("first step", &c[0], load, (uint32_t)cfg.hz / 4,
				  wheel_late((uint32_t)cfg.hz / 4));
		/* The last drive is the set that stopped it. */
		/* Speed 100 asks for a step at every tick (an interval of 1 or 0). */
		expect_spacing("speed 100", c, n - 1, 1, wheel_late(1));
		tc_note("%d steps in %lld ms", n - 1,
			(long long)ms_between(c[0].ns, c[n - 2].ns));
	}
	free(c);
}

/*
 * A request whose first step is timed.  Where the kernel has the module's
 * trace events, its led_cmd event gives the tick the command ran at, and
 * the first step is timed in ticks, exactly as the module counts them.
 * Without them only the ktime of the request is known.
 */
struct request {
	uint64_t ns;
	uint32_t tick;
	int traced;
};

static void request_begin(struct request *r)
{
	r->traced = lt_start_event("led_cmd") == 0;
	r->ns = now_ns();
}

/* After the command: the tick of the last led_cmd event recorded. */
static void request_end(struct request *r)
{
	struct lt_event *ev = NULL;
	char *text;
	size_t n, i;

	if (!r->traced)
		return;
	text = lt_stop();
	n = text ? lt_parse(text, &ev) : 0;
	r->traced = 0;
	for (i = n; i-- > 0;)
		if (ev[i].kind == LT_CMD) {
			r->tick = ev[i].tick;
			r->traced = 1;
			break;
		}
	free(ev);
	free(text);
}

/* The index of the first of c[0..n-1] driven after the request, or -1. */
static int first_after(const struct request *r, const struct gpio_call *c, int n)
{
	int i;

	for (i = 0; i < n; i++)
		if (r->traced ? (int32_t)(c[i].jiffies - r->tick) > 0 : c[i].ns > r->ns)
			return i;
	return -1;
}

/*
 * Checks c, the first step of a blink asked for by r, due `ticks` after
 * the request at a pass that comes every tick or two (the pacer).
 *
 * In ticks (led_cmd known): the pass is never early, and gpio_drv stamps
 * its drive in that pass's tick or later; late by the pacer's two ticks
 * and slack_ticks() at most.
 *
 * In ktime: the figures in ticks become ktime by the measured tick length:
 * up to two ticks short (the request came part-way through its tick, and
 * gpio_drv's stamp may lag the tick turning), and late as above.
 */
static void expect_after_request(const char *what, const struct request *r,
				 const struct gpio_call *c, uint32_t ticks)
{
	if (r->traced) {
		uint32_t d = c->jiffies - r->tick;

		if (expect(d >= ticks && d <= ticks + 2 + slack_ticks(),
			   "%s %u ticks after the command's tick %u, want %u (at worst +%u)",
			   what, d, r->tick, ticks, 2 + slack_ticks()))
			tc_note("%s %u ticks after the command, want %u", what, d, ticks);
	} else {
		int64_t d_ms = ms_between(r->ns, c->ns);
		int least = ticks_to_ms(ticks > 2 ? ticks - 2 : 0);
		int most = ticks_to_ms(ticks + 2 + slack_ticks()) + 1;

		expect(d_ms >= least && d_ms <= most,
		       "%s %lld ms after the request, want %d (%d..%d: %u ticks of %u us)", what,
		       (long long)d_ms, ticks_to_ms(ticks), least, most, ticks,
		       cfg.tick_ns / 1000);
	}
}

static void case_patterns(int fd)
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

	pacer(fd, 1);
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		struct gpio_state s;
		struct gpio_call c[16];
		int line = board_gpio[cases[k].slot], n, i, same = 1;
		uint32_t step = step_ticks(cases[k].speed);
		int finite = cases[k].times != 0xFFFF;
		int nsteps = finite ? cases[k].nlev - 1 : cases[k].nlev;
		struct request rq;
		struct ioc_result q;

		gpio_clear();
		request_begin(&rq);
		q = led_pattern(fd, cases[k].slot, cases[k].pattern, cases[k].len, cases[k].lo,
				cases[k].hi, cases[k].speed, cases[k].times, cases[k].end);
		request_end(&rq);
		if (!expect(q.rc == 0, "%s: %s", cases[k].name, ioc_str(q)))
			continue;
		wait_calls(line, cases[k].nlev);
		if (!finite)
			led_set(fd, cases[k].slot, LED_COLOR_DOWN);
		if (!expect(gpio_read(&s) == 0, "cannot read the trace"))
			continue;
		n = gpio_calls_for(&s, line, c, 16);
		gpio_free(&s);
		if (!finite)
			n--;	/* the set that stopped it */
		for (i = 0; i < cases[k].nlev; i++)
			same &= i < n && c[i].level == cases[k].levels[i];
		expect(same && (finite ? n == cases[k].nlev : n >= cases[k].nlev),
		       "%s: lamp showed %s", cases[k].name, calls_str(c, n));
		if (n >= nsteps) {
			char what[80];

			/* The first step is one interval after the request, at the
			 * first pass at or after it. */
			snprintf(what, sizeof(what), "%s: first step", cases[k].name);
			expect_after_request(what, &rq, &c[0], step);
			expect_spacing(cases[k].name, c, nsteps, step, 2);
			/* Same pass: the tick may turn between the two drives, but
			 * a step due after the last one is two ticks or more on
			 * (every case's interval is at least 2 ticks). */
			if (finite && n > nsteps)
				expect(c[nsteps].jiffies - c[nsteps - 1].jiffies <= 1,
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
	}
	pacer(fd, 0);
}

/* A running blink asked for again keeps its rhythm unless pattern, length
 * or speed change; then it starts afresh at step 0. */
static void case_restart(int fd)
{
	struct gpio_state s;
	struct gpio_call c[8];
	uint64_t t;
	uint32_t dj;
	int i, n, want;
	struct request rq;
	struct ioc_result q;
	struct report r;

	pacer(fd, 1);
	gpio_clear();
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 1, 2, LED_COLOR_DOWN);
	expect(q.rc == 0, "pattern 8: %s", ioc_str(q));
	if (!expect(wait_calls(board_gpio[8], 1) >= 1, "no first step") ||
	    !expect(gpio_read(&s) == 0, "cannot read the trace"))
		return;
	gpio_calls_for(&s, board_gpio[8], c, 8);
	gpio_free(&s);
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		expect(!strcmp(r.row[8].times, "0x3"), "budget after one step '%s', want 0x3",
		       r.row[8].times);
	/* Half-way through the step: same pattern, length and speed. */
	t = c[0].ns + 250000000ull;
	while (now_ns() < t)
		sleep_ms(5);
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_RED, 1, 5, LED_COLOR_DOWN);
	expect(q.rc == 0, "same pattern again: %s", ioc_str(q));
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		expect(!strcmp(r.row[8].times, "0xa") && !strcmp(r.row[8].high, "[ red ]"),
		       "after the repeat: budget '%s' high '%s', want 0xa [ red ]",
		       r.row[8].times, r.row[8].high);
	if (expect(wait_calls(board_gpio[8], 2) >= 2, "no second step") &&
	    expect(gpio_read(&s) == 0, "cannot read the trace")) {
		gpio_calls_for(&s, board_gpio[8], c, 8);
		gpio_free(&s);
		dj = c[1].jiffies - c[0].jiffies;
		expect(dj + 1 >= step_ticks(1) && dj <= step_ticks(1) + 2 + slack_ticks() &&
		       c[1].level == 1,
		       "repeat kept phase? second step %u ticks after the first at level %d, want %u ticks level 1",
		       dj, c[1].level, step_ticks(1));
	}
	/* Another speed: a fresh start, low colour first, one new interval on. */
	sleep_ms(100);
	request_begin(&rq);
	q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 2, 5, LED_COLOR_DOWN);
	request_end(&rq);
	expect(q.rc == 0, "pattern at speed 2: %s", ioc_str(q));
	/* The old blink may have stepped again before the request when the
	 * suite ran slowly: the restart's first step is the first drive after
	 * the request. */
	for (i = -1, want = 3; i < 0 && want <= 6; want++) {
		if (!expect(wait_calls(board_gpio[8], want) >= want, "no step after the restart") ||
		    !expect(gpio_read(&s) == 0, "cannot read the trace"))
			break;
		n = gpio_calls_for(&s, board_gpio[8], c, 8);
		gpio_free(&s);
		i = first_after(&rq, c, n);
	}
	if (expect(i >= 0, "no drive of slot 8 after the restart")) {
		expect(c[i].level == 0, "restart: first step at level %d, want 0", c[i].level);
		expect_after_request("restart: first step", &rq, &c[i], step_ticks(2));
	}
	led_set(fd, 8, LED_COLOR_DOWN);
	pacer(fd, 0);
}

/*
 * Programming leaves the pending timer alone: with only slot 3 blinking, a
 * fast blink asked for just after one of slot 3's steps starts at slot 3's
 * next step, in the same pass, not one short interval after the request.
 */
static void case_pending_pass(int fd)
{
	struct gpio_state s;
	struct gpio_call c9[4], c7[4];
	int n9 = 0, n7 = 0, tries;
	uint64_t asked = 0;
	struct ioc_result q;

	/*
	 * The request must come between two of slot 3's steps.  If the suite
	 * ran so slowly that slot 3's next step came first, the case proves
	 * nothing; it waits for slot 7 to end and asks again.
	 */
	for (tries = 0; tries < 5; tries++) {
		gpio_clear();
		if (!expect(wait_calls(board_gpio[3], 1) >= 1, "slot 3 does not step"))
			break;
		sleep_ms(50);
		q = led_pattern(fd, 7, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 25, 2,
				LED_COLOR_DOWN);
		asked = now_ns();
		expect(q.rc == 0, "pattern 7: %s", ioc_str(q));
		wait_calls(board_gpio[3], 2);
		wait_calls(board_gpio[7], 1);
		if (!expect(gpio_read(&s) == 0, "cannot read the trace"))
			return;
		n9 = gpio_calls_for(&s, board_gpio[3], c9, 4);
		n7 = gpio_calls_for(&s, board_gpio[7], c7, 4);
		gpio_free(&s);
		/* Slot 7 runs 4 steps and its end colour: let it end first. */
		wait_calls(board_gpio[7], 5);
		if (n9 >= 2 && c9[1].ns > asked)
			break;
	}
	/*
	 * One pass drives slot 3, then slot 7, and gpio_drv stamps each call
	 * with the tick it is made in: a pass slowed down (KCSAN's delays, a
	 * starved host) can end a tick after it began.  A pass of slot 7's
	 * own would come a whole step interval after the request, far from
	 * slot 3's next step.
	 */
	expect(n9 >= 2 && n7 >= 1 && (uint32_t)(c7[0].jiffies - c9[1].jiffies) <= 1,
	       "first step of slot 7 at tick %u, slot 3's next step at %u: want the same pass",
	       n7 ? c7[0].jiffies : 0, n9 >= 2 ? c9[1].jiffies : 0);
	expect(tries < 5, "every request came after slot 3's next step (%d tries)", tries);
}

/*
 * Four steps c[0..3], `ticks` apart by the written rule.  A drive's stamp
 * may lag its pass's tick when the emulator stalls inside the pass, so a
 * single spacing can look short; the passes themselves are never early.
 * So: the median spacing is the rule's (late by the wheel's rounding at
 * most), and the three spacings together are not short by more than two
 * ticks nor long by more than each step's lateness and one slack.
 */
static void expect_steps(const char *what, const struct gpio_call *c, uint32_t ticks)
{
	uint32_t dj[3], span = c[3].jiffies - c[0].jiffies, late = 2 + (uint32_t)cfg.late_ticks;
	int i;

	for (i = 0; i < 3; i++)
		dj[i] = c[i + 1].jiffies - c[i].jiffies;
	qsort(dj, 3, sizeof(dj[0]), cmp_u32);
	expect(dj[1] >= ticks && dj[1] <= ticks + late,
	       "%s: steps %u, %u and %u ticks apart, want %u (+%u) as a rule", what, dj[0],
	       dj[1], dj[2], ticks, late);
	expect(span + 2 >= 3 * ticks && span <= 3 * (ticks + late) + slack_ticks(),
	       "%s: three steps in %u ticks, want %u (+%u)", what, span, 3 * ticks,
	       3 * late + slack_ticks());
}

/*
 * The default board and the step rule written out here, not taken from the
 * core's sources as the other cases take them: the real module is held
 * against the written values, so a wrong table or rule cannot agree with
 * itself.  Lines of slots 1 to 12 (slots 13 to 18 have no LED; 11 and 12
 * share line 35), slot 3 red and the rest green; a step is HZ / (2 x speed)
 * ticks, rounded down.
 */
static void case_written_rule(int fd)
{
	static const int line[NSLOTS + 1] = { 0, 32, 8, 9, 10, 13, 29, 25, 21, 22, 28, 35, 35 };
	static const struct {
		int hz;
		uint32_t speed[3], ticks[3];
	} steps[] = {
		{ 100, { 1, 5, 25 }, { 50, 10, 2 } },
		{ 250, { 1, 5, 25 }, { 125, 25, 5 } },
		{ 300, { 1, 5, 25 }, { 150, 30, 6 } },
		{ 1000, { 1, 5, 25 }, { 500, 100, 20 } },
	};
	struct report r;
	struct gpio_state s;
	struct gpio_call c[16];
	size_t k, h;
	int slot, n;

	expect(led_set(fd, 3, LED_COLOR_DOWN).rc == 0, "set 3 dark");
	if (expect(report_get(&r) == 0, "report: %s", r.error))
		for (slot = 1; slot <= NSLOTS; slot++)
			if (line[slot])
				expect(r.row[slot].gpio == line[slot], "report row %d: line %d, want %d",
				       slot, r.row[slot].gpio, line[slot]);
	for (slot = 1; slot <= NSLOTS; slot++) {
		uint32_t colour = slot == 3 ? LED_COLOR_RED : LED_COLOR_GREEN;
		struct ioc_result q;

		gpio_clear();
		q = led_set(fd, (uint32_t)slot, colour);
		expect(q.rc == 0, "set %d lit: %s", slot, ioc_str(q));
		if (!expect(gpio_read(&s) == 0, "cannot read the trace"))
			return;
		n = gpio_calls_for(&s, -1, c, 16);
		gpio_free(&s);
		if (line[slot])
			expect(n == 1 && c[0].line == line[slot] && c[0].level == 1,
			       "set %d lit drove %s, want line %d to 1", slot, calls_str(c, n),
			       line[slot]);
		else
			expect(n == 0, "set %d, a slot with no LED, drove %s", slot,
			       calls_str(c, n));
		led_set(fd, (uint32_t)slot, LED_COLOR_DOWN);
	}

	for (h = 0; h < sizeof(steps) / sizeof(steps[0]) && steps[h].hz != cfg.hz; h++)
		;
	if (!expect(h < sizeof(steps) / sizeof(steps[0]), "no written steps for HZ %d", cfg.hz))
		return;
	pacer(fd, 1);
	for (k = 0; k < 3; k++) {
		char what[48];
		struct ioc_result q;

		snprintf(what, sizeof(what), "speed %u at HZ %d", steps[h].speed[k], cfg.hz);
		gpio_clear();
		/* Four steps, then the end colour. */
		q = led_pattern(fd, 8, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, steps[h].speed[k],
				2, LED_COLOR_DOWN);
		if (!expect(q.rc == 0, "%s: %s", what, ioc_str(q)))
			continue;
		n = wait_calls(line[8], 5);
		if (!expect(n >= 5, "%s: %d drives, want 5", what, n) ||
		    !expect(gpio_read(&s) == 0, "cannot read the trace"))
			continue;
		n = gpio_calls_for(&s, line[8], c, 16);
		gpio_free(&s);
		expect_steps(what, c, steps[h].ticks[k]);
	}
	pacer(fd, 0);
}

static const struct vm_case cases[] = {
	{ "board-blink", case_board_blink, CASE_FRESH },
	{ "first-pass", case_first_pass, CASE_NOFILE },
	{ "patterns", case_patterns, 0 },
	{ "restart", case_restart, 0 },
	{ "first-step-at-pending-pass", case_pending_pass, 0 },
	{ "written-board-and-steps", case_written_rule, CASE_FRESH },
};

const struct vm_group group_timing = VM_GROUP("timing", cases);
