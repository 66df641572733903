// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "trace": the module's own trace events (led_drv:led_pass,
 * led_step, led_cmd, led_force) recorded through tracefs while the module
 * blinks, runs a pattern, is forced and refuses commands.  The events must
 * come in order with the right fields, gpio_drv's calls must be the ones
 * the events tell of, each at its event's tick (a slow kernel may let a
 * tick pass before the call, never the other way), and nothing may be
 * recorded with them off.
 *
 * Case "trace-cmd" records the same events with Debian's trace-cmd (packed
 * on x86_64: tests/vm/lib.sh), as a board's user would, and holds its
 * report against gpio_drv's trace too.  It prints what the host's
 * tests/ledsim/vm_trace_cmd.sh feeds to ledsim --from-trace:
 *   VMTEST-TRACECMD slack TICKS		how late a drive may follow its event
 *   VMTEST-TRACECMD drive JIFFIES LINE LEVEL	gpio_drv's trace
 *   VMTEST-TRACECMD report TEXT		each line of trace-cmd report
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
 * a force's drive, and an accepted SET's while not forced.  gpio_drv must
 * have made exactly these calls, up to the last of them (a blink still
 * running when the recording stopped goes on driving), each at its event's
 * tick or within the slack after it, never before: a step's tick is its
 * pass's, read as the pass starts, and a force's the switch's, before it
 * drives every LED; a slow kernel (KASAN) or a busy host lets a tick pass
 * before the drive.
 */
