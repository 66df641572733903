// SPDX-License-Identifier: GPL-2.0-only
/*
 * System helpers shared by the in-kernel suite's init and the bench VM's
 * init (bench/vm/bench.c): time, files and the kernel's timer trace.
 * Nothing here knows the suite's results or the board.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vmsys.h"

/* ---------------------------------------------------------------- time */

uint64_t now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

/*
 * poll() rather than nanosleep(): a 32-bit kernel built without
 * COMPAT_32BIT_TIME answers glibc's nanosleep() with ENOSYS, while poll()
 * exists everywhere.  The loop also covers signals and early returns.
 */
void sleep_ms(int ms)
{
	uint64_t end = now_ns() + (uint64_t)(ms > 0 ? ms : 0) * 1000000ull;

	for (;;) {
		uint64_t t = now_ns();

		if (t >= end)
			return;
		poll(NULL, 0, (int)((end - t + 999999) / 1000000));
	}
}

/* ---------------------------------------------------------------- files */

char *read_all(int fd, size_t *len)
{
	size_t cap = 65536, n = 0;
	char *buf = malloc(cap + 1);

	while (buf) {
		ssize_t r;

		if (n == cap) {
			char *nb = realloc(buf, cap * 2 + 1);

			if (!nb) {
				free(buf);
				return NULL;
			}
			buf = nb;
			cap *= 2;
		}
		r = read(fd, buf + n, cap - n);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		n += (size_t)r;
	}
	if (buf) {
		buf[n] = 0;
		if (len)
			*len = n;
	}
	return buf;
}

char *read_file(const char *path, size_t *len)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	char *text;

	if (fd < 0)
		return NULL;
	text = read_all(fd, len);
	close(fd);
	return text;
}

/* ---------------------------------------------------------- timer trace */

/*
 * The tracer's folder: tracefs at /sys/kernel/tracing from 4.1 on, and
 * before that only inside debugfs, at /sys/kernel/debug/tracing (3.18).
 * Mounted here when the kernel has not.
 */
const char *tracing_dir(void)
{
	static const char *const dirs[] = { "/sys/kernel/tracing",
					    "/sys/kernel/debug/tracing" };
	size_t i;
	char p[64];

	mkdir("/sys/kernel/tracing", 0755);
	mkdir("/sys/kernel/debug", 0755);
	for (i = 0; i < 2; i++) {
		snprintf(p, sizeof(p), "%s/trace", dirs[i]);
		if (access(p, W_OK) == 0)
			return dirs[i];
		if (i == 0)
			mount("tracefs", dirs[0], "tracefs", 0, NULL);
		else
			mount("debugfs", "/sys/kernel/debug", "debugfs", 0, NULL);
		if (access(p, W_OK) == 0)
			return dirs[i];
	}
	return dirs[0];
}

int write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_TRUNC);
	int ok;

	if (fd < 0)
		return -1;
	ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
	close(fd);
	return ok ? 0 : -1;
}

static int trace_write(const char *file, const char *text)
{
	char p[160];

	snprintf(p, sizeof(p), "%s/%s", tracing_dir(), file);
	return write_file(p, text);
}

int timer_trace_available(void)
{
	char p[160];

	snprintf(p, sizeof(p), "%s/events/timer/timer_expire_entry/enable", tracing_dir());
	return access(p, W_OK) == 0;
}

int timer_trace_start(void)
{
	if (!timer_trace_available() || trace_write("tracing_on", "0") < 0 || trace_write("trace", "") < 0 ||
	    trace_write("events/timer/timer_expire_entry/enable", "1") < 0)
		return -1;
	return trace_write("tracing_on", "1");
}

char *timer_trace_stop(void)
{
	char p[160];

	trace_write("tracing_on", "0");
	trace_write("events/timer/timer_expire_entry/enable", "0");
	snprintf(p, sizeof(p), "%s/trace", tracing_dir());
	return read_file(p, NULL);
}

/* Whether the word at `at` (ended by a blank) is one of fn's '|' names. */
static int fn_matches(const char *at, const char *fn)
{
	for (;;) {
		size_t len = strcspn(fn, "|");

		if (!strncmp(at, fn, len) && at[len] == ' ')
			return 1;
		if (!fn[len])
			return 0;
		fn += len + 1;
	}
}

const char *timer_trace_next(const char *at, const char *fn, unsigned long *now)
{
	const char *q;

	while ((at = strstr(at, "function="))) {
		at += strlen("function=");
		if (!fn_matches(at, fn))
			continue;
		q = strstr(at, "now=");
		if (!q)
			continue;
		*now = strtoul(q + 4, NULL, 10);
		return q;
	}
	return NULL;
}
