// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "compat": the control file from a 32-bit program on a 64-bit
 * kernel.  The same ledctl commands go through the native /bin/ledctl and
 * the i386 /bin/ledctl32, each on a freshly loaded module; both must exit
 * alike, print alike and leave the module in the same state after every
 * command (its report, each slot's status query and the steady lamps).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "vmtest.h"

#define LEDCTL64 "/bin/ledctl"
#define LEDCTL32 "/bin/ledctl32"

#ifndef LED_DRV_VERSION
#define LED_DRV_VERSION "?"
#endif

/* Each command with the exit code the native program must give. */
static const struct {
	char *argv[11];
	int status;
} steps[] = {
	{ { "ledctl", "set", "2", "green", NULL }, 0 },
	{ { "ledctl", "status", "2", NULL }, 0 },
	{ { "ledctl", "blink", "6", "off", "red", "2", "0", "0", "off", NULL }, 0 },
	{ { "ledctl", "status", "6", "--json", NULL }, 0 },
	{ { "ledctl", "pattern", "4", "0x2d", "6", "off", "green", "5", "endless", "off",
	    NULL }, 0 },
	{ { "ledctl", "status", "4", NULL }, 0 },
	{ { "ledctl", "blink", "7", "off", "green", "4", "0", "0", "red", NULL }, 0 },
	{ { "ledctl", "force", "dark", NULL }, 0 },
	{ { "ledctl", "report", "--tsv", NULL }, 0 },
	{ { "ledctl", "force", "resume", NULL }, 0 },
	{ { "ledctl", "status", "2", "--json", NULL }, 0 },
	{ { "ledctl", "set", "19", "down+red", NULL }, 1 },
	{ { "ledctl", "blink", "4", "off", "red", "5", "1", "0", "off", NULL }, 1 },
	{ { "ledctl", "report", NULL }, 0 },
};
#define NSTEPS (sizeof(steps) / sizeof(steps[0]))

struct run {
	int status[NSTEPS];
	char *out[NSTEPS], *err[NSTEPS], *state[NSTEPS];
};

/* The level of the last drive of `line` in the trace, -1 for none. */
static int last_drive(const struct gpio_state *s, int line)
{
	int j;

	for (j = s->ncalls - 1; j >= 0; j--)
		if (s->calls[j].line == line)
			return s->calls[j].level;
	return -1;
}

/*
 * The module's state as text: the report, every slot's status query, and
 * for each slot that does not blink the last level the module drove its
 * line to since the load (a blinking lamp's level depends on when it is
 * read).
 */
static char *state_now(void)
{
	char *text = NULL, *rep;
	size_t size = 0, len;
	FILE *f = open_memstream(&text, &size);
	int fd = led_open();
	struct gpio_state gs;
	unsigned int i;

	if (!f)
		return NULL;
	if (gpio_read(&gs) < 0)
		memset(&gs, 0, sizeof(gs));
	rep = report_read(4096, &len, NULL);
	fprintf(f, "%s", rep ? rep : "(no report)\n");
	free(rep);
	for (i = 1; i <= NSLOTS; i++) {
		uint32_t st = 0, col = 0;
		struct ioc_result q = led_status(fd, i, &st, &col);

		fprintf(f, "slot %u: %s status %u colour 0x%x", i, ioc_str(q), st, col);
		if (board_gpio[i] && q.rc == LED_OK && st != LED_STATUS_BLINKING)
			fprintf(f, " line %d", last_drive(&gs, board_gpio[i]));
		fputc('\n', f);
	}
	gpio_free(&gs);
	if (fd >= 0)
		close(fd);
	fclose(f);
	return text;
}

/* Every step through `path` on a module loaded afresh; 0, or -1. */
static int run_steps(const char *path, struct run *r)
{
	size_t k;
	int xe;

	memset(r, 0, sizeof(*r));
	if (!expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno)))
		return -1;
	for (k = 0; k < NSTEPS; k++) {
		r->status[k] = run_prog(path, steps[k].argv, &r->out[k], &r->err[k], &xe);
		if (!expect(r->out[k] && !xe, "%s %s: could not run it: %s", path,
			    steps[k].argv[1], strerror(xe ? xe : errno)))
			return -1;
		r->state[k] = state_now();
	}
	return 0;
}

static void run_free(struct run *r)
{
	size_t k;

	for (k = 0; k < NSTEPS; k++) {
		free(r->out[k]);
		free(r->err[k]);
		free(r->state[k]);
	}
}

