// SPDX-License-Identifier: GPL-2.0-only
/*
 * led_drv benchmarks inside a VM: PID 1 of the bench VM (scripts/bench.sh).
 *
 * It loads gpio_drv, led_drv, led_bench and, where the kernel has them as
 * modules in /lib/modules/extra, the LED class's timer and pattern
 * triggers, then measures and prints one line per result:
 *   BENCH <name> <key>=<value> ...
 * Times are CLOCK_MONOTONIC, the clock gpio_drv stamps its trace with.
 * Round trips run in interleaved batches; each result gives the minimum
 * and the median over the batches.  Nothing here is a pass or a fail.
 *
 * Kernel command line: bench_period_s=N (step period runs, default 60),
 * bench_only=a,b (run only these parts: calls, contention, expiries,
 * period, first, report).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <linux/led_drv.h>

#include "vmsys.h"

#define MOD_DIR		"/lib/modules/led_drv"
#define EXTRA_DIR	"/lib/modules/extra"
#define TRACING		"/sys/kernel/tracing"
#define LED_BENCH_NULL	0x00004C00u
#define CLASS_LEDS	12
#define MAX_BATCHES	41

static int period_s = 60;
static char only[128] = "";
static int hz;

/* ------------------------------------------------------------ helpers */

static void out(const char *fmt, ...)
{
	char line[512];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	if (n > (int)sizeof(line) - 2)
		n = sizeof(line) - 2;
	line[n++] = '\n';
	if (write(1, line, n) < 0)
		return;
}

static int wanted(const char *part)
{
	char list[sizeof(only)], *tok, *save;

	if (!only[0])
		return 1;
	snprintf(list, sizeof(list), "%s", only);
	for (tok = strtok_r(list, ",", &save); tok; tok = strtok_r(NULL, ",", &save))
		if (!strcmp(tok, part))
			return 1;
	return 0;
}

static int cmp_double(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;

	return x < y ? -1 : x > y;
}

/* The q quantile (0..1) of v[0..n-1], sorting v. */
static double quantile(double *v, int n, double q)
{
	int i;

	if (n <= 0)
		return 0;
	qsort(v, n, sizeof(*v), cmp_double);
	i = (int)(q * (n - 1) + 0.5);
	return v[i];
}

