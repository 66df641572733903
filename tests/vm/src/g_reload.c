// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "reload": led_drv unloaded and loaded again and again while other
 * processes hold the control file open and keep sending commands and
 * reading the report, and one more (where the module's LEDs are in the
 * kernel's LED class) writes every trigger the kernel offers and the
 * brightness of several LEDs, through every unload and load.  Calls in
 * progress when the file goes away must finish, later ones must fail
 * cleanly, and the kernel must report no problem (KASAN, lockdep, object
 * and list debugging and the like on the debug kernels).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define RELOAD_CYCLES	100
#define RELOAD_WORKERS	4
#define TRIG_MAX	64	/* triggers the writer takes from the list */

/* What one worker saw, in memory shared with the case. */
struct worker_log {
	long ok;		/* calls the module answered */
	long stale;		/* calls on a file whose module was gone */
	long opens;		/* successful opens */
	long wrong;		/* answers no caller may get */
	char first_wrong[96];
};

/* What the class writer saw. */
struct class_log {
	volatile int first_pass;	/* its pass over every trigger is done */
	long pass_refused;		/* writes of that pass that failed */
	char first_refused[96];
	long ok;			/* writes the class took */
	long ok_pass;			/* of them in the first pass */
	long gone[3];			/* ENOENT, ENODEV, EBUSY: the LED going or gone */
	long wrong;			/* any other failure */
	char first_wrong[96];
};

struct reload_shared {
	volatile int stop;
	volatile int hold, held;	/* the class writer pauses over a load */
	struct worker_log w[RELOAD_WORKERS];
	struct class_log cl;
};

/* The LEDs whose triggers and brightness the class writer changes. */
static const int class_slots[] = { 2, 4, 6, 11 };
#define NCLASS_SLOTS (sizeof(class_slots) / sizeof(class_slots[0]))

/* The triggers the kernel offers, from an LED's trigger file. */
static char trig_name[TRIG_MAX][32];
static int ntrig;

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

/* One write to an LED class file of the slot: 0, or the errno. */
static int class_write(int slot, const char *file, const char *text)
{
	char name[64], p[160];
	ssize_t len = (ssize_t)strlen(text), r;
	int fd, e = 0;

	if (board_class_name((unsigned int)slot, name, sizeof(name)) < 0)
		return EINVAL;
	snprintf(p, sizeof(p), "/sys/class/leds/%s/%s", name, file);
	fd = open(p, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	r = write(fd, text, (size_t)len);
	if (r != len)
		e = r < 0 ? errno : EIO;
	close(fd);
	return e;
}

/*
 * Reads the trigger list of the first class slot into trig_name[]; the
 * number of names, 0 when the LED is not in the class.
 */
static int read_triggers(void)
{
	char name[64], p[160], *tok, *save, *text;

	ntrig = 0;
	if (board_class_name(class_slots[0], name, sizeof(name)) < 0)
		return 0;
	snprintf(p, sizeof(p), "/sys/class/leds/%s/trigger", name);
	text = read_file(p, NULL);
	if (!text)
		return 0;
	for (tok = strtok_r(text, " \n", &save); tok && ntrig < TRIG_MAX;
	     tok = strtok_r(NULL, " \n", &save)) {
		size_t l = strcspn(tok + (*tok == '['), "]");

		snprintf(trig_name[ntrig++], sizeof(trig_name[0]), "%.*s", (int)l,
			 tok + (*tok == '['));
	}
	free(text);
	return ntrig;
}

static void note_class(struct class_log *cl, int slot, const char *file, const char *text,
		       int e)
{
	static const int gone[3] = { ENOENT, ENODEV, EBUSY };
	int k;

	if (!e) {
		cl->ok++;
		return;
	}
	for (k = 0; k < 3; k++)
		if (e == gone[k]) {
			cl->gone[k]++;
			return;
		}
	if (!cl->wrong++)
		snprintf(cl->first_wrong, sizeof(cl->first_wrong), "LED %d %s '%s': %s", slot,
			 file, text, strerror(e));
}

/*
 * Before 3.19 the class's writes take no lock, and registration creates a
 * device's files before it sets up the trigger lock, timer and work item
 * they use: a write while led_drv loads can crash the kernel there, and
 * nothing may write the files until the load has returned.  The class
 * writer then pauses over each load.  Later kernels' writes take the
 * device's led_access, which registration holds (6.1 does).
 */
static int writes_wait_for_load(void)
{
	struct utsname u;
	int major = 0, minor = 0;

	if (uname(&u) || sscanf(u.release, "%d.%d", &major, &minor) != 2)
		return 0;
	return major * 256 + minor < 3 * 256 + 19;
}

/* In the class writer: parks while the case loads led_drv. */
static void class_writer_park(struct reload_shared *sh)
{
	if (!sh->hold)
		return;
	__atomic_store_n(&sh->held, 1, __ATOMIC_SEQ_CST);
	while (sh->hold && !sh->stop)
		sched_yield();
	__atomic_store_n(&sh->held, 0, __ATOMIC_SEQ_CST);
}

/* Loads led_drv, with the class writer parked where the kernel needs it. */
static int load_past_writer(struct reload_shared *sh, int writer)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000u;
	int ret;

	if (writer <= 0 || !writes_wait_for_load())
		return mod_load("led_drv");
	__atomic_store_n(&sh->hold, 1, __ATOMIC_SEQ_CST);
	while (!__atomic_load_n(&sh->held, __ATOMIC_SEQ_CST) && now_ns() < end)
		sched_yield();
	ret = mod_load("led_drv");
	__atomic_store_n(&sh->hold, 0, __ATOMIC_SEQ_CST);
	return ret;
}

/*
 * The class writer: first every trigger on every one of its LEDs and both
 * brightness values, with the module in place; then triggers and
 * brightness in turn across the LEDs until told to stop, whether the
 * module is there or not.  While it is gone, or going, the files are
 * missing (ENOENT), removed under an open file (ENODEV) or closed to
 * writes (EBUSY): counted, not failures.
 */
static void class_writer(struct reload_shared *sh)
{
	struct class_log *cl = &sh->cl;
	unsigned int i, n = (unsigned int)ntrig * NCLASS_SLOTS;
	cpu_set_t set;
	int e;

	CPU_ZERO(&set);
	CPU_SET(RELOAD_WORKERS % 2, &set);
	sched_setaffinity(0, sizeof(set), &set);
	for (i = 0; i < n + 2 * NCLASS_SLOTS; i++) {
		int slot = class_slots[i % NCLASS_SLOTS];
		const char *file = i < n ? "trigger" : "brightness";
		const char *text = i < n ? trig_name[i / NCLASS_SLOTS]
					 : i < n + NCLASS_SLOTS ? "1" : "0";

		e = class_write(slot, file, text);
		if (!e)
			cl->ok++;
		else if (!cl->pass_refused++)
			snprintf(cl->first_refused, sizeof(cl->first_refused), "LED %d %s '%s': %s",
				 slot, file, text, strerror(e));
	}
	cl->ok_pass = cl->ok;
	cl->first_pass = 1;
	for (i = 0; !sh->stop; i++) {
		int slot = class_slots[i % NCLASS_SLOTS];
		const char *file = i % 3 == 2 ? "brightness" : "trigger";

		class_writer_park(sh);
		const char *text = i % 3 == 2 ? (i & 8 ? "1" : "0")
					      : trig_name[i / NCLASS_SLOTS % (unsigned int)ntrig];

		e = class_write(slot, file, text);
		note_class(cl, slot, file, text, e);
		if (e == ENOENT)
			sched_yield();
	}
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
		/* kmsg_problems counts neither these nor the kernel's own. */
		if (!title || !strstr(title, "BUG: KCSAN: data-race") || kmsg_is_kernel_own(title))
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
	pid_t pid[RELOAD_WORKERS], writer = -1;
	size_t mark = kmsg_mark();
	long ok = 0, stale = 0, opens = 0;
	int i, c, done = 0, status, problems;
	uint64_t t0 = now_ns();

	sh = mmap(NULL, sizeof(*sh), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (!expect(sh != MAP_FAILED, "mmap: %s", strerror(errno)))
		return;
	memset(sh, 0, sizeof(*sh));
	if (!mod_loaded("led_drv"))
		expect(mod_load("led_drv") == 0, "load led_drv: %s", strerror(errno));
	for (i = 0; i < RELOAD_WORKERS; i++) {
		pid[i] = fork();
		if (pid[i] == 0) {
			worker(sh, i);
			_exit(0);
		}
		if (pid[i] < 0)
			tc_fail("fork worker %d: %s", i, strerror(errno));
	}
	mod_load_dir(TRIG_MOD_DIR);
	if (read_triggers() > 0) {
		uint64_t give_up = now_ns() + (uint64_t)PROGRESS_MS * 1000000u;
		char names[300];
		size_t at = 0;

		for (i = 0; i < ntrig && at < sizeof(names); i++)
			at += (size_t)snprintf(names + at, sizeof(names) - at, " %s", trig_name[i]);
		tc_note("triggers:%s", names);

		writer = fork();
		if (writer == 0) {
			class_writer(sh);
			_exit(0);
		}
		if (writer < 0)
			tc_fail("fork the class writer: %s", strerror(errno));
		while (writer > 0 && !sh->cl.first_pass && now_ns() < give_up)
			sleep_ms(10);
		expect(writer < 0 || sh->cl.first_pass,
		       "the class writer's first pass over %d triggers took over %d ms", ntrig,
		       PROGRESS_MS);
		expect(sh->cl.pass_refused == 0, "%ld class writes refused with led_drv in place, "
		       "first %s", sh->cl.pass_refused, sh->cl.first_refused);
	} else {
		tc_note("no LED class devices (led_drv built without LED_DRV_CLASS=y): "
			"no trigger writer");
	}
	for (c = 0; c < RELOAD_CYCLES; c++) {
		/* Let the workers get going on the fresh file. */
		sleep_ms(5 + c % 4 * 5);
		if (!expect(mod_unload("led_drv") == 0, "cycle %d: unload: %s", c, strerror(errno)))
			break;
		sleep_ms(c % 3);
		if (!expect(load_past_writer(sh, writer) == 0, "cycle %d: load: %s", c,
			    strerror(errno)))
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
	if (writer > 0) {
		struct class_log *cl = &sh->cl;

		expect(waitpid(writer, &status, 0) == writer && WIFEXITED(status) &&
		       WEXITSTATUS(status) == 0,
		       "the class writer did not exit cleanly (status 0x%x)", status);
		expect(cl->wrong == 0, "class writer: %ld failed writes, first %s", cl->wrong,
		       cl->first_wrong);
		expect(cl->ok > cl->ok_pass, "no class write reached led_drv during the reloads");
		tc_note("class writer: %d triggers on %zu LEDs, %ld writes taken; while led_drv "
			"went or was gone %ld ENOENT, %ld ENODEV, %ld EBUSY", ntrig, NCLASS_SLOTS,
			cl->ok, cl->gone[0], cl->gone[1], cl->gone[2]);
	}
	/* Nothing was tested unless commands reached the module. */
	expect(ok > 0, "no command or read reached the module");
	/* The module still answers after the last load. */
	if (mod_loaded("led_drv")) {
		int fd = led_open();
		uint32_t st, col;

		if (expect(fd >= 0, "open after the reloads: %s", strerror(errno))) {
			struct ioc_result q = led_status(fd, 2, &st, &col);

			expect(q.rc == LED_OK, "status after the reloads: %s", ioc_str(q));
			close(fd);
		}
		/* Every trigger taken and left again by the last load's LEDs. */
		for (i = 0; writer > 0 && i < ntrig; i++) {
			int e = class_write(class_slots[0], "trigger", trig_name[i]);

			expect(!e, "trigger '%s' after the reloads: %s", trig_name[i], strerror(e));
		}
		/* And no trigger left running on any of them. */
		for (i = 0; writer > 0 && i < (int)NCLASS_SLOTS; i++) {
			int e = class_write(class_slots[i], "trigger", "none");

			expect(!e, "LED %d: trigger 'none' after the reloads: %s", class_slots[i],
			       strerror(e));
		}
	} else {
		expect(mod_load("led_drv") == 0, "load led_drv: %s", strerror(errno));
	}
	problems = kmsg_problems(mark, 5);
	problems -= foreign_races(mark);
	expect(problems == 0, "%d kernel problems during the reloads", problems);
	tc_note("%d reloads in %llu ms; %ld answers, %ld stale-file errors, %ld opens",
		done, (unsigned long long)((now_ns() - t0) / 1000000), ok, stale, opens);
	munmap(sh, sizeof(*sh));
}

static const struct vm_case cases[] = {
	{ "busy", case_busy, CASE_NOFILE },
};

const struct vm_group group_reload = VM_GROUP("reload", cases);
