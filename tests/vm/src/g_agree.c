// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "agree": a ledsim script played against the real module with the
 * real ledctl, for the host to hold against ledsim's own run of it.
 *
 * The case runs the script below from a fresh load: each command through
 * /bin/ledctl, each wait as a sleep.  It checks ledctl's exit codes and
 * that the trace lost nothing, and prints what the host's ledsim_agree
 * needs (tests/ledsim/agree.cpp), ticks counted from the load:
 *   VMTEST-AGREE hz HZ load LOAD slack SLACK
 *   VMTEST-AGREE cmd FROM TO EXIT WORD...	ledctl ran between these ticks
 *   VMTEST-AGREE drive TICK LINE LEVEL	gpio_drv's trace
 *   VMTEST-AGREE passes-from TICK	the blink timer's expiries were traced
 *   VMTEST-AGREE pass TICK		from TICK on, and here is each one
 *   VMTEST-AGREE event TEXT		the module's led_drv trace events, as
 *					tracefs shows them (kernels with them)
 *   VMTEST-AGREE end TICK
 * The kernel's tick counter is read before and after each ledctl run: from
 * /proc/timer_list where it shows it (kernels with one-shot ticks), else
 * from times(), which counts the same ticks when HZ is USER_HZ.
 *
 * Where the kernel traces timer expiries, the blink timer's passes are
 * traced over the script: a busy host delays passes at random, and a late
 * pass of one blink can take another's step along with it, so only the
 * passes that really ran let the host replay the run tick for tick.
 * Where the kernel has the module's own events, they are recorded with
 * them: each command's tick and each step's come from the module itself.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ledtrace.h"
#include "vmtest.h"

#define LEDCTL "/bin/ledctl"
/* The blink timer's callback, as the kernel's trace names it (4.15 on). */
#define TIMER_FN ENGINE_TIMER_FN

/*
 * The script, in ledsim's form, with the exit code ledctl must give.
 * Steps are long enough in ticks at 100 and 250 Hz that the blinks do not
 * all fall on one pass; everything has settled by the final wait.
 */
static const struct {
	const char *line;
	int exit;
} script[] = {
	{ "set 3 off", 0 },		/* the board's own blink stops */
	{ "set 2 green", 0 },
	{ "wait 300", 0 },
	{ "pattern 4 0x2d 6 off green 5 2 off", 0 },
	{ "wait 200", 0 },
	{ "blink 5 off green 2 6 0 green", 0 },
	{ "wait 500", 0 },
	{ "set 19 red", 1 },		/* refused: no such LED */
	{ "force dark", 0 },		/* blinks go on stepping, undriven */
	{ "wait 300", 0 },
	{ "force resume", 0 },
	{ "pattern 6 0x1 2 off green 50 3 off", 0 },	/* a step at every pass */
	{ "wait 1500", 0 },
	{ "set 2 off", 0 },
	{ "wait 500", 0 },
};

/* The low 32 bits of the kernel's tick counter; -1 when not to be had. */
static int jiffies_now(uint32_t *j)
{
	char *text = read_file("/proc/timer_list", NULL), *at;
	int ok = -1;

	at = text ? strstr(text, "\njiffies: ") : NULL;
	if (at) {
		*j = (uint32_t)strtoull(at + 10, NULL, 10);
		ok = 0;
	} else if (sysconf(_SC_CLK_TCK) == cfg.hz) {
		*j = (uint32_t)times(NULL);
		ok = 0;
	}
	free(text);
	return ok;
}

struct ran {
	uint32_t from, to;
	int exit;
};

/*
 * Runs one command line through ledctl: its exit code, 128 + the signal
 * that killed it, or -1 when it could not be run.
 */
