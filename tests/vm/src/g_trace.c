// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "trace": the module's own trace events (led_drv:led_pass,
 * led_step, led_cmd, led_force) recorded through tracefs while the module
 * blinks, runs a pattern, is forced and refuses commands.  The events must
 * come in order with the right fields, gpio_drv's calls must be the ones
 * the events tell of, each at its event's tick (a slow kernel may let a
 * tick pass before the call, never the other way), and nothing may be
 * recorded with them off.
 */
#define _GNU_SOURCE
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "ledtrace.h"
#include "vmtest.h"

/* One recording: the events and gpio_drv's trace over the same time. */
struct rec {
	struct lt_event *ev;
	size_t n;
	struct gpio_state gpio;
	char *text;
};

static int rec_start(int on)
{
	gpio_clear();
	return expect(lt_start(on) == 0, "cannot start the led_drv events");
}

static int rec_stop(struct rec *r)
{
	int gpio_ok;

	/*
	 * gpio_drv's trace first: every drive in it then came before the
	 * events stop, so each has its event (a blink still running goes on
	 * driving after the events stop).
	 */
	memset(r, 0, sizeof(*r));
	gpio_ok = gpio_read(&r->gpio) == 0;
	r->text = lt_stop();
	if (!expect(r->text != NULL, "cannot read the trace") ||
	    !expect(gpio_ok, "cannot read %s", CTL_GPIO))
		return 0;
	r->n = lt_parse(r->text, &r->ev);
	return expect(r->gpio.dropped == 0, "gpio_drv's trace lost calls");
}

static void rec_free(struct rec *r)
{
	free(r->ev);
	free(r->text);
	gpio_free(&r->gpio);
}

static int level_of(uint32_t color)
{
	return color != LED_COLOR_DOWN;
}

/* Index of the first event of `kind` (for `led` when led > 0), or -1. */
static long find(const struct rec *r, size_t from, enum lt_kind kind, uint32_t led)
{
	size_t i;

	for (i = from; i < r->n; i++)
		if (r->ev[i].kind == kind && (!led || r->ev[i].led == led))
			return (long)i;
	return -1;
}

/*
 * The lamp of `led` as its events tell it, (tick, level) in order: each
 * driven step's colour, the end colour of the step that ended the blink,
 * and a force's drive.  gpio_drv must have made exactly these calls, up to
 * the last of them (a blink still running when the recording stopped goes
 * on driving), each at its event's tick or within the slack after it,
 * never before: a step's tick is its pass's, read as the pass starts, and
 * a force's the switch's, before it drives every LED; a slow kernel (KASAN)
 * or a busy host lets a tick pass before the drive.
 */
static void expect_drives_match(const struct rec *r, uint32_t led)
{
	struct gpio_call want[256], got[256];
	int nw = 0, ng, k, same;
	size_t i;

	for (i = 0; i < r->n && nw < 254; i++) {
		const struct lt_event *e = &r->ev[i];
		struct gpio_call c = { .jiffies = e->tick, .line = board_gpio[led] };

		if (e->kind == LT_STEP && e->led == led && e->driven) {
			c.level = level_of(e->color);
			want[nw++] = c;
			c.level = level_of(e->end_color);
			if (e->ended)
				want[nw++] = c;
		} else if (e->kind == LT_FORCE && strcmp(e->mode, "resume")) {
			c.level = !strcmp(e->mode, "lit");
			want[nw++] = c;
		}
	}
	ng = gpio_calls_for(&r->gpio, board_gpio[led], got, 256);
	while (nw && ng &&
	       (int32_t)(got[ng - 1].jiffies - want[nw - 1].jiffies) > (int32_t)slack_ticks())
		ng--;
	same = ng == nw;
	for (k = 0; same && k < nw; k++) {
		int32_t late = (int32_t)(got[k].jiffies - want[k].jiffies);

		same = got[k].level == want[k].level && late >= 0 &&
		       late <= (int32_t)slack_ticks();
	}
	if (!same) {
		char g[512], w[512];

		g[0] = w[0] = 0;
		for (k = 0; k < ng && strlen(g) < sizeof(g) - 24; k++)
			snprintf(g + strlen(g), sizeof(g) - strlen(g), " %u:%d",
				 got[k].jiffies, got[k].level);
		for (k = 0; k < nw && strlen(w) < sizeof(w) - 24; k++)
			snprintf(w + strlen(w), sizeof(w) - strlen(w), " %u:%d",
				 want[k].jiffies, want[k].level);
		tc_fail("LED %u: gpio_drv's calls (tick:level)%s; the events give%s", led, g, w);
	}
}