static void expect_drives_match(const struct rec *r, uint32_t led)
{
	struct gpio_call want[256], got[256];
	int nw = 0, ng, k, same, sw = 1;
	size_t i;

	for (i = 0; i < r->n && nw < 254; i++) {
		const struct lt_event *e = &r->ev[i];
		struct gpio_call c = { .jiffies = e->tick, .line = board_gpio[led] };

		if (e->kind == LT_FORCE)
			sw = e->now;
		if (e->kind == LT_CMD && !strcmp(e->cmd, "set") && e->led == led &&
		    e->result == 0 && sw) {
			c.level = level_of(e->color);
			want[nw++] = c;
		} else if (e->kind == LT_STEP && e->led == led && e->driven) {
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

#define TRACE_CMD "/bin/trace-cmd"
#define TC_DATA "/tmp/led_drv.dat"
#define TC_LOG "/tmp/trace-cmd-record.log"

static int tc_file_is(const char *file, char want)
{
	char p[96], *text;
	int is;

	snprintf(p, sizeof(p), "%s/%s", tracing_dir(), file);
	text = read_file(p, NULL);
	is = text && text[0] == want;
	free(text);
	return is;
}

/*
 * Starts `trace-cmd record -e led_drv` and waits until it has turned the
 * events and the tracer on (under emulation that takes seconds); what the
 * module does from then on is in its recording.  The pid, or -1.
 */
static pid_t tc_record(void)
{
	char *argv[] = { TRACE_CMD, "record", "-e", "led_drv", "-o", TC_DATA, NULL };
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	char p[96];
	pid_t pid;

	/* Off beforehand, so that seeing them on means trace-cmd is ready. */
	snprintf(p, sizeof(p), "%s/tracing_on", tracing_dir());
	write_file(p, "0");
	lt_enable(0);
	pid = fork();
	if (pid == 0) {
		int log = open(TC_LOG, O_WRONLY | O_CREAT | O_TRUNC, 0644);

		dup2(log, 1);
		dup2(log, 2);
		execv(argv[0], argv);
		_exit(127);
	}
	if (pid < 0)
		return -1;
	while (!(tc_file_is("tracing_on", '1') && tc_file_is("events/led_drv/enable", '1'))) {
		if (now_ns() > end || waitpid(pid, NULL, WNOHANG) == pid) {
			kill(pid, SIGKILL);
			waitpid(pid, NULL, 0);
			return -1;
		}
		sleep_ms(50);
	}
	return pid;
}

static void tc_note_record_log(void)
{
	char *log = read_file(TC_LOG, NULL);

	tc_note("trace-cmd record said: %s", log ? log : "(no log)");
	free(log);
}

/* Ctrl-C for trace-cmd record: it writes its file and exits 0. */
static int tc_stop(pid_t pid)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	int st = 0;

	kill(pid, SIGINT);
	while (waitpid(pid, &st, WNOHANG) != pid) {
		if (now_ns() > end) {
			kill(pid, SIGKILL);
			waitpid(pid, NULL, 0);
			return -1;
		}
		sleep_ms(50);
	}
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/*
 * Waits until none of the slots blinks, by the report (a read, which no
 * event records, unlike a status query); 0 when they all ended.
 */
static int wait_blinks_end(const uint32_t *slots, size_t n)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	struct report rep;
	size_t i;

	for (;;) {
		int blinking = report_get(&rep) != 0;

		for (i = 0; i < n && !blinking; i++)
			blinking = rep.row[slots[i]].status != 0;
		if (!blinking)
			return 0;
		if (now_ns() > end)
			return -1;
		sleep_ms(50);
	}
}

static void print_report_line(const char *line, size_t len)
{
	vt_log("VMTEST-TRACECMD report %.*s", (int)len, line);
}

/*
 * The agreement's kind of run (sets, a refused set, a pattern and a blink
 * that end, force dark and resume, a fast pattern) under trace-cmd record;
 * then trace-cmd report must name every command, lose nothing, and give
 * gpio_drv's drives of every LED it touched.
 */
static void case_trace_cmd(int fd)
{
	static const uint32_t blinks[] = { 4, 5, 6 }, board_blinks[] = { 3, 4, 6 };
	char *argv[] = { TRACE_CMD, "report", "-i", TC_DATA, NULL };
	char *out = NULL, *err = NULL;
	struct rec r = { 0 };
	int rc, xerr, k;
	size_t i, cmds = 0, forces = 0;
	pid_t pid;

	if (access(TRACE_CMD, X_OK) < 0) {
		tc_skip("no %s in this VM (packed on x86_64 from Debian's trace-cmd)", TRACE_CMD);
		return;
	}
	/* The board's own endless blinks stop first: everything then ends. */
	for (i = 0; i < 3; i++)
		led_set(fd, board_blinks[i], LED_COLOR_DOWN);
	pid = tc_record();
	if (!expect(pid > 0, "trace-cmd record did not start")) {
		tc_note_record_log();
		return;
	}
	gpio_clear();
	led_set(fd, 2, LED_COLOR_GREEN);
	led_pattern(fd, 4, 0x2d, 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 2, LED_COLOR_DOWN);
	led_blink(fd, 5, LED_COLOR_DOWN, LED_COLOR_GREEN, 2, 6, 0, LED_COLOR_GREEN);
	expect(led_set(fd, 19, LED_COLOR_RED).rc == LED_ERR_INDEX, "set 19 was not refused");
	led_force(fd, LED_FORCE_DARK);
	sleep_ms(300);	/* a few steps suppressed: nothing is timed by it */
	led_force(fd, LED_FORCE_RESUME);
	led_pattern(fd, 6, 0x1, 2, LED_COLOR_DOWN, LED_COLOR_GREEN, 50, 3, LED_COLOR_DOWN);
	expect(wait_blinks_end(blinks, 3) == 0, "the blinks did not end");
	led_set(fd, 2, LED_COLOR_DOWN);
	/* gpio_drv's trace first: each of its drives has its event by then. */
	expect(gpio_read(&r.gpio) == 0, "cannot read %s", CTL_GPIO);
	rc = tc_stop(pid);
	if (!expect(rc == 0, "trace-cmd record: exit %d", rc)) {
		tc_note_record_log();
		goto out;
	}
	rc = run_prog(TRACE_CMD, argv, &out, &err, &xerr);
	if (!expect(rc == 0 && out, "trace-cmd report: exit %d, errno %d: %s", rc, xerr,
		    err ? err : ""))
		goto out;
	expect(!strstr(out, "EVENTS DROPPED]"), "trace-cmd's recording lost events");
	r.n = lt_parse(out, &r.ev);
	for (i = 0; i < r.n; i++) {
		cmds += r.ev[i].kind == LT_CMD;
		forces += r.ev[i].kind == LT_FORCE;
	}
	expect(cmds == 8 && forces == 2, "trace-cmd report: %zu led_cmd and %zu led_force "
	       "events, want 8 and 2", cmds, forces);
	for (k = 2; k <= 6; k++)
		if (k != 3)
			expect_drives_match(&r, (uint32_t)k);
	expect(r.gpio.dropped == 0, "gpio_drv's trace lost calls");
	vt_log("VMTEST-TRACECMD slack %u", slack_ticks() + (uint32_t)cfg.late_ticks);
	for (k = 0; k < r.gpio.ncalls; k++)
		if (r.gpio.calls[k].ok)
			vt_log("VMTEST-TRACECMD drive %u %d %d", r.gpio.calls[k].jiffies,
			       r.gpio.calls[k].line, r.gpio.calls[k].level);
	lt_each_line(out, print_report_line);
	tc_note("trace-cmd report: %zu led_drv events, %d drives", r.n, r.gpio.ncalls);
out:
	unlink(TC_DATA);
	free(out);
	free(err);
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
	{ "trace-cmd", case_trace_cmd, CASE_FRESH },
};

const struct vm_group group_trace = VM_GROUP("trace", cases);