static int mod_load(const char *dir, const char *name)
{
	char path[256];
	int fd, rc;

	snprintf(path, sizeof(path), "%s/%s.ko", dir, name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	rc = (int)syscall(SYS_finit_module, fd, "", 0);
	close(fd);
	return rc;
}

static int mod_unload(const char *name)
{
	return (int)syscall(SYS_delete_module, name, O_NONBLOCK);
}

static void pin_cpu(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(0, sizeof(set), &set);
}

/* ------------------------------------------------------- led_drv calls */

static int led_fd = -1, bench_fd = -1, sysfs_fd = -1;

static long led_set(int fd, uint32_t index, uint32_t color)
{
	struct led_set_req r = { index, color };

	return ioctl(fd, LED_IOC_SET, &r);
}

static long led_pattern(int fd, uint32_t index, uint64_t pattern, uint8_t len,
			uint32_t lo, uint32_t hi, uint32_t speed, uint16_t times,
			uint32_t end)
{
	struct led_blink_adv_req r = {
		.pattern = pattern, .index = index, .pattern_len = len,
		.color_low = lo, .color_high = hi, .speed = speed,
		.times = times, .end_color = end,
	};

	return ioctl(fd, LED_IOC_BLINK_ADV, &r);
}

static long led_blink_on(int fd, uint32_t index, uint32_t speed)
{
	return led_pattern(fd, index, 0x2, 2, LED_COLOR_DOWN, LED_COLOR_GREEN,
			   speed, LED_TIMES_ENDLESS, LED_COLOR_DOWN);
}

/* Every LED steady dark: nothing blinks. */
static void all_steady(void)
{
	uint32_t i;

	for (i = 1; i <= 12; i++)
		led_set(led_fd, i, LED_COLOR_DOWN);
}

/* ------------------------------------------------------ the GPIO trace */

struct call {
	uint64_t seq, ns;
	uint32_t jiffies;
	int line, level;
};

struct trace {
	struct call *c;
	int n, cap;
	uint64_t next_seq;	/* calls below this seq are already in c[] */
	uint64_t dropped;	/* calls the ring lost between two reads */
};

static void trace_clear(void)
{
	write_file("/proc/gpio_drv", "clear\n");
}

/* Appends the calls that are new since the last read. */
static int trace_poll(struct trace *t)
{
	char *text = read_file("/proc/gpio_drv", NULL), *p, *nl;

	if (!text)
		return -1;
	for (p = text; *p; p = nl + 1) {
		struct call c;
		unsigned long long seq, ns;
		unsigned int j;
		char ok[8];

		nl = strchr(p, '\n');
		if (!nl)
			break;
		if (sscanf(p, "call %llu %llu %u %d %d %7s", &seq, &ns, &j, &c.line,
			   &c.level, ok) != 6 || seq < t->next_seq)
			continue;
		if (t->next_seq && seq != t->next_seq)
			t->dropped += seq - t->next_seq;
		c.seq = seq;
		c.ns = ns;
		c.jiffies = j;
		t->next_seq = seq + 1;
		if (t->n == t->cap) {
			int cap = t->cap ? t->cap * 2 : 4096;
			struct call *nc = realloc(t->c, cap * sizeof(*nc));

			if (!nc)
				break;
			t->c = nc;
			t->cap = cap;
		}
		t->c[t->n++] = c;
	}
	free(text);
	return 0;
}

static void trace_free(struct trace *t)
{
	free(t->c);
	memset(t, 0, sizeof(*t));
}

/* Measures the tick rate from two drives 500 ms apart. */
static int measure_hz(void)
{
	static const int known[] = { 100, 250, 300, 1000 };
	struct trace t = { 0 };
	uint64_t a = 0, b = 0;
	uint32_t ja = 0, jb = 0;
	int i, best = 0;
	double f, dist = 1e9;

	trace_clear();
	led_set(led_fd, 5, LED_COLOR_DOWN);
	sleep_ms(500);
	led_set(led_fd, 5, LED_COLOR_DOWN);
	trace_poll(&t);
	for (i = 0; i < t.n; i++) {
		if (t.c[i].line != 13)
			continue;
		if (!a) {
			a = t.c[i].ns;
			ja = t.c[i].jiffies;
		} else {
			b = t.c[i].ns;
			jb = t.c[i].jiffies;
		}
	}
	trace_free(&t);
	if (!b || b <= a)
		return 0;
	f = (double)(uint32_t)(jb - ja) * 1e9 / (double)(b - a);
	for (i = 0; i < 4; i++) {
		double d = f > known[i] ? f - known[i] : known[i] - f;

		if (d < dist) {
			dist = d;
			best = known[i];
		}
	}
	return best;
}

/* --------------------------------------------------------- round trips */

struct op {
	const char *name;
	int (*run)(int i);
	int class_only;		/* needs the LED class */
};

static int op_null(int i)
{
	return ioctl(bench_fd, LED_BENCH_NULL, 0);
}

static int op_floor_set(int i)
{
	struct led_set_req r = { 2, i & 1 ? LED_COLOR_GREEN : LED_COLOR_DOWN };

	return ioctl(bench_fd, LED_IOC_SET, &r);
}

static int op_set(int i)
{
	return led_set(led_fd, 2, i & 1 ? LED_COLOR_GREEN : LED_COLOR_DOWN);
}

static int op_sysfs(int i)
{
	return pwrite(sysfs_fd, i & 1 ? "1" : "0", 1, 0) == 1 ? 0 : -1;
}

static int op_floor_adv(int i)
{
	struct led_blink_adv_req r = { .pattern = 0x2, .index = 4, .pattern_len = 2 };

	return ioctl(bench_fd, LED_IOC_BLINK_ADV, &r);
}

static int op_adv(int i)
{
	return led_blink_on(led_fd, 4, 1);
}

static int op_floor_status(int i)
{
	struct led_status_req r = { 2, 0, 0 };

	return ioctl(bench_fd, LED_IOC_GET_STATUS, &r);
}

static int op_status(int i)
{
	struct led_status_req r = { 2, 0, 0 };

	return ioctl(led_fd, LED_IOC_GET_STATUS, &r);
}

static const struct op ops[] = {
	{ "null_ioctl", op_null, 0 },
	{ "floor_set", op_floor_set, 0 },
	{ "set", op_set, 0 },
	{ "sysfs_brightness", op_sysfs, 1 },
	{ "floor_blink_adv", op_floor_adv, 0 },
	{ "blink_adv", op_adv, 0 },
	{ "floor_get_status", op_floor_status, 0 },
	{ "get_status", op_status, 0 },
};
#define NOPS ((int)(sizeof(ops) / sizeof(ops[0])))

static int op_usable(const struct op *o)
{
	return !o->class_only || sysfs_fd >= 0;
}

/* ns per call of o over n calls. */
static double time_op(const struct op *o, int n)
{
	uint64_t t0 = now_ns();
	int i;

	for (i = 0; i < n; i++)
		o->run(i);
	return (double)(now_ns() - t0) / n;
}

static void print_stats(const char *part, const char *name, double *v, int n)
{
	double tmp[MAX_BATCHES];

	memcpy(tmp, v, n * sizeof(*v));
	out("BENCH %s %s min_ns=%.0f median_ns=%.0f batches=%d", part, name,
	    quantile(tmp, n, 0), quantile(tmp, n, 0.5), n);
}

static void bench_calls(void)
{
	enum { BATCHES = 21, CALLS = 2000 };
	static double v[NOPS][BATCHES];
	int b, k;

	for (k = 0; k < NOPS; k++)
		if (op_usable(&ops[k]))
			time_op(&ops[k], CALLS / 4);	/* warm up */
	/* Each batch runs every operation once, starting one further on. */
	for (b = 0; b < BATCHES; b++)
		for (k = 0; k < NOPS; k++) {
			const struct op *o = &ops[(b + k) % NOPS];

			if (op_usable(o))
				v[o - ops][b] = time_op(o, CALLS);
		}
	for (k = 0; k < NOPS; k++)
		if (op_usable(&ops[k]))
			print_stats("calls", ops[k].name, v[k], BATCHES);
	led_set(led_fd, 4, LED_COLOR_DOWN);
}

/* ns per call of o, calling it until the clock passes end; the clock is
 * read once every 32 calls, so that its cost hardly counts. */
static double time_until(const struct op *o, uint64_t end)
{
	uint64_t t0 = now_ns(), t;
	long n = 0;
	int i;

	do {
		for (i = 0; i < 32; i++)
			o->run(n++);
		t = now_ns();
	} while (t < end);
	return (double)(t - t0) / n;
}

/*
 * Two processes on CPUs 0 and 1 run the same operation over the same
 * window, against one process alone over a window as long.  Windows of
 * 200 ms keep the two overlapping even when the host preempts a vCPU.
 */
static void bench_contention(void)
{
	enum { BATCHES = 11, WINDOW_NS = 200000000 };
	static double solo[NOPS][BATCHES], both[NOPS][BATCHES];
	double *child_ns;
	int b, k;

	if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
		out("BENCH contention skipped cpus=1");
		return;
	}
	/* The child's result comes back through a shared page. */
	child_ns = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (child_ns == MAP_FAILED)
		return;
	pin_cpu(0);
	for (b = 0; b < BATCHES; b++)
		for (k = 0; k < NOPS; k++) {
			const struct op *o = &ops[k];
			uint64_t t0;
			pid_t pid;

			if (!op_usable(o))
				continue;
			solo[k][b] = time_until(o, now_ns() + WINDOW_NS);
			/* Both begin at the same clock reading, 20 ms ahead. */
			t0 = now_ns() + 20000000;
			pid = fork();
			if (pid == 0) {
				pin_cpu(1);
				while (now_ns() < t0)
					;
				*child_ns = time_until(o, t0 + WINDOW_NS);
				_exit(0);
			}
			while (now_ns() < t0)
				;
			both[k][b] = time_until(o, t0 + WINDOW_NS);
			waitpid(pid, NULL, 0);
			both[k][b] = (both[k][b] + *child_ns) / 2;
		}
	for (k = 0; k < NOPS; k++) {
		double s[BATCHES], c[BATCHES];

		if (!op_usable(&ops[k]))
			continue;
		memcpy(s, solo[k], sizeof(s));
		memcpy(c, both[k], sizeof(c));
		out("BENCH contention %s solo_median_ns=%.0f two_cpus_median_ns=%.0f batches=%d",
		    ops[k].name, quantile(s, BATCHES, 0.5), quantile(c, BATCHES, 0.5), BATCHES);
	}
	munmap(child_ns, 4096);
	led_set(led_fd, 4, LED_COLOR_DOWN);
}

