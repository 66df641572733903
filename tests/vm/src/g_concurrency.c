// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "concurrency": several processes issuing commands and reading the
 * report while the timer steps slots at every tick.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define NWORKERS 4
#define NREADERS 2
#define NRETARGET 2
#define NPROCS (NWORKERS + NREADERS + NRETARGET)

struct worker_stats {
	unsigned long ops, bad;
	char first_bad[200];
};

/*
 * Every role runs for the run's length and, however slow the machine, until
 * it has made MIN_CALLS calls: a role that cannot make them by the deadline
 * was starved.
 */
#define MIN_CALLS 10

struct run_time {
	uint64_t until;		/* the run's least length ends */
	uint64_t deadline;	/* the latest a role goes on for its calls */
};

static int keep_going(const struct worker_stats *w, const struct run_time *t)
{
	uint64_t now = now_ns();

	return now < t->until || (w->ops < MIN_CALLS && now < t->deadline);
}

static uint32_t rnd(uint32_t *s)
{
	*s ^= *s << 13;
	*s ^= *s >> 17;
	*s ^= *s << 5;
	return *s;
}

static void bad(struct worker_stats *w, const char *what, struct ioc_result q)
{
	if (!w->bad++)
		snprintf(w->first_bad, sizeof(w->first_bad), "%s: %s", what, ioc_str(q));
}

/*
 * A command worker.  Worker 0 fights the timer for slot 6, which steps at
 * every tick; the others work their own slots and query any.  Every result
 * must be the one the request calls for, whatever else is going on.
 */
static void worker(int id, const struct run_time *t, struct worker_stats *w)
{
	static const uint32_t own[] = { 2, 4, 5, 7 };
	uint32_t seed = 0x9E3779B9u * (uint32_t)(id + 1), slot = own[id % 4];
	int fd = led_open();

	if (fd < 0) {
		snprintf(w->first_bad, sizeof(w->first_bad), "open: %s", strerror(errno));
		w->bad++;
		return;
	}
	while (keep_going(w, t)) {
		uint32_t r = rnd(&seed), st = 0, col = 0;
		uint32_t s = id == 0 ? 6 : slot;
		struct ioc_result q;

		switch (r % 8) {
		case 0:
			q = led_set(fd, s, r & 0x100 ? LED_COLOR_DOWN : LED_COLOR_GREEN);
			if (q.rc)
				bad(w, "set", q);
			break;
		case 1:
			q = led_blink(fd, s, LED_COLOR_DOWN, LED_COLOR_GREEN, 1 + (r >> 8) % 200,
				      (uint16_t)(r >> 16), 0, LED_COLOR_DOWN);
			/* count 1 makes no cycle (0 while forced) */
			if (q.rc != 0 && (q.rc != LED_ERR_PARAM || (uint16_t)(r >> 16) != 1))
				bad(w, "blink", q);
			break;
		case 2:
			q = led_pattern(fd, s, (uint64_t)r * r, (uint8_t)(1 + (r >> 24) % 64),
					LED_COLOR_DOWN, LED_COLOR_RED, 100, (uint16_t)(1 + r % 3),
					LED_COLOR_GREEN);
			if (q.rc)
				bad(w, "pattern", q);
			break;
		case 3:
		case 4:
			q = led_status(fd, 1 + r % 18, &st, &col);
			if (q.rc || st > 2)
				bad(w, "status", q);
			break;
		case 5:
			q = led_status(fd, 19 + r % 100, &st, &col);
			if (q.rc != LED_ERR_INDEX)
				bad(w, "status out of range", q);
			break;
		case 6:
			/* 0 too: while worker 3 forces, blink requests are swallowed */
			q = led_blink(fd, 13 + r % 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, 0, 0, 0);
			if (q.rc != LED_ERR_UNSUPPORTED && q.rc != 0)
				bad(w, "blink without LED", q);
			break;
		default:
			/* One worker forces now and then; resume follows at once. */
			if (id == 3 && (r & 0xF00) == 0) {
				q = led_force(fd, (uint8_t)(r & 1));
				if (q.rc)
					bad(w, "force", q);
				q = led_force(fd, LED_FORCE_RESUME);
				if (q.rc)
					bad(w, "resume", q);
			} else {
				q = led_ioc(fd, 0x80084C09u, &st);
				if (q.rc != -1 || q.err != EPERM)
					bad(w, "unknown", q);
			}
			break;
		}
		w->ops++;
	}
	close(fd);
}