/* Every step is followed, in its pass, by the pass's own event naming it. */
static void expect_passes_name_steps(const struct rec *r)
{
	size_t i;

	for (i = 0; i < r->n; i++) {
		const struct lt_event *e = &r->ev[i];
		long p;

		if (e->kind != LT_STEP)
			continue;
		p = find(r, i + 1, LT_PASS, 0);
		if (!expect(p >= 0, "%s: no pass event after it", lt_str(e)))
			return;
		expect(r->ev[p].tick == e->tick && (r->ev[p].stepped & (1u << e->led)) &&
		       (int32_t)(r->ev[p].wake - e->tick) > 0,
		       "%s, then %s", lt_str(e), lt_str(&r->ev[p]));
	}
}

/* The one command event of the recording, with these fields. */
static long expect_cmd(const struct rec *r, size_t from, const char *cmd, uint32_t led,
		       long result)
{
	long c = find(r, from, LT_CMD, 0);

	if (!expect(c >= 0, "no led_cmd event for %s", cmd))
		return -1;
	expect(!strcmp(r->ev[c].cmd, cmd) && r->ev[c].led == led && r->ev[c].result == result,
	       "%s, want cmd=%s led=%u result=%ld", lt_str(&r->ev[c]), cmd, led, result);
	return c;
}

/*
 * A finite blink of `led` from a recording: the command, then `n` steps
 * through the pattern's bits with the budget counting down, the last one
 * ending it with `end`, all driven.
 */
static void expect_blink(const struct rec *r, const char *cmd, uint32_t led, uint64_t pattern,
			 uint32_t len, uint32_t lo, uint32_t hi, uint32_t n, uint32_t end,
			 uint32_t speed)
{
	long c = expect_cmd(r, 0, cmd, led, 0);
	uint32_t k = 0, prev = 0;
	size_t i;

	if (c < 0)
		return;
	expect(find(r, 0, LT_STEP, led) > c, "a step of LED %u before its command", led);
	for (i = (size_t)c; i < r->n; i++) {
		const struct lt_event *e = &r->ev[i];
		uint32_t pos = k % len;
		uint32_t color = (pattern >> pos) & 1 ? hi : lo;

		if (e->kind != LT_STEP || e->led != led)
			continue;
		if (!expect(k < n, "step %u of a blink of %u: %s", k, n, lt_str(e)))
			break;
		expect(e->pos == pos && e->color == color && e->left == n - 1 - k && e->driven &&
		       e->ended == (k == n - 1) && e->end_color == end,
		       "step %u: %s, want pos=%u color=0x%x driven left=%u ended=%d end_color=0x%x",
		       k, lt_str(e), pos, color, n - 1 - k, k == n - 1, end);
		/*
		 * Steps come a step interval apart or later, never sooner, the
		 * first after the tick the command started at.
		 */
		expect((int32_t)(e->tick - (k ? prev : r->ev[c].tick)) >= (int32_t)step_ticks(speed),
		       "step %u at tick %u, %u ticks after %u", k, e->tick, e->tick - prev,
		       k ? prev : r->ev[c].tick);
		prev = e->tick;
		k++;
	}
	expect_eq(k, n, "steps of the blink");
	expect_drives_match(r, led);
	expect_passes_name_steps(r);
}