/* ------------------------------------------------------ timer expiries */

static int have_tracing;

static int tracing_setup(void)
{
	if (!timer_trace_available())
		return 0;
	write_file(TRACING "/buffer_size_kb", "8192");
	return 1;
}

/* Expiries of the timer callbacks named in fns[] over ms, per second. */
static void count_expiries(const char *name, int ms)
{
	static const char *fns[] = { "led_timer_fn", "led_timer_function" };
	unsigned long now;
	double per_s[2];
	const char *p;
	char *text;
	size_t i;

	if (timer_trace_start() < 0)
		return;
	sleep_ms(ms);
	text = timer_trace_stop();
	if (!text)
		return;
	for (i = 0; i < 2; i++) {
		int n = 0;

		for (p = timer_trace_next(text, fns[i], &now); p; p = timer_trace_next(p, fns[i], &now))
			n++;
		per_s[i] = n * 1000.0 / ms;
	}
	free(text);
	out("BENCH expiries %s led_drv_per_s=%.2f led_class_per_s=%.2f window_ms=%d",
	    name, per_s[0], per_s[1], ms);
}

static int class_trigger(int i, const char *trigger)
{
	char path[96];

	snprintf(path, sizeof(path), "/sys/class/leds/bench:%d/trigger", i);
	return write_file(path, trigger);
}