/*
 * Two processes, one on each of two CPUs, reprogram slot 2 over and over
 * while the timer steps it at every tick: whichever CPU the timer runs on,
 * one of them stores into the slot while a pass reads it.  Pattern, length
 * and speed stay those of the running blink, so the slot keeps its step
 * phase and is due at every pass (nothing else touches slot 2, so nothing
 * stops it); the colours and the remaining steps change at every call.
 */
static void retarget(int id, const struct run_time *t, struct worker_stats *w)
{
	long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	cpu_set_t set;
	int fd = led_open();

	CPU_ZERO(&set);
	CPU_SET(ncpu > 1 ? id % ncpu : 0, &set);
	sched_setaffinity(0, sizeof(set), &set);
	if (fd < 0) {
		snprintf(w->first_bad, sizeof(w->first_bad), "open: %s", strerror(errno));
		w->bad++;
		return;
	}
	while (keep_going(w, t)) {
		unsigned long i = w->ops + (unsigned long)id;
		uint32_t odd = i & 1, low = odd ? LED_COLOR_RED : LED_COLOR_DOWN;
		uint32_t high = odd ? LED_COLOR_ORANGE : LED_COLOR_GREEN;
		uint32_t end = odd ? LED_COLOR_GREEN : LED_COLOR_DOWN;
		struct ioc_result q;

		/* Both are pattern 0x2 of length 2 at speed 100. */
		if (i & 2)
			q = led_blink(fd, 2, low, high, 100, (uint16_t)(200 + 2 * (i % 500)), 0, end);
		else
			q = led_pattern(fd, 2, 0x2, 2, low, high, 100, (uint16_t)(100 + i % 900), end);
		if (q.rc)
			bad(w, i & 2 ? "blink 2" : "pattern 2", q);
		w->ops++;
	}
	close(fd);
}

static void reader(int id, const struct run_time *t, struct worker_stats *w)
{
	static const int pieces[] = { 4096, 1, 100, 37 };

	while (keep_going(w, t)) {
		struct report r;
		size_t len;
		char *t = report_read(pieces[(w->ops + (unsigned long)id) % 4], &len, NULL);

		if (!t) {
			if (!w->bad++)
				snprintf(w->first_bad, sizeof(w->first_bad), "read: %s",
					 strerror(errno));
		} else if (report_parse(t, &r)) {
			if (!w->bad++)
				snprintf(w->first_bad, sizeof(w->first_bad), "report: %s", r.error);
		}
		free(t);
		w->ops++;
	}
}