static void case_blink(int fd)
{
	const uint32_t led = 2, steps = 4, speed = 5;
	struct ioc_result q;
	struct rec r;

	if (!rec_start(1))
		return;
	q = led_blink(fd, led, LED_COLOR_DOWN, LED_COLOR_GREEN, speed, steps, 0, LED_COLOR_RED);
	expect(q.rc == 0, "blink: %s", ioc_str(q));
	wait_calls(board_gpio[led], steps + 1);
	if (rec_stop(&r))
		expect_blink(&r, "blink", led, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, steps,
			     LED_COLOR_RED, speed);
	rec_free(&r);
}

static void case_pattern(int fd)
{
	const uint32_t led = 4, speed = 5;
	const uint64_t bits = 0x2d;
	struct ioc_result q;
	struct rec r;

	if (!rec_start(1))
		return;
	q = led_pattern(fd, led, bits, 6, LED_COLOR_DOWN, LED_COLOR_RED, speed, 1,
			LED_COLOR_GREEN);
	expect(q.rc == 0, "pattern: %s", ioc_str(q));
	wait_calls(board_gpio[led], 7);
	if (rec_stop(&r))
		expect_blink(&r, "pattern", led, bits, 6, LED_COLOR_DOWN, LED_COLOR_RED, 6,
			     LED_COLOR_GREEN, speed);
	rec_free(&r);
}

static const char *trace_file(void)
{
	static char p[96];

	snprintf(p, sizeof(p), "%s/trace", tracing_dir());
	return p;
}

/* Suppressed steps of `led` in the trace so far, waiting for `n` of them. */
static int wait_suppressed(uint32_t led, int n)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	int have;

	for (;;) {
		char *text = read_file(trace_file(), NULL);
		struct lt_event *ev = NULL;
		size_t k, m = text ? lt_parse(text, &ev) : 0;

		have = 0;
		for (k = 0; k < m; k++)
			have += ev[k].kind == LT_STEP && ev[k].led == led && !ev[k].driven;
		free(ev);
		free(text);
		if (have >= n || now_ns() > end)
			return have;
		sleep_ms(20);
	}
}

/*
 * An endless blink under force dark and resume: the force's event and its
 * command, the blink's steps suppressed between dark and resume and driven
 * around them, and the lamps' drives where the events put them.
 */
static void case_force(int fd)
{
	const uint32_t led = 2;
	struct ioc_result q;
	struct rec r;
	long dark, resume, i;
	int before = 0, during = 0, after = 0;

	if (!rec_start(1))
		return;
	q = led_pattern(fd, led, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 10, LED_TIMES_ENDLESS,
			LED_COLOR_DOWN);
	expect(q.rc == 0, "pattern: %s", ioc_str(q));
	wait_calls(board_gpio[led], 2);
	q = led_force(fd, LED_FORCE_DARK);
	expect(q.rc == 0, "force dark: %s", ioc_str(q));
	expect(wait_suppressed(led, 2) >= 2, "no suppressed steps of LED %u while forced", led);
	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0, "force resume: %s", ioc_str(q));
	wait_calls(board_gpio[led], wait_calls(board_gpio[led], 0) + 2);
	if (!rec_stop(&r))
		goto out;
	dark = find(&r, 0, LT_FORCE, 0);
	resume = dark >= 0 ? find(&r, (size_t)dark + 1, LT_FORCE, 0) : -1;
	if (!expect(dark >= 0 && resume > dark, "want two led_force events"))
		goto out;
	expect(!strcmp(r.ev[dark].mode, "dark") && r.ev[dark].was == 1 && r.ev[dark].now == 0,
	       "%s, want mode=dark sw_ctl=1->0", lt_str(&r.ev[dark]));
	expect(!strcmp(r.ev[resume].mode, "resume") && r.ev[resume].was == 0 &&
	       r.ev[resume].now == 1, "%s, want mode=resume sw_ctl=0->1", lt_str(&r.ev[resume]));
	expect_cmd(&r, (size_t)dark, "force", 0, 0);
	expect_cmd(&r, (size_t)resume, "force", 0, 0);
	for (i = 0; i < (long)r.n; i++) {
		const struct lt_event *e = &r.ev[i];

		if (e->kind != LT_STEP)
			continue;
		if (i < dark || i > resume) {
			before += i < dark;
			after += i > resume;
			expect(e->driven, "%s: outside the force", lt_str(e));
		} else {
			during += e->led == led;
			expect(!e->driven, "%s: while forced", lt_str(e));
		}
	}
	expect(before >= 2 && during >= 2 && after >= 2,
	       "steps of LED %u: %d before the force, %d during, %d after", led, before, during,
	       after);
	expect_drives_match(&r, led);
	expect_passes_name_steps(&r);