static int class_timer(int i, int on_ms, int off_ms)
{
	char path[96], v[16];

	if (class_trigger(i, "timer") < 0)
		return -1;
	snprintf(v, sizeof(v), "%d", on_ms);
	snprintf(path, sizeof(path), "/sys/class/leds/bench:%d/delay_on", i);
	write_file(path, v);
	snprintf(v, sizeof(v), "%d", off_ms);
	snprintf(path, sizeof(path), "/sys/class/leds/bench:%d/delay_off", i);
	return write_file(path, v);
}

static void bench_expiries(void)
{
	enum { WINDOW_MS = 10000 };
	int i, class_ok = 1;

	if (!have_tracing) {
		out("BENCH expiries skipped no_tracefs_timer_events=1");
		return;
	}
	/* Board default: a fresh load, slot 3 blinking at speed 1. */
	close(led_fd);
	mod_unload("led_drv");
	mod_load(MOD_DIR, "led_drv");
	led_fd = open(LED_CTL_PATH, O_RDWR);
	count_expiries("board_default", WINDOW_MS);
	all_steady();
	count_expiries("idle", WINDOW_MS);
	for (i = 1; i <= 12; i++)
		led_blink_on(led_fd, i, 5);
	count_expiries("led_drv_12_at_speed_5", WINDOW_MS);
	all_steady();
	if (sysfs_fd < 0) {
		out("BENCH expiries class_skipped no_led_class=1");
		return;
	}
	for (i = 1; i <= CLASS_LEDS; i++)
		if (class_timer(i, 100, 100) < 0)
			class_ok = 0;
	if (class_ok)
		count_expiries("class_12_timer_trigger_100ms", WINDOW_MS);
	else
		out("BENCH expiries class_skipped no_timer_trigger=1");
	for (i = 1; i <= CLASS_LEDS; i++)
		class_trigger(i, "none");
}

/* ------------------------------------------------- step period, lateness */

static uint32_t step_ticks(uint32_t speed)
{
	return speed > (uint32_t)hz / 2 ? 0 : hz / (2 * speed);
}

/* The 6.1 timer wheel's granularity for a timeout of t ticks. */
static uint32_t wheel_granularity(uint32_t t)
{
	uint32_t g = 1, start = 63;

	while (t >= start && g < (1u << 24)) {
		g <<= 3;
		start <<= 3;
	}
	return g;
}

