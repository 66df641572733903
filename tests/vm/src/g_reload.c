// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "reload": led_drv unloaded and loaded again and again while other
 * processes hold the control file open and keep sending commands and
 * reading the report.  Calls in progress when the file goes away must
 * finish, later ones must fail cleanly, and the kernel must report no
 * problem (KASAN, lockdep and the like on the debug kernel).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define RELOAD_CYCLES	100
#define RELOAD_WORKERS	4

/* What one worker saw, in memory shared with the case. */
struct worker_log {
	long ok;		/* calls the module answered */
	long stale;		/* calls on a file whose module was gone */
	long opens;		/* successful opens */
	long wrong;		/* answers no caller may get */
	char first_wrong[96];
};

struct reload_shared {
	volatile int stop;
	struct worker_log w[RELOAD_WORKERS];
};

static void note_wrong(struct worker_log *w, const char *what, long rc, int err)
{
	if (!w->wrong++)
		snprintf(w->first_wrong, sizeof(w->first_wrong), "%s: rc %ld errno %d",
			 what, rc, err);
}

/* Every command sent is valid: LED_OK, or the error of a file gone stale. */
static void judge(struct worker_log *w, const char *what, struct ioc_result q, int *stale)
{
	if (q.rc == LED_OK) {
		w->ok++;
	} else if (q.rc == -1 && (q.err == ENOTTY || q.err == EIO || q.err == ENOENT)) {
		w->stale++;
		*stale = 1;
	} else {
		note_wrong(w, what, q.rc, q.err);
	}
}

static void judge_read(struct worker_log *w, int fd, int *stale)
{
	char buf[4096];
	ssize_t r;

	/* proc answers a seek on a removed entry with EINVAL. */
	if (lseek(fd, 0, SEEK_SET) < 0) {
		if (errno == EINVAL) {
			w->stale++;
			*stale = 1;
		} else {
			note_wrong(w, "lseek", -1, errno);
		}
		return;
	}
	r = read(fd, buf, sizeof(buf));
	if (r > 8 && !memcmp(buf, "Output: \n", 9)) {
		w->ok++;
	} else if (r < 0 && errno == EIO) {
		w->stale++;
		*stale = 1;
	} else {
		note_wrong(w, "read", (long)r, r < 0 ? errno : 0);
	}
}

/* Worker k: on CPU k % 2, one operation after another on its own file,
 * opened again whenever the old one has gone stale. */
static void worker(struct reload_shared *sh, int k)
{
	struct worker_log *w = &sh->w[k];
	cpu_set_t set;
	unsigned int i;
	int fd = -1;

	CPU_ZERO(&set);
	CPU_SET(k % 2, &set);
	sched_setaffinity(0, sizeof(set), &set);
	for (i = k; !sh->stop; i++) {
		uint32_t st, col;
		int stale = 0;

		if (fd < 0) {
			fd = led_open();
			if (fd < 0) {
				if (errno != ENOENT)
					note_wrong(w, "open", -1, errno);
				sched_yield();
				continue;
			}
			w->opens++;
		}
		switch (i % 6) {
		case 0:
			judge(w, "set", led_set(fd, 2 + i % 3, i & 8 ? LED_COLOR_GREEN
							       : LED_COLOR_DOWN), &stale);
			break;
		case 1:
			judge(w, "pattern", led_pattern(fd, 4 + i % 3, 0x2d, 6, LED_COLOR_DOWN,
							LED_COLOR_GREEN, 100, LED_TIMES_ENDLESS,
							LED_COLOR_DOWN), &stale);
			break;
		case 2:
			judge(w, "status", led_status(fd, 2 + i % 5, &st, &col), &stale);
			break;
		case 3:
			judge_read(w, fd, &stale);
			break;
		case 4:
			judge(w, "force", led_force(fd, i & 16 ? LED_FORCE_DARK : LED_FORCE_RESUME),
			      &stale);
			break;
		default:
			if (write(fd, "x\n", 2) == 2) {
				w->ok++;
			} else if (errno == EIO) {
				w->stale++;
				stale = 1;
			} else {
				note_wrong(w, "write", -1, errno);
			}
			break;
		}
		if (stale) {
			close(fd);
			fd = -1;
		}
	}
	if (fd >= 0)
		close(fd);
}