static int ledctl(const char *line)
{
	char buf[128], *argv[16], *save, *w;
	int argc = 0, status;
	char *out;

	argv[argc++] = LEDCTL;
	snprintf(buf, sizeof(buf), "%s", line);
	for (w = strtok_r(buf, " ", &save); w && argc < 15; w = strtok_r(NULL, " ", &save))
		argv[argc++] = w;
	argv[argc] = NULL;
	out = run_capture(argv, NULL, &status);
	free(out);
	if (!out)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static void print_event(const char *line, size_t len)
{
	vt_log("VMTEST-AGREE event %.*s", (int)len, line);
}

static void case_script(int fd)
{
	const size_t n = sizeof(script) / sizeof(script[0]);
	struct ran ran[sizeof(script) / sizeof(script[0])];
	struct gpio_state s;
	uint32_t load, end, traced_from = 0;
	unsigned long pass;
	const char *at;
	char *trace = NULL;
	int traced, events;
	size_t i;
	int k;

	(void)fd;
	if (access(LEDCTL, X_OK) < 0 || jiffies_now(&end) < 0) {
		tc_skip("needs %s, and jiffies in /proc/timer_list or HZ %d as USER_HZ",
			LEDCTL, cfg.hz);
		return;
	}
	k = ledctl("--version");
	if (k) {
		tc_skip("%s --version does not run here: exit %d", LEDCTL, k);
		return;
	}
	if (!expect(load_tick(&load) == 0, "no load drive in the trace"))
		return;
	/* The counter read must be the one gpio_drv stamps: just past the load. */
	if (!expect(end - load < (uint32_t)cfg.hz * 60, "tick counter %u, load at %u", end, load))
		return;
	traced = timer_trace_start() == 0;
	if (traced)
		jiffies_now(&traced_from);
	else
		tc_note("no timer trace in this kernel: ledsim models the passes");
	events = lt_available() && (traced ? lt_enable(1) : lt_start(1)) == 0;
	if (!events)
		tc_note("no led_drv events in this kernel: the host places the commands");
	for (i = 0; i < n; i++) {
		if (!strncmp(script[i].line, "wait ", 5)) {
			sleep_ms(atoi(script[i].line + 5));
			continue;
		}
		jiffies_now(&ran[i].from);
		ran[i].exit = ledctl(script[i].line);
		jiffies_now(&ran[i].to);
		expect(ran[i].exit == script[i].exit, "ledctl %s: exit %d, want %d",
		       script[i].line, ran[i].exit, script[i].exit);
	}
	jiffies_now(&end);
	if (traced || events) {
		trace = traced ? timer_trace_stop() : lt_stop();
		if (events)
			lt_enable(0);
		expect(trace != NULL, "cannot read the trace");
	}
	if (!expect(gpio_read(&s) == 0, "cannot read %s", CTL_GPIO)) {
		free(trace);
		return;
	}
	expect(s.dropped == 0, "the trace lost %llu drives", (unsigned long long)s.dropped);

	vt_log("VMTEST-AGREE hz %d load %u slack %u", cfg.hz, load,
	       slack_ticks() + (uint32_t)cfg.late_ticks);
	for (i = 0; i < n; i++)
		if (strncmp(script[i].line, "wait ", 5))
			vt_log("VMTEST-AGREE cmd %u %u %d %s", ran[i].from - load, ran[i].to - load,
			       ran[i].exit, script[i].line);
	for (k = 0; k < s.ncalls; k++)
		if (s.calls[k].ok)
			vt_log("VMTEST-AGREE drive %u %d %d", s.calls[k].jiffies - load,
			       s.calls[k].line, s.calls[k].level);
	if (trace && events)
		lt_each_line(trace, print_event);
	if (trace && traced) {
		vt_log("VMTEST-AGREE passes-from %u", traced_from - load);
		for (at = timer_trace_next(trace, TIMER_FN, &pass); at;
		     at = timer_trace_next(at, TIMER_FN, &pass))
			vt_log("VMTEST-AGREE pass %u", (uint32_t)pass - load);
	}
	vt_log("VMTEST-AGREE end %u", end - load);
	tc_note("%zu script lines, %d drives, %u ticks at %d Hz", n, s.ncalls, end - load, cfg.hz);
	gpio_free(&s);
	free(trace);
}

static const struct vm_case cases[] = {
	{ "ledctl-script", case_script, CASE_FRESH },
};

const struct vm_group group_agree = VM_GROUP("agree", cases);