/* The first line where a and b differ, of each, for a message. */
static void first_diff(const char *a, const char *b, char *da, char *db, size_t n)
{
	while (*a && *a == *b) {
		const char *ea = strchr(a, '\n'), *eb = strchr(b, '\n');

		if (!ea || !eb || ea - a != eb - b || memcmp(a, b, (size_t)(ea - a)))
			break;
		a = ea + 1;
		b = eb + 1;
	}
	snprintf(da, n, "%.*s", (int)strcspn(a, "\n"), a);
	snprintf(db, n, "%.*s", (int)strcspn(b, "\n"), b);
}

/* Program output on one line, for messages. */
static const char *flat(const char *s, char *buf, size_t n)
{
	size_t i;

	for (i = 0; s[i] && i + 1 < n; i++)
		buf[i] = s[i] == '\n' ? '|' : s[i];
	buf[i] = 0;
	return buf;
}

/* The step's command line, for messages. */
static const char *step_str(size_t k)
{
	static char buf[160];
	size_t i, at = 0;

	buf[0] = 0;
	for (i = 1; steps[k].argv[i] && at < sizeof(buf); i++)
		at += (size_t)snprintf(buf + at, sizeof(buf) - at, "%s%s", i > 1 ? " " : "",
				       steps[k].argv[i]);
	return buf;
}

/* Whether this kernel runs the i386 program at all; SKIPs the case if not. */
static int ledctl32_runs(void)
{
	static char *const version[] = { "ledctl", "--version", NULL };
	struct utsname u;
	char *out, *err;
	int st, xe, runs = 0;

	if (uname(&u) == 0 && strcmp(u.machine, "x86_64")) {
		tc_skip("a %s kernel, not x86_64: no i386 ledctl32 to compare", u.machine);
		return 0;
	}
	if (access(LEDCTL32, X_OK) || access(LEDCTL64, X_OK)) {
		tc_skip("no %s or %s in this image", LEDCTL32, LEDCTL64);
		return 0;
	}
	st = run_prog(LEDCTL32, version, &out, &err, &xe);
	if (xe == ENOEXEC)
		tc_skip("this kernel runs no i386 programs (exec %s: ENOEXEC; no IA32 emulation)",
			LEDCTL32);
	else
		runs = expect(st == 0 && !xe && out && !strcmp(out, "ledctl " LED_DRV_VERSION "\n"),
			      "%s --version: exit %d, exec %s, printed '%s'", LEDCTL32, st,
			      strerror(xe), out ? out : "?");
	free(out);
	free(err);
	return runs;
}

static void case_same_results(int unused)
{
	static struct run r64, r32;
	char a[200], b[200], c[200], d[200];
	size_t k;

	if (!ledctl32_runs())
		return;
	if (run_steps(LEDCTL64, &r64) == 0 && run_steps(LEDCTL32, &r32) == 0) {
		for (k = 0; k < NSTEPS; k++) {
			expect(r64.status[k] == steps[k].status,
			       "%s: native exit %d, want %d ('%s')", step_str(k), r64.status[k],
			       steps[k].status, flat(r64.err[k], a, sizeof(a)));
			expect(r32.status[k] == r64.status[k] && !strcmp(r32.out[k], r64.out[k]) &&
			       !strcmp(r32.err[k], r64.err[k]),
			       "%s: i386 exit %d '%s' '%s', native exit %d '%s' '%s'", step_str(k),
			       r32.status[k], flat(r32.out[k], a, sizeof(a)),
			       flat(r32.err[k], b, sizeof(b)), r64.status[k],
			       flat(r64.out[k], c, sizeof(c)), flat(r64.err[k], d, sizeof(d)));
			if (!expect(r64.state[k] && r32.state[k], "%s: no state read", step_str(k)))
				continue;
			first_diff(r64.state[k], r32.state[k], a, b, sizeof(a));
			expect(!strcmp(r64.state[k], r32.state[k]),
			       "after %s the module differs: native '%s', i386 '%s'", step_str(k),
			       a, b);
		}
	}
	run_free(&r64);
	run_free(&r32);
	/* Leave the module as the next group expects it. */
	expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno));
}

static const struct vm_case cases[] = {
	{ "ledctl32-same-results", case_same_results, CASE_NOFILE },
};

const struct vm_group group_compat = VM_GROUP("compat", cases);