static void bench_period(void)
{
	static const uint32_t speeds[] = { 1, 5, 10, 100 };
	const int line = 8;	/* slot 2 */
	size_t s;

	for (s = 0; s < sizeof(speeds) / sizeof(speeds[0]); s++) {
		const uint32_t speed = speeds[s];
		const double nominal = 1e9 / (2.0 * speed);
		struct trace t = { 0 };
		double *d, *late, mean, early;
		uint64_t *ts, end;
		uint32_t *js, jt;
		int i, n = 0;

		all_steady();
		sleep_ms(1100);		/* let the pass settle with nothing due */
		trace_clear();
		trace_poll(&t);
		led_blink_on(led_fd, 2, speed);
		end = now_ns() + (uint64_t)period_s * 1000000000ull;
		while (now_ns() < end) {
			sleep_ms(500);
			trace_poll(&t);
		}
		led_set(led_fd, 2, LED_COLOR_DOWN);
		ts = malloc(t.n * sizeof(*ts));
		js = malloc(t.n * sizeof(*js));
		for (i = 0; i < t.n; i++)
			if (t.c[i].line == line && t.c[i].ns < end) {
				ts[n] = t.c[i].ns;
				js[n++] = t.c[i].jiffies;
			}
		if (n < 3) {
			out("BENCH period speed=%u steps=%d too_few=1", speed, n);
			free(ts);
			free(js);
			trace_free(&t);
			continue;
		}
		d = malloc(n * sizeof(*d));
		late = malloc(n * sizeof(*late));
		early = 0;
		for (i = 0; i + 1 < n; i++)
			d[i] = (double)(ts[i + 1] - ts[i]);
		for (i = 0; i < n; i++) {
			late[i] = (double)(ts[i] - ts[0]) - i * nominal;
			if (late[i] < early)
				early = late[i];
		}
		mean = (double)(ts[n - 1] - ts[0]) / (n - 1);
		jt = js[n - 1] - js[0];
		out("BENCH period speed=%u steps=%d nominal_ms=%.3f mean_ms=%.3f error_pct=%.2f "
		    "median_ms=%.3f p99_ms=%.3f max_ms=%.3f ticks_per_step=%.3f nominal_ticks=%u "
		    "wheel_gran_ticks=%u grid_late_median_ms=%.1f grid_late_p99_ms=%.1f "
		    "grid_late_max_ms=%.1f grid_earliest_ms=%.1f dropped=%llu",
		    speed, n, nominal / 1e6, mean / 1e6, (mean - nominal) * 100 / nominal,
		    quantile(d, n - 1, 0.5) / 1e6, quantile(d, n - 1, 0.99) / 1e6,
		    quantile(d, n - 1, 1) / 1e6, (double)jt / (n - 1), step_ticks(speed),
		    wheel_granularity(step_ticks(speed)), quantile(late, n, 0.5) / 1e6,
		    quantile(late, n, 0.99) / 1e6, quantile(late, n, 1) / 1e6, early / 1e6,
		    (unsigned long long)t.dropped);
		free(d);
		free(late);
		free(ts);
		free(js);
		trace_free(&t);
	}
}

/* Delay from a blink's programming to its first step, nothing else due. */
static void bench_first_step(void)
{
	enum { TRIES = 20 };
	const uint32_t speed = 5;
	const int line = 8;
	double delay[TRIES];
	uint32_t seed = 12345;
	int k, n = 0;

	all_steady();
	for (k = 0; k < TRIES; k++) {
		struct trace t = { 0 };
		uint64_t t0, first = 0;
		int i, waited;

		seed = seed * 1103515245u + 12345u;
		sleep_ms(200 + (int)(seed >> 16) % 1000);
		trace_clear();
		t0 = now_ns();
		led_blink_on(led_fd, 2, speed);
		for (waited = 0; !first && waited < 2500; waited += 20) {
			sleep_ms(20);
			trace_poll(&t);
			for (i = 0; i < t.n && !first; i++)
				if (t.c[i].line == line)
					first = t.c[i].ns;
		}
		led_set(led_fd, 2, LED_COLOR_DOWN);
		trace_free(&t);
		if (first)
			delay[n++] = (double)(first - t0);
	}
	{
		double v[TRIES];

		memcpy(v, delay, n * sizeof(*v));
		out("BENCH first_step speed=%u interval_ms=%.1f tries=%d median_ms=%.1f "
		    "p90_ms=%.1f max_ms=%.1f min_ms=%.1f",
		    speed, 1e3 / (2.0 * speed), n, quantile(v, n, 0.5) / 1e6,
		    quantile(v, n, 0.9) / 1e6, quantile(v, n, 1) / 1e6, quantile(v, n, 0) / 1e6);
	}
}

/* ------------------------------------------------------------- report */

static double time_reads(int fd, int n, char *buf, size_t cap, ssize_t *len)
{
	uint64_t t0 = now_ns();
	int i;

	for (i = 0; i < n; i++) {
		lseek(fd, 0, SEEK_SET);
		*len = read(fd, buf, cap);
	}
	return (double)(now_ns() - t0) / n;
}