static void case_run(int fd)
{
	struct worker_stats *st;
	static const char *const role[NPROCS] = { "worker", "worker", "worker", "worker",
						  "reader", "reader", "retarget", "retarget" };
	pid_t pids[NPROCS];
	int status[NPROCS];
	struct run_time t;
	uint64_t deadline;
	int i, alive;
	struct ioc_result q;

	st = mmap(NULL, sizeof(*st) * NPROCS, PROT_READ | PROT_WRITE,
		  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (!expect(st != MAP_FAILED, "mmap: %s", strerror(errno)))
		return;
	memset(st, 0, sizeof(*st) * NPROCS);
	q = led_pattern(fd, 6, 0x5A5A5A5A5A5A5A5Aull, 64, LED_COLOR_DOWN, LED_COLOR_GREEN,
			100, LED_TIMES_ENDLESS, 0);
	expect(q.rc == 0, "pattern 6 at speed 100: %s", ioc_str(q));
	t.until = now_ns() + (uint64_t)cfg.concurrency_ms * 1000000ull;
	t.deadline = t.until + (uint64_t)PROGRESS_MS * 1000000ull;
	for (i = 0; i < NPROCS; i++) {
		pids[i] = fork();
		if (pids[i] == 0) {
			if (i < NWORKERS)
				worker(i, &t, &st[i]);
			else if (i < NWORKERS + NREADERS)
				reader(i, &t, &st[i]);
			else
				retarget(i - NWORKERS - NREADERS, &t, &st[i]);
			_exit(0);
		}
		expect(pids[i] > 0, "fork %s %d: %s", role[i], i, strerror(errno));
		status[i] = -1;
	}
	/* Bounded: workers that do not finish in time are killed by pid. */
	deadline = t.deadline + 20000000000ull;
	do {
		alive = 0;
		for (i = 0; i < NPROCS; i++) {
			if (pids[i] <= 0)
				continue;
			if (waitpid(pids[i], &status[i], WNOHANG) == 0)
				alive++;
			else
				pids[i] = 0;
		}
		if (alive)
			sleep_ms(50);
	} while (alive && now_ns() < deadline);
	expect(alive == 0, "%d processes still inside the module 20 s after the deadline", alive);
	for (i = 0; i < NPROCS; i++)
		if (pids[i] > 0) {
			kill(pids[i], SIGKILL);
			waitpid(pids[i], &status[i], 0);
		}
	for (i = 0; i < NPROCS; i++) {
		/* A worker that died (an oops in a call, say) made no report. */
		expect(status[i] == 0, "%s %d ended with %s %d", role[i], i,
		       WIFSIGNALED(status[i]) ? "signal" : "status",
		       WIFSIGNALED(status[i]) ? WTERMSIG(status[i]) : WEXITSTATUS(status[i]));
		expect(st[i].bad == 0, "%s %d: %lu of %lu unexpected: %s", role[i], i, st[i].bad,
		       st[i].ops, st[i].first_bad);
		expect(st[i].ops >= MIN_CALLS, "%s %d made only %lu of %d calls in %d s", role[i], i,
		       st[i].ops, MIN_CALLS, (cfg.concurrency_ms + PROGRESS_MS) / 1000);
	}
	tc_note("calls: workers %lu %lu %lu %lu, readers %lu %lu, slot 2 from two CPUs %lu %lu",
		st[0].ops, st[1].ops, st[2].ops, st[3].ops, st[4].ops, st[5].ops, st[6].ops,
		st[7].ops);
	munmap(st, sizeof(*st) * NPROCS);
}

/* Afterwards everything answers as on a quiet module. */
static void case_after(int fd)
{
	struct ioc_result q;

	q = led_force(fd, LED_FORCE_RESUME);
	expect(q.rc == 0, "resume: %s", ioc_str(q));
	{
		static const uint32_t slots[] = { 2, 4, 5, 6, 7 };
		size_t k;

		for (k = 0; k < sizeof(slots) / sizeof(slots[0]); k++) {
			uint32_t s = 9, c = 9;

			q = led_set(fd, slots[k], LED_COLOR_DOWN);
			expect(q.rc == 0, "set %u: %s", slots[k], ioc_str(q));
			q = led_status(fd, slots[k], &s, &c);
			expect(q.rc == 0 && s == LED_STATUS_DARK && c == LED_COLOR_DOWN,
			       "status %u: %s %u 0x%x, want 0 1 0x1", slots[k], ioc_str(q), s, c);
			expect_eq(gpio_level_now(board_gpio[slots[k]]), 0, "lamp level");
		}
	}
	{
		struct report r;
		int k, steady = 1;

		if (expect(report_get(&r) == 0, "report: %s", r.error)) {
			for (k = 1; k <= NSLOTS; k++)
				if (k != 3 && r.row[k].status)
					steady = 0;
			expect(steady && r.row[3].status == 1,
			       "after the run only slot 3 may blink");
		}
	}
	/* Nothing but slot 3 drives a lamp any more. */
	gpio_clear();
	sleep_ms(300);
	{
		int others = gpio_ncalls_except(board_gpio[3]);

		expect(others == 0, "%d lamp drives after every blink was stopped", others);
	}
}

static const struct vm_case cases[] = {
	{ "run", case_run, CASE_FRESH },
	{ "after", case_after, 0 },
};

const struct vm_group group_concurrency = VM_GROUP("concurrency", cases);