/*
 * KCSAN reports of races inside the kernel itself (the dentry cache while
 * proc entries go away, say) show no frame of either module; they are
 * noted and not counted against led_drv.
 */
static int foreign_races(size_t from)
{
	size_t i, j, n = kmsg_total();
	int count = 0;

	for (i = from; i < n; i = j) {
		const char *title = kmsg_line(i), *l;
		int ours = 0;

		j = i + 1;
		if (!title || !strstr(title, "BUG: KCSAN: data-race"))
			continue;
		for (; j < n && (l = kmsg_line(j)) && !strstr(l, "=========="); j++)
			if (strstr(l, "[led_drv]") || strstr(l, "[gpio_drv]"))
				ours = 1;
		if (!ours) {
			tc_note("not in led_drv or gpio_drv: %.120s", title);
			count++;
		}
	}
	return count;
}

static void case_busy(int unused)
{
	struct reload_shared *sh;
	pid_t pid[RELOAD_WORKERS];
	size_t mark = kmsg_mark();
	long ok = 0, stale = 0, opens = 0;
	int i, c, done = 0, status, problems;
	uint64_t t0 = now_ns();

	sh = mmap(NULL, sizeof(*sh), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (!expect(sh != MAP_FAILED, "mmap: %s", strerror(errno)))
		return;
	memset(sh, 0, sizeof(*sh));
	for (i = 0; i < RELOAD_WORKERS; i++) {
		pid[i] = fork();
		if (pid[i] == 0) {
			worker(sh, i);
			_exit(0);
		}
		if (pid[i] < 0)
			tc_fail("fork worker %d: %s", i, strerror(errno));
	}
	for (c = 0; c < RELOAD_CYCLES; c++) {
		/* Let the workers get going on the fresh file. */
		sleep_ms(5 + c % 4 * 5);
		if (!expect(mod_unload("led_drv") == 0, "cycle %d: unload: %s", c, strerror(errno)))
			break;
		sleep_ms(c % 3);
		if (!expect(mod_load("led_drv") == 0, "cycle %d: load: %s", c, strerror(errno)))
			break;
		done++;
	}
	sleep_ms(50);
	sh->stop = 1;
	for (i = 0; i < RELOAD_WORKERS; i++) {
		struct worker_log *w = &sh->w[i];

		if (pid[i] < 0)
			continue;
		expect(waitpid(pid[i], &status, 0) == pid[i] && WIFEXITED(status) &&
		       WEXITSTATUS(status) == 0, "worker %d did not exit cleanly (status 0x%x)",
		       i, status);
		expect(w->wrong == 0, "worker %d: %ld wrong answers, first %s", i, w->wrong,
		       w->first_wrong);
		ok += w->ok;
		stale += w->stale;
		opens += w->opens;
	}
	/* Nothing was tested unless commands reached the module. */
	expect(ok > 0, "no command or read reached the module");
	problems = kmsg_problems(mark, 5);
	problems -= foreign_races(mark);
	expect(problems == 0, "%d kernel problems during the reloads", problems);
	/* The module still answers after the last load. */
	if (mod_loaded("led_drv")) {
		int fd = led_open();
		uint32_t st, col;

		if (expect(fd >= 0, "open after the reloads: %s", strerror(errno))) {
			struct ioc_result q = led_status(fd, 2, &st, &col);

			expect(q.rc == LED_OK, "status after the reloads: %s", ioc_str(q));
			close(fd);
		}
	} else {
		expect(mod_load("led_drv") == 0, "load led_drv: %s", strerror(errno));
	}
	tc_note("%d reloads in %llu ms; %ld answers, %ld stale-file errors, %ld opens",
		done, (unsigned long long)((now_ns() - t0) / 1000000), ok, stale, opens);
	munmap(sh, sizeof(*sh));
}

static const struct vm_case cases[] = {
	{ "busy", case_busy, CASE_NOFILE },
};

const struct vm_group group_reload = VM_GROUP("reload", cases);