static void bench_report(void)
{
	enum { BATCHES = 21, READS = 500 };
	static const char *files[] = { LED_CTL_PATH, "/proc/led_bench_static",
				       "/proc/led_bench_printf" };
	static const char *names[] = { "led_drv_report", "seq_file_static", "seq_file_printf" };
	double v[3][BATCHES];
	char *text, buf[8192];
	ssize_t len[3] = { 0 };
	size_t tlen;
	int fd[3], b, k;
	uint32_t i;

	/* Every LED blinking at wide values: the widest rows. */
	for (i = 1; i <= 12; i++)
		led_pattern(led_fd, i, ~0ull, 0xFF, LED_COLOR_ALL, LED_COLOR_ALL,
			    0x80000000u, LED_TIMES_ENDLESS, 0);
	text = read_file(LED_CTL_PATH, &tlen);
	if (!text)
		return;
	write_file("/proc/led_bench_static", text);
	free(text);
	for (k = 0; k < 3; k++)
		fd[k] = open(files[k], O_RDONLY);
	for (k = 0; k < 3; k++)
		time_reads(fd[k], READS / 5, buf, sizeof(buf), &len[k]);
	for (b = 0; b < BATCHES; b++)
		for (k = 0; k < 3; k++) {
			int f = (b + k) % 3;

			v[f][b] = time_reads(fd[f], READS, buf, sizeof(buf), &len[f]);
		}
	for (k = 0; k < 3; k++) {
		double tmp[BATCHES];

		memcpy(tmp, v[k], sizeof(tmp));
		out("BENCH report %s bytes=%zd min_ns=%.0f median_ns=%.0f batches=%d",
		    names[k], len[k], quantile(tmp, BATCHES, 0), quantile(v[k], BATCHES, 0.5),
		    BATCHES);
		close(fd[k]);
	}
	all_steady();
}

/* ------------------------------------------------------------- main */

static void read_cmdline(void)
{
	char *text = read_file("/proc/cmdline", NULL), *p;

	if (!text)
		return;
	p = strstr(text, "bench_period_s=");
	if (p)
		period_s = atoi(p + strlen("bench_period_s="));
	p = strstr(text, "bench_only=");
	if (p)
		sscanf(p + strlen("bench_only="), "%127s", only);
	free(text);
}

int main(void)
{
	static const char *triggers[] = { "ledtrig-timer", "ledtrig-pattern" };
	int pid1 = getpid() == 1, i;

	if (pid1) {
		mount("proc", "/proc", "proc", 0, NULL);
		mount("sysfs", "/sys", "sysfs", 0, NULL);
		mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
		mount("tmpfs", "/tmp", "tmpfs", 0, NULL);
		if (mod_load(MOD_DIR, "gpio_drv") < 0 || mod_load(MOD_DIR, "led_drv") < 0 ||
		    mod_load(MOD_DIR, "led_bench") < 0)
			out("BENCH error loading modules: %s", strerror(errno));
		for (i = 0; i < 2; i++)
			if (mod_load(EXTRA_DIR, triggers[i]) < 0)
				out("BENCH note no %s: %s", triggers[i], strerror(errno));
	}
	read_cmdline();
	led_fd = open(LED_CTL_PATH, O_RDWR);
	bench_fd = open("/proc/led_bench", O_RDWR);
	sysfs_fd = open("/sys/class/leds/bench:1/brightness", O_WRONLY);
	have_tracing = tracing_setup();
	hz = measure_hz();
	out("BENCH setup hz=%d cpus=%ld period_s=%d led_class=%d tracing=%d", hz,
	    sysconf(_SC_NPROCESSORS_ONLN), period_s, sysfs_fd >= 0, have_tracing);
	if (led_fd < 0 || bench_fd < 0 || !hz) {
		out("BENCH error no control files or no tick rate");
	} else {
		pin_cpu(0);
		if (wanted("calls"))
			bench_calls();
		if (wanted("contention"))
			bench_contention();
		if (wanted("report"))
			bench_report();
		if (wanted("first"))
			bench_first_step();
		if (wanted("expiries"))
			bench_expiries();
		if (wanted("period"))
			bench_period();
	}
	out("BENCH done");
	out("VMTEST-END");
	if (pid1) {
		sync();
		reboot(RB_POWER_OFF);
	}
	return 0;
}