out:
	rec_free(&r);
}

/* Refused and plain commands: one event each, with the code returned. */
static void case_refused(int fd)
{
	const unsigned long unknown = 0x4c09;
	struct ioc_result q;
	uint32_t st, col;
	struct rec r;
	long c;

	if (!rec_start(1))
		return;
	q = led_set(fd, 19, LED_COLOR_RED);
	expect(q.rc == LED_ERR_INDEX, "set 19: %s", ioc_str(q));
	q = led_force(fd, 7);
	expect(q.rc == LED_ERR_FORCE_MODE, "force 7: %s", ioc_str(q));
	q = led_ioc(fd, unknown, NULL);
	expect(q.rc == -1, "command 0x%lx: %s", unknown, ioc_str(q));
	q = led_status(fd, 1, &st, &col);
	expect(q.rc == 0, "status 1: %s", ioc_str(q));
	if (!rec_stop(&r))
		goto out;
	c = expect_cmd(&r, 0, "set", 19, LED_ERR_INDEX);
	expect(c < 0 || r.ev[c].color == LED_COLOR_RED, "%s: want the SET's colour 0x%x",
	       lt_str(&r.ev[c]), LED_COLOR_RED);
	c = c < 0 ? -1 : expect_cmd(&r, (size_t)c + 1, "force", 0, LED_ERR_FORCE_MODE);
	c = c < 0 ? -1 : expect_cmd(&r, (size_t)c + 1, "0x4c09", 0, -1);
	c = c < 0 ? -1 : expect_cmd(&r, (size_t)c + 1, "status", 1, 0);
	expect(c < 0 || find(&r, (size_t)c + 1, LT_CMD, 0) < 0, "more led_cmd events than commands");
	expect(find(&r, 0, LT_FORCE, 0) < 0, "a refused force has a led_force event");
	if (tc_failed())
		tc_note("trace: %s", r.text);
out:
	rec_free(&r);
}

/* With the events off the module does its work and nothing is recorded. */
static void case_disabled(int fd)
{
	const uint32_t led = 2;
	struct ioc_result q;
	struct rec r;

	if (!rec_start(0))
		return;
	q = led_blink(fd, led, LED_COLOR_DOWN, LED_COLOR_GREEN, 10, 2, 0, LED_COLOR_DOWN);
	expect(q.rc == 0, "blink: %s", ioc_str(q));
	led_set(fd, 19, LED_COLOR_RED);
	expect_eq(wait_calls(board_gpio[led], 3), 3, "drives of the blink");
	if (rec_stop(&r))
		expect_eq(lt_count_lines(r.text), 0, "led_drv events with the events off");
	rec_free(&r);
}

static void case_available(int fd)
{
	(void)fd;
	if (!lt_available()) {
		tc_skip("this kernel has no led_drv events (no event tracing)");
		group_stop();
	}
}

static const struct vm_case cases[] = {
	{ "events-available", case_available, 0 },
	{ "blink", case_blink, CASE_FRESH },
	{ "pattern", case_pattern, CASE_FRESH },
	{ "force", case_force, CASE_FRESH },
	{ "refused", case_refused, CASE_FRESH },
	{ "disabled", case_disabled, CASE_FRESH },
};

const struct vm_group group_trace = VM_GROUP("trace", cases);
