// SPDX-License-Identifier: GPL-2.0-only
/*
 * Helpers of the in-kernel suite: result lines, the control file, the
 * report parser, module loading and the kernel log.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vmtest.h"

struct vm_config cfg = {
	.mode = "test", .groups = "all", .slack_ms = 150,
	.concurrency_ms = 3000, .cycles = 20,
};

/* ---------------------------------------------------------------- output */

void con_write(const char *s, size_t n)
{
	while (n) {
		ssize_t w = write(1, s, n);

		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return;
		s += w;
		n -= (size_t)w;
	}
}

void vt_log(const char *fmt, ...)
{
	char buf[1024];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(buf, sizeof(buf) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	if (n > (int)sizeof(buf) - 2)
		n = sizeof(buf) - 2;
	if (n == 0 || buf[n - 1] != '\n')
		buf[n++] = '\n';
	con_write(buf, (size_t)n);
}

/* ---------------------------------------------------------------- results */

/*
 * Results are KTAP: the suite is one test whose subtests are the groups,
 * each a block of its own, indented by two spaces, with its version line,
 * name and plan, and one result line a case.  Before a case runs its name
 * is printed ("# running: NAME"), so that a case that never ends is named
 * by the last line the VM printed.
 */
static char tc_name[64], tc_detail[400], tc_skipmsg[520], tc_stop_why[480];
static int tc_nfail, tc_active, tc_skipped, tc_depth, tc_groups_done;
static struct tc_counts tc_local;
struct tc_counts *tc_cnt = &tc_local;

/*
 * Writes text as lines of the current block: the block's indent, then
 * `prefix`, then the text; a newline in the text starts another such line.
 */
static void ktap_put(int depth, const char *prefix, const char *text)
{
	char buf[1200];

	do {
		size_t l = strcspn(text, "\n");
		int n = snprintf(buf, sizeof(buf), "%*s%s%.*s\n", 2 * depth, "", prefix,
				 (int)l, text);

		if (n < 0)
			return;
		if (n >= (int)sizeof(buf)) {
			n = sizeof(buf) - 1;
			buf[n - 1] = '\n';
		}
		con_write(buf, (size_t)n);
		text += l;
		if (*text)
			text++;
	} while (*text);
}

void tc_share(void)
{
	struct tc_counts *c = mmap(NULL, sizeof(*c), PROT_READ | PROT_WRITE,
				   MAP_SHARED | MAP_ANONYMOUS, -1, 0);

	if (c != MAP_FAILED) {
		*c = *tc_cnt;
		tc_cnt = c;
	}
}

void ktap_plan(int ntests)
{
	char plan[24];

	snprintf(plan, sizeof(plan), "1..%d", ntests);
	ktap_put(0, "", "KTAP version 1");
	ktap_put(0, "", plan);
}

void tc_group_begin(const char *name, size_t ncases)
{
	char plan[24];

	snprintf(plan, sizeof(plan), "1..%zu", ncases);
	ktap_put(1, "", "KTAP version 1");
	ktap_put(1, "# Subtest: ", name);
	ktap_put(1, "", plan);
	tc_cnt->group_done = tc_cnt->group_fail = tc_cnt->case_next = 0;
	tc_cnt->active = 0;
	tc_depth = 1;
}

int tc_group_end(const char *name)
{
	char line[120];
	int ok = !tc_cnt->group_fail;

	tc_depth = 0;
	snprintf(line, sizeof(line), "%sok %d %s", ok ? "" : "not ", ++tc_groups_done, name);
	ktap_put(0, "", line);
	return ok;
}

void tc_totals(void)
{
	tc_note("Totals: pass:%d fail:%d skip:%d", tc_cnt->pass, tc_cnt->fail, tc_cnt->skip);
}

/* Starts the case `name`; `announce` prints its running line. */
static void tc_start(const char *name, int announce)
{
	snprintf(tc_name, sizeof(tc_name), "%s", name);
	tc_detail[0] = tc_skipmsg[0] = 0;
	tc_nfail = tc_skipped = 0;
	tc_active = 1;
	tc_cnt->active = 1;
	if (announce)
		ktap_put(tc_depth, "# running: ", name);
}

void tc_begin(const char *name)
{
	tc_start(name, 1);
}

/*
 * One result line: "ok N name", "not ok N name # reason" or
 * "ok N name # SKIP reason".  The reason stays on the line: its newlines
 * become spaces.
 */
static void tc_result(int ok, const char *directive, const char *reason)
{
	char line[600], *p;

	snprintf(line, sizeof(line), "%sok %d %s%s%s%s%s", ok ? "" : "not ",
		 ++tc_cnt->group_done, tc_name, reason[0] || directive[0] ? " # " : "",
		 directive, directive[0] && reason[0] ? " " : "", reason);
	for (p = line; *p; p++)
		if (*p == '\n' || *p == '\r')
			*p = ' ';
	ktap_put(tc_depth, "", line);
	tc_cnt->active = 0;
}

void tc_fail_at(const char *file, int line, const char *fmt, ...)
{
	const char *base = strrchr(file, '/');
	char msg[300];
	va_list ap;
	int n;

	n = snprintf(msg, sizeof(msg), "%s:%d: ", base ? base + 1 : file, line);
	va_start(ap, fmt);
	vsnprintf(msg + n, sizeof(msg) - (size_t)n, fmt, ap);
	va_end(ap);
	/* Every failure is shown; the first also becomes the result's reason. */
	ktap_put(tc_depth, "# ", msg);
	if (!tc_nfail++)
		snprintf(tc_detail, sizeof(tc_detail), "%s", msg);
}

void tc_skip(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(tc_skipmsg, sizeof(tc_skipmsg), fmt, ap);
	va_end(ap);
	tc_skipped = 1;
}

void tc_note(const char *fmt, ...)
{
	char msg[1024];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	ktap_put(tc_depth, "# ", msg);
}

int expect_eq_at(const char *file, int line, long long got, long long want,
		 const char *what)
{
	if (got == want)
		return 1;
	tc_fail_at(file, line, "%s: got %lld (0x%llx), want %lld (0x%llx)", what, got,
		   (unsigned long long)got, want, (unsigned long long)want);
	return 0;
}

int tc_failed(void)
{
	return tc_nfail;
}

int tc_end(void)
{
	char reason[420];

	if (!tc_active)
		return 0;
	tc_active = 0;
	if (tc_nfail) {
		tc_cnt->fail++;
		tc_cnt->group_fail++;
		if (tc_nfail > 1)
			snprintf(reason, sizeof(reason), "%s (+%d more)", tc_detail, tc_nfail - 1);
		else
			snprintf(reason, sizeof(reason), "%s", tc_detail);
		tc_result(0, "", reason);
		return 0;
	}
	if (tc_skipped) {
		tc_cnt->skip++;
		tc_result(1, "SKIP", tc_skipmsg);
		return 1;
	}
	tc_cnt->pass++;
	tc_result(1, "", "");
	return 1;
}

void tc_not_run(const char *name, const char *why)
{
	tc_start(name, 0);
	tc_skip("not run: %s", why);
	tc_end();
}

void group_stop(void)
{
	snprintf(tc_stop_why, sizeof(tc_stop_why), "%s %s: %.380s", tc_name,
		 tc_nfail ? "failed" : tc_skipped ? "skipped" : "ended the group",
		 tc_nfail ? tc_detail : tc_skipmsg);
}

void run_cases(const struct vm_group *g)
{
	size_t i;

	tc_stop_why[0] = 0;
	for (i = 0; i < g->ncases; i++, tc_cnt->case_next = i) {
		const struct vm_case *c = &g->cases[i];
		int fd = -1;

		/* The planned cases after a stop are reported, as not run. */
		if (tc_stop_why[0]) {
			tc_not_run(c->name, tc_stop_why);
			continue;
		}
		tc_begin(c->name);
		if ((c->flags & CASE_FRESH) &&
		    !expect(fresh_module() == 0, "reload led_drv: %s", strerror(errno))) {
			tc_end();
			continue;
		}
		if (!(c->flags & CASE_NOFILE)) {
			fd = led_open();
			if (!expect(fd >= 0, "open %s: %s", LED_CTL_PATH, strerror(errno))) {
				tc_end();
				continue;
			}
		}
		c->run(fd);
		if (fd >= 0)
			close(fd);
		tc_end();
	}
}

int run_cases_lost(const struct vm_group *g, const char *why)
{
	size_t i = tc_cnt->case_next;
	int lost = 0;

	if (i < g->ncases && tc_cnt->active) {
		/* Its running line is out already. */
		tc_start(g->cases[i].name, 0);
		snprintf(tc_detail, sizeof(tc_detail), "%s in this case", why);
		ktap_put(tc_depth, "# ", tc_detail);
		tc_nfail = 1;
		tc_end();
		i++;
		lost++;
	}
	for (; i < g->ncases; i++, lost++)
		tc_not_run(g->cases[i].name, why);
	tc_cnt->case_next = i;
	return lost;
}

/* ---------------------------------------------------------------- board */

int board_gpio[NSLOTS + 1];
uint32_t board_color[NSLOTS + 1];

/* board.cpp */
int board_line_of(unsigned int slot);
uint32_t board_colour_of(unsigned int slot);
uint32_t board_step_interval(uint32_t speed);
extern int vm_hz;

void board_load(void)
{
	unsigned int i;

	for (i = 0; i <= NSLOTS; i++) {
		board_gpio[i] = board_line_of(i);
		board_color[i] = board_colour_of(i);
	}
}

int pin_of_line(int line)
{
	return 100 + line;
}

uint32_t step_ticks(uint32_t speed)
{
	vm_hz = cfg.hz;
	return board_step_interval(speed);
}

int ticks_to_ms(uint32_t ticks)
{
	return (int)((uint64_t)ticks * cfg.tick_ns / 1000000u);
}

/* How late the timer wheel may fire a timer set `ticks` ahead (4.8+). */
uint32_t wheel_late(uint32_t ticks)
{
	return ticks < 63 ? 1 : ticks < 511 ? 8 : 64;
}

/*
 * Under emulation a timer may fire later than the tick it was set for: the
 * emulator's processor is not always running when the tick is due.  The
 * allowance for one late timer is slack_ms of ktime; in ticks that is
 * slack_ms over the tick length measured in the VM, rounded up.
 */
uint32_t slack_ticks(void)
{
	return (uint32_t)(((uint64_t)cfg.slack_ms * 1000000u + cfg.tick_ns - 1) / cfg.tick_ns);
}

/* ---------------------------------------------------------------- commands */

int led_open(void)
{
	return open(LED_CTL_PATH, O_RDWR | O_CLOEXEC);
}

struct ioc_result led_ioc(int fd, unsigned long cmd, void *arg)
{
	struct ioc_result r;

	errno = 0;
	r.rc = syscall(SYS_ioctl, fd, cmd, arg);
	r.err = r.rc == -1 ? errno : 0;
	return r;
}

struct ioc_result led_set(int fd, uint32_t index, uint32_t color)
{
	struct led_set_req q = { index, color };

	return led_ioc(fd, LED_IOC_SET, &q);
}

struct ioc_result led_blink(int fd, uint32_t index, uint32_t lo, uint32_t hi,
			    uint32_t speed, uint16_t count, uint16_t seconds,
			    uint32_t end)
{
	struct led_blink_req q = { index, lo, hi, speed, count, seconds, end };

	return led_ioc(fd, LED_IOC_BLINK, &q);
}

struct ioc_result led_pattern(int fd, uint32_t index, uint64_t pattern,
			      uint8_t len, uint32_t lo, uint32_t hi,
			      uint32_t speed, uint16_t times, uint32_t end)
{
	struct led_blink_adv_req q;

	memset(&q, 0, sizeof(q));
	q.pattern = pattern;
	q.index = index;
	q.pattern_len = len;
	q.color_low = lo;
	q.color_high = hi;
	q.speed = speed;
	q.times = times;
	q.end_color = end;
	return led_ioc(fd, LED_IOC_BLINK_ADV, &q);
}

struct ioc_result led_status(int fd, uint32_t index, uint32_t *status,
			     uint32_t *color)
{
	struct led_status_req q = { index, *status, *color };
	struct ioc_result r = led_ioc(fd, LED_IOC_GET_STATUS, &q);

	*status = q.status;
	*color = q.color;
	return r;
}

struct ioc_result led_force(int fd, uint8_t mode)
{
	return led_ioc(fd, LED_IOC_FORCE_ALL, &mode);
}

const char *ioc_str(struct ioc_result r)
{
	static char buf[4][48];
	static int k;
	char *b = buf[k++ & 3];

	if (r.rc == -1)
		snprintf(b, 48, "-1 errno=%d(%s)", r.err, strerrorname_np(r.err) ?
			 strerrorname_np(r.err) : "?");
	else
		snprintf(b, 48, "rc=%ld", r.rc);
	return b;
}

/* ---------------------------------------------------------------- report */

char *report_read(int piece, size_t *len, int *reads)
{
	size_t cap = 8192, n = 0;
	char *buf = malloc(cap + 1);
	int fd = open(LED_CTL_PATH, O_RDONLY | O_CLOEXEC), calls = 0;

	if (!buf || fd < 0) {
		int e = errno;

		free(buf);
		if (fd >= 0)
			close(fd);
		errno = e;
		return NULL;
	}
	for (;;) {
		ssize_t r;

		if (n + (size_t)piece > cap) {
			char *nb;

			cap = cap * 2 + (size_t)piece;
			nb = realloc(buf, cap + 1);
			if (!nb) {
				free(buf);
				close(fd);
				errno = ENOMEM;
				return NULL;
			}
			buf = nb;
		}
		r = read(fd, buf + n, (size_t)piece);
		if (r < 0) {
			int e = errno;

			if (e == EINTR)
				continue;
			free(buf);
			close(fd);
			errno = e;
			return NULL;
		}
		if (r == 0)
			break;
		calls++;
		n += (size_t)r;
		if (n > (1u << 20)) {	/* a report never ends: give up */
			free(buf);
			close(fd);
			errno = EOVERFLOW;
			return NULL;
		}
	}
	close(fd);
	buf[n] = 0;
	if (len)
		*len = n;
	if (reads)
		*reads = calls;
	return buf;
}

static const char report_head[] = "Output: \n";
static const char report_header[] =
	"LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\tpattern_len\tcolor_low"
	"\tcolor_high\t\tspeed\ttimes\n";

static void trim(char *dst, size_t n, const char *s, size_t len)
{
	while (len && s[len - 1] == ' ')
		len--;
	if (len >= n)
		len = n - 1;
	memcpy(dst, s, len);
	dst[len] = 0;
}

/* Checks the layout of the whole text and fills one row per slot. */
int report_parse(const char *text, struct report *r)
{
	const char *p = text;
	int i;

	memset(r, 0, sizeof(*r));
	if (strncmp(p, report_head, sizeof(report_head) - 1)) {
		snprintf(r->error, sizeof(r->error), "does not start with 'Output: \\n'");
		return -1;
	}
	p += sizeof(report_head) - 1;
	if (strncmp(p, report_header, sizeof(report_header) - 1)) {
		snprintf(r->error, sizeof(r->error), "header line differs: '%.60s'", p);
		return -1;
	}
	p += sizeof(report_header) - 1;
	for (i = 1; i <= NSLOTS; i++) {
		const char *eol = strchr(p, '\n');
		const char *f[12];
		size_t flen[12];
		int nf = 0;
		const char *q = p;
		struct report_row *w = &r->row[i];
		char tmp[32];

		if (!eol) {
			snprintf(r->error, sizeof(r->error), "row %d missing", i);
			return -1;
		}
		while (q <= eol && nf < 12) {
			const char *t = q;

			while (t < eol && *t != '\t')
				t++;
			f[nf] = q;
			flen[nf++] = (size_t)(t - q);
			q = t + 1;
		}
		if (q <= eol) {
			snprintf(r->error, sizeof(r->error), "row %d has too many columns", i);
			return -1;
		}
		if (nf != 4 && nf != 11) {
			snprintf(r->error, sizeof(r->error),
				 "row %d has %d columns: '%.*s'", i, nf, (int)(eol - p), p);
			return -1;
		}
		trim(tmp, sizeof(tmp), f[0], flen[0]);
		w->index = atoi(tmp);
		trim(tmp, sizeof(tmp), f[1], flen[1]);
		w->gpio = atoi(tmp);
		trim(tmp, sizeof(tmp), f[2], flen[2]);
		w->pin = atoi(tmp);
		trim(tmp, sizeof(tmp), f[3], flen[3]);
		w->status = atoi(tmp);
		if (w->index != i) {
			snprintf(r->error, sizeof(r->error), "row %d shows index %d", i,
				 w->index);
			return -1;
		}
		if (nf == 11) {
			if (flen[8] != 0) {
				snprintf(r->error, sizeof(r->error),
					 "row %d: no empty column before speed", i);
				return -1;
			}
			w->blinking_cols = 1;
			trim(w->pattern, sizeof(w->pattern), f[4], flen[4]);
			trim(w->len, sizeof(w->len), f[5], flen[5]);
			trim(w->low, sizeof(w->low), f[6], flen[6]);
			trim(w->high, sizeof(w->high), f[7], flen[7]);
			trim(w->speed, sizeof(w->speed), f[9], flen[9]);
			trim(w->times, sizeof(w->times), f[10], flen[10]);
		}
		r->nrows++;
		p = eol + 1;
	}
	if (*p) {
		snprintf(r->error, sizeof(r->error), "text after row 18: '%.40s'", p);
		return -1;
	}
	return 0;
}

int report_get(struct report *r)
{
	size_t len;
	char *t = report_read(4096, &len, NULL);
	int rc;

	if (!t) {
		memset(r, 0, sizeof(*r));
		snprintf(r->error, sizeof(r->error), "read failed: %s", strerror(errno));
		return -1;
	}
	rc = report_parse(t, r);
	free(t);
	return rc;
}

/* ---------------------------------------------------------------- modules */

uint64_t led_load_ns;

int mod_load(const char *name)
{
	char path[128];
	int fd, rc, e;

	snprintf(path, sizeof(path), MOD_DIR "/%s.ko", name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	if (!strcmp(name, "led_drv"))
		led_load_ns = now_ns();
	rc = (int)syscall(SYS_finit_module, fd, "", 0);
	e = errno;
	close(fd);
	errno = e;
	return rc;
}

int mod_load_dir(const char *dir)
{
	DIR *d = opendir(dir);
	struct dirent *e;
	int failed = 0;

	while (d && (e = readdir(d))) {
		size_t l = strlen(e->d_name);
		int fd;

		if (l < 4 || strcmp(e->d_name + l - 3, ".ko"))
			continue;
		fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC);
		if (fd < 0 || (syscall(SYS_finit_module, fd, "", 0) < 0 && errno != EEXIST)) {
			tc_note("loading %s/%s: %s", dir, e->d_name, strerror(errno));
			failed++;
		}
		if (fd >= 0)
			close(fd);
	}
	if (d)
		closedir(d);
	return failed;
}

int mod_unload(const char *name)
{
	return (int)syscall(SYS_delete_module, name, O_NONBLOCK);
}

int mod_loaded(const char *name)
{
	FILE *f = fopen("/proc/modules", "r");
	char line[256];
	size_t n = strlen(name);
	int found = 0;

	if (!f)
		return 0;
	while (fgets(line, sizeof(line), f))
		if (!strncmp(line, name, n) && line[n] == ' ')
			found = 1;
	fclose(f);
	return found;
}

/* ---------------------------------------------------------------- kmsg */

static int kmsg_fd = -1;
static char **kmsg_rec;
static size_t kmsg_n, kmsg_cap;

int kmsg_open(void)
{
	if (kmsg_fd < 0)
		kmsg_fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	return kmsg_fd;
}

/*
 * A child that reads the log needs a /dev/kmsg file of its own: one shared
 * with the parent would move the parent's read position too, and the
 * parent's checks would then never see the records the child read.  The
 * child's file starts after the records the parent has read.
 */
void kmsg_private(void)
{
	if (kmsg_fd >= 0)
		close(kmsg_fd);
	kmsg_fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (kmsg_fd >= 0)
		lseek(kmsg_fd, 0, SEEK_END);
}

/* Reads every record that is available now. */
static void kmsg_sync(void)
{
	char buf[8192];

	if (kmsg_open() < 0)
		return;
	for (;;) {
		ssize_t r = read(kmsg_fd, buf, sizeof(buf) - 1);
		char *text, *nl;

		if (r < 0) {
			if (errno == EPIPE)	/* overwritten records: go on */
				continue;
			if (errno == EINTR)
				continue;
			break;
		}
		if (r == 0)
			break;
		buf[r] = 0;
		/* "prio,seq,usec,flags;text\n[ KEY=val\n...]" */
		text = strchr(buf, ';');
		text = text ? text + 1 : buf;
		nl = strchr(text, '\n');
		if (nl)
			*nl = 0;
		if (kmsg_n == kmsg_cap) {
			size_t nc = kmsg_cap ? kmsg_cap * 2 : 1024;
			char **nr = realloc(kmsg_rec, nc * sizeof(*nr));

			if (!nr)
				break;
			kmsg_rec = nr;
			kmsg_cap = nc;
		}
		kmsg_rec[kmsg_n] = strdup(text);
		if (kmsg_rec[kmsg_n])
			kmsg_n++;
	}
}

size_t kmsg_mark(void)
{
	kmsg_sync();
	return kmsg_n;
}

size_t kmsg_total(void)
{
	return kmsg_mark();
}

const char *kmsg_line(size_t i)
{
	kmsg_sync();
	return i < kmsg_n ? kmsg_rec[i] : NULL;
}

size_t kmsg_count(size_t from, const char *substr)
{
	size_t i, c = 0;

	kmsg_sync();
	for (i = from; i < kmsg_n; i++)
		if (strstr(kmsg_rec[i], substr))
			c++;
	return c;
}

/* What a kernel says when something went wrong inside it. */
static const char *const kmsg_bad[] = {
	"BUG:", "BUG: KASAN", "BUG: KCSAN", "WARNING:", "Oops", "kernel BUG at",
	"general protection fault", "Unable to handle kernel",
	"sleeping function called from invalid context",
	"scheduling while atomic", "possible recursive locking",
	"inconsistent lock state", "possible circular locking",
	"circular locking dependency", "suspicious RCU usage",
	"possible irq lock inversion", "lock held when returning",
	"bad unlock balance", "UBSAN:", "Kernel panic", "Call Trace:",
	"soft lockup", "hard LOCKUP", "blocked for more than",
	"rcu_sched self-detected stall", "detected stalls on CPUs",
	"list_add corruption", "list_del corruption", "list_add double add",
	"ODEBUG:", "refcount_t:",
	"stack-protector", "double fault", "invalid opcode",
	"kernel stack overflow", "Bad page state", "segfault at",
};

/*
 * Reports about races inside the kernel's own code, between two of its own
 * functions, that the suite's system calls meet whatever module is loaded.
 * In 6.1 the timer callback of a sleeping task clears the sleeper's task
 * pointer (hrtimer_wakeup) while the task reads it to decide whether to
 * schedule (schedule_hrtimeout_range_clock), both without annotation
 * (kernel/time/hrtimer.c); KCSAN watching every 50th access sees it now and
 * then when one of the suite's poll() sleeps ends.  The activity trigger's
 * timer (drivers/leds/trigger/ledtrig-activity.c) sums every CPU's time
 * counters with plain reads while each CPU's accounting updates its own;
 * KCSAN sees a counter change under the read, of unknown origin, while the
 * reload group has that trigger on an LED.  kernfs marks a node being
 * removed with a plain update of its flags (__kernfs_remove) while an open
 * of the same file reads them (kernfs_fop_open, kernfs_ops), and so does
 * the release of an open file (kernfs_unlink_open_file, for
 * KERNFS_HAS_RELEASE): any driver's unregister meets that when a process
 * opens or closes its sysfs files meanwhile, as the reload group's class
 * writer does, and the report's stack then holds the driver's unload.  These are shown as notes and
 * not counted; a report naming any other function counts.  An entry
 * ending in '+' is one function at any offset, with no second function.
 */
static const char *const kmsg_kernel_own[] = {
	"KCSAN: data-race in hrtimer_wakeup / schedule_hrtimeout_range_clock",
	"KCSAN: data-race in schedule_hrtimeout_range_clock / hrtimer_wakeup",
	"KCSAN: data-race in led_activity_function+",
	"KCSAN: data-race in __kernfs_remove / kernfs_fop_open",
	"KCSAN: data-race in __kernfs_remove / kernfs_ops",
	"KCSAN: data-race in __kernfs_remove / kernfs_unlink_open_file",
};

int kmsg_is_kernel_own(const char *rec)
{
	size_t k;

	for (k = 0; k < sizeof(kmsg_kernel_own) / sizeof(kmsg_kernel_own[0]); k++) {
		const char *own = kmsg_kernel_own[k], *p = strstr(rec, own);
		size_t l = strlen(own);

		if (!p)
			continue;
		/* The whole function list, not a prefix of a longer one. */
		if (own[l - 1] == '+' ? !strchr(p + l, ' ') : !p[l])
			return 1;
	}
	return 0;
}

int kmsg_problems(size_t from, int show)
{
	size_t i, k;
	int c = 0;

	kmsg_sync();
	for (i = from; i < kmsg_n; i++) {
		if (kmsg_is_kernel_own(kmsg_rec[i])) {
			tc_note("kernel's own race, not counted: %.300s", kmsg_rec[i]);
			continue;
		}
		for (k = 0; k < sizeof(kmsg_bad) / sizeof(kmsg_bad[0]); k++)
			if (strstr(kmsg_rec[i], kmsg_bad[k])) {
				if (c < show)
					tc_note("kernel log: %.300s", kmsg_rec[i]);
				c++;
				break;
			}
	}
	return c;
}

/* ---------------------------------------------------------------- children */


char *run_capture(char *const argv[], size_t *len, int *status)
{
	int pfd[2];
	pid_t pid;
	char *buf;

	if (pipe2(pfd, O_CLOEXEC) < 0)
		return NULL;
	pid = fork();
	if (pid < 0)
		return NULL;
	if (pid == 0) {
		int devnull = open("/dev/null", O_WRONLY);

		dup2(pfd[1], 1);
		if (devnull >= 0)
			dup2(devnull, 2);
		execv(argv[0], argv);
		_exit(127);
	}
	close(pfd[1]);
	buf = read_all(pfd[0], len);
	close(pfd[0]);
	waitpid(pid, status, 0);
	return buf;
}

static void close_pair(int p[2])
{
	if (p[0] >= 0)
		close(p[0]);
	if (p[1] >= 0)
		close(p[1]);
	p[0] = p[1] = -1;
}

int run_prog(const char *path, char *const argv[], char **out, char **err, int *exec_err)
{
	int po[2] = { -1, -1 }, pe[2] = { -1, -1 }, px[2] = { -1, -1 }, st = -1, e;
	pid_t pid = -1;

	*out = *err = NULL;
	*exec_err = 0;
	if (!pipe2(po, O_CLOEXEC) && !pipe2(pe, O_CLOEXEC) && !pipe2(px, O_CLOEXEC))
		pid = fork();
	if (pid == 0) {
		dup2(po[1], 1);
		dup2(pe[1], 2);
		execv(path, argv);
		/* px closes on a successful exec; a failed one sends its errno. */
		e = errno;
		_exit(write(px[1], &e, sizeof(e)) == sizeof(e) ? 127 : 126);
	}
	if (pid > 0) {
		close(po[1]);
		close(pe[1]);
		close(px[1]);
		po[1] = pe[1] = px[1] = -1;
		*out = read_all(po[0], NULL);
		*err = read_all(pe[0], NULL);
		if (read(px[0], &e, sizeof(e)) == sizeof(e))
			*exec_err = e;
		waitpid(pid, &st, 0);
	}
	close_pair(po);
	close_pair(pe);
	close_pair(px);
	if (!*out || !*err) {
		free(*out);
		free(*err);
		*out = *err = NULL;
		return -1;
	}
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
