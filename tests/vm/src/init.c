// SPDX-License-Identifier: GPL-2.0-only
/*
 * PID 1 of the test VM.  Mounts the pseudo file systems, loads gpio_drv and
 * led_drv, then, as the kernel command line asks (ledvm_mode=):
 *   test  - runs the suite groups and prints their results in KTAP;
 *   demo  - shows the module at work (when the demo, demo/, is linked in);
 *   shell - starts a shell on the console (needs /bin/sh).
 * Finally it checks the kernel log and powers the machine off.
 *
 * Run as an ordinary program (not PID 1) it skips mounting and module
 * loading and does not power off, so the suite can be rerun from a shell:
 *   vminit test [groups]     vminit demo
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "vmsys.h"
#include "vmtest.h"

static void mount_fs(void)
{
	mkdir("/proc", 0755);
	mkdir("/sys", 0755);
	mkdir("/dev", 0755);
	mkdir("/tmp", 01777);
	mount("proc", "/proc", "proc", 0, NULL);
	mount("sysfs", "/sys", "sysfs", 0, NULL);
	if (mount("devtmpfs", "/dev", "devtmpfs", 0, NULL) < 0) {
		/* No devtmpfs in this kernel: make the few nodes we need. */
		mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755");
		mknod("/dev/console", S_IFCHR | 0600, makedev(5, 1));
		mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3));
		mknod("/dev/kmsg", S_IFCHR | 0644, makedev(1, 11));
		mknod("/dev/ttyS0", S_IFCHR | 0660, makedev(4, 64));
	}
	mount("tmpfs", "/tmp", "tmpfs", 0, NULL);
}

/* The kernel may have found no /dev/console in the initramfs; reopen it. */
static void open_console(void)
{
	int fd = open("/dev/console", O_RDWR | O_NOCTTY);

	if (fd < 0)
		return;
	dup2(fd, 0);
	dup2(fd, 1);
	dup2(fd, 2);
	if (fd > 2)
		close(fd);
}

static int cmdline_value(const char *text, const char *key, char *out, size_t n)
{
	size_t kl = strlen(key);
	const char *p = text;

	while ((p = strstr(p, key))) {
		if ((p == text || p[-1] == ' ') && p[kl] == '=') {
			size_t l = strcspn(p + kl + 1, " \n");

			if (l >= n)
				l = n - 1;
			memcpy(out, p + kl + 1, l);
			out[l] = 0;
			return 1;
		}
		p += kl;
	}
	return 0;
}

static void read_cmdline(void)
{
	char text[2048] = "", v[256];
	int fd = open("/proc/cmdline", O_RDONLY);
	ssize_t r;

	if (fd < 0)
		return;
	r = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (r <= 0)
		return;
	text[r] = 0;
	if (cmdline_value(text, "ledvm_mode", v, sizeof(cfg.mode)))
		snprintf(cfg.mode, sizeof(cfg.mode), "%.15s", v);
	if (cmdline_value(text, "ledvm_groups", v, sizeof(v)))
		snprintf(cfg.groups, sizeof(cfg.groups), "%s", v);
	if (cmdline_value(text, "ledvm_hz", v, sizeof(v)))
		cfg.hz_expected = atoi(v);
	if (cmdline_value(text, "ledvm_slack_ms", v, sizeof(v)))
		cfg.slack_ms = atoi(v);
	if (cmdline_value(text, "ledvm_late_ticks", v, sizeof(v)))
		cfg.late_ticks = atoi(v);
	if (cmdline_value(text, "ledvm_conc_ms", v, sizeof(v)))
		cfg.concurrency_ms = atoi(v);
	if (cmdline_value(text, "ledvm_cycles", v, sizeof(v)))
		cfg.cycles = atoi(v);
	if (cmdline_value(text, "ledvm_off", v, sizeof(v)))
		cfg.restart = !strcmp(v, "restart");
	if (cmdline_value(text, "ledvm_kcsan_watch", v, sizeof(v)))
		snprintf(cfg.watch, sizeof(cfg.watch), "%s", v);
	if (cmdline_value(text, "ledvm_watch_ms", v, sizeof(v)))
		cfg.watch_ms = atoi(v);
}

static void load_modules(void)
{
	if (mod_load("gpio_drv") < 0)
		tc_note("init: load gpio_drv failed: %s", strerror(errno));
	if (mod_load("led_drv") < 0)
		tc_note("init: load led_drv failed: %s", strerror(errno));
}

static int group_wanted(const char *name)
{
	char list[260];
	char *tok, *save;

	if (!strcmp(cfg.groups, "all"))
		return 1;
	snprintf(list, sizeof(list), "%s", cfg.groups);
	for (tok = strtok_r(list, ",", &save); tok; tok = strtok_r(NULL, ",", &save))
		if (!strcmp(tok, name))
			return 1;
	return 0;
}

/* "load" must come first: it looks at the state the module loaded with. */
static const struct vm_group *const groups[] = {
	&group_load, &group_commands, &group_badptr, &group_usercopy, &group_force,
	&group_unknown, &group_write, &group_timing, &group_agree, &group_concurrency,
	&group_tools, &group_compat, &group_unload, &group_class, &group_reload,
	&group_trace,
};

/*
 * Every name asked for must be a group: a misspelt one would otherwise run
 * nothing and pass.  Returns how many are not; with `report`, each fails
 * the current case.
 */
static int groups_unknown(int report)
{
	char list[260];
	char *tok, *save;
	size_t i;
	int bad = 0, n = 0;

	snprintf(list, sizeof(list), "%s", cfg.groups);
	for (tok = strtok_r(list, ",", &save); tok; tok = strtok_r(NULL, ",", &save)) {
		for (i = 0; i < sizeof(groups) / sizeof(groups[0]); i++)
			if (!strcmp(tok, groups[i]->name))
				break;
		if (i == sizeof(groups) / sizeof(groups[0]) && strcmp(tok, "all")) {
			if (report)
				tc_fail("no group '%s' in this suite", tok);
			bad++;
		}
		n++;
	}
	if (!n) {
		if (report)
			tc_fail("no group asked for");
		bad++;
	}
	return bad;
}

/*
 * The suite's tests, in the order they run: init, each group asked for,
 * the KCSAN watch run, final.  With a group name that is not one, init
 * alone, which fails.
 */
static int suite_plan(void)
{
	size_t i;
	int n = 2;

	if (groups_unknown(0))
		return 1;
	for (i = 0; i < sizeof(groups) / sizeof(groups[0]); i++)
		n += group_wanted(groups[i]->name);
	return n + (cfg.watch[0] && group_wanted("concurrency"));
}

/*
 * Measures the length of a tick in this VM: the stand-in GPIO driver stamps
 * each call with both ktime and jiffies, so two drives a known time apart
 * give it.  On a quiet machine that is 1/HZ; an emulator that falls behind
 * its ticks makes them longer.  Returns the ticks counted, 0 on failure.
 */
static uint32_t measure_tick(uint64_t *ns)
{
	struct gpio_state s;
	struct gpio_call c[4];
	int fd = led_open(), n;
	uint32_t ticks;

	if (fd < 0 || gpio_clear() < 0) {
		if (fd >= 0)
			close(fd);
		return 0;
	}
	/* Slot 5 is otherwise unused at this point; it ends dark. */
	led_set(fd, 5, LED_COLOR_DOWN);
	sleep_ms(600);
	led_set(fd, 5, LED_COLOR_DOWN);
	close(fd);
	if (gpio_read(&s) < 0)
		return 0;
	n = gpio_calls_for(&s, board_gpio[5], c, 4);
	gpio_free(&s);
	if (n < 2 || c[1].ns <= c[0].ns)
		return 0;
	ticks = c[1].jiffies - c[0].jiffies;
	*ns = c[1].ns - c[0].ns;
	return ticks;
}

/* The tick rate from a measured one, when the kernel's config gave none. */
static int nearest_hz(double hz)
{
	static const int known[] = { 100, 250, 300, 1000 };
	double dist = 1e9;
	int best = 0;
	size_t i;

	for (i = 0; i < sizeof(known) / sizeof(known[0]); i++) {
		double d = hz > known[i] ? hz - known[i] : known[i] - hz;

		if (d < dist) {
			dist = d;
			best = known[i];
		}
	}
	return best;
}

/*
 * HZ is the kernel's own (its config, ledvm_hz=), the tick length is the
 * one measured.  A tick shorter than 1/HZ means HZ is wrong; a longer one
 * is the emulator running behind, and the timing checks, which count in
 * ticks, are not affected by it.
 */
static void case_tick(void)
{
	uint64_t ns = 0;
	uint32_t ticks;
	double hz;

	tc_begin("hz");
	ticks = measure_tick(&ns);
	hz = ticks ? (double)ticks * 1e9 / (double)ns : 0;
	cfg.hz = cfg.hz_expected ? cfg.hz_expected : nearest_hz(hz);
	tc_note("measured %u ticks in %llu us: %.1f per second; HZ %d%s",
		ticks, (unsigned long long)ns / 1000, hz, cfg.hz,
		cfg.hz_expected ? "" : " (nearest to the measured rate)");
	if (expect(ticks > 0, "could not measure the tick rate from gpio_drv's trace") &&
	    expect(hz <= cfg.hz * 1.1, "%.1f ticks a second, more than HZ %d", hz, cfg.hz)) {
		cfg.tick_ns = (uint32_t)(ns / ticks);
	} else {
		if (!cfg.hz)
			cfg.hz = 250;
		cfg.tick_ns = 1000000000u / (uint32_t)cfg.hz;
	}
	tc_end();
}

/*
 * Waits for child `pid`.  Orphans of the VM are PID 1's children too; any of
 * them that ends meanwhile is reaped, so none is left a zombie.
 */
static void wait_reaping(pid_t pid, int *st)
{
	for (;;) {
		pid_t w = wait(st);

		if (w == pid || (w < 0 && errno != EINTR))
			return;
	}
}

/*
 * Each group runs in a child process: a group whose process the kernel kills
 * (an oops in a system call, say) fails, and the groups after it still run.
 * The case it was in fails and the cases it did not reach are reported as
 * not run; "group-process" is whether it ended normally.
 */
static void run_group(const struct vm_group *g)
{
	pid_t pid = fork();
	int st = 0, abnormal, lost;
	char why[120];

	if (pid == 0) {
		kmsg_private();
		run_cases(g);
		_exit(0);
	}
	if (pid < 0) {
		const char *err = strerror(errno);

		run_cases(g);
		tc_begin("group-process");
		tc_skip("no process of its own (fork: %s): ran in PID 1", err);
		tc_end();
		return;
	}
	wait_reaping(pid, &st);
	abnormal = WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st));
	snprintf(why, sizeof(why), "the group's process ended %s (%s %d)",
		 abnormal ? "abnormally" : "early", WIFSIGNALED(st) ? "signal" : "exit status",
		 WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
	lost = run_cases_lost(g, why);
	tc_begin("group-process");
	if (lost || abnormal)
		tc_fail("%s", why);
	tc_end();
}

/*
 * A group's block: its cases, whether its process ended normally, then the
 * kernel's log since it began.  `before`, when given, is a case of its own
 * run first; when it fails, the group's cases are not run.
 */
static void run_checked(const struct vm_group *g, int (*before)(void))
{
	size_t mark;
	int problems;

	tc_group_begin(g->name, g->ncases + 2 + (before != NULL));
	mark = kmsg_mark();
	if (!before || before()) {
		run_group(g);
	} else {
		run_cases_lost(g, "the case before them failed");
		tc_not_run("group-process", "the case before it failed");
	}
	tc_begin("kernel-log-clean");
	problems = kmsg_problems(mark, 20);
	expect(problems == 0, "%d kernel problem reports during the group", problems);
	tc_end();
	tc_group_end(g->name);
}

/*
 * KCSAN at its default sampling almost never sees a command race a timer
 * pass within a short run.  On a KCSAN kernel (ledvm_kcsan_watch=) the
 * concurrency group runs once more after all the others, with KCSAN
 * watching more accesses for longer (its parameters, written at run time)
 * and over a longer run: too slow for the timing checks, which are done by
 * then.  The first case of the run writes the parameters.
 */
static int watch_settings(void)
{
	char list[sizeof(cfg.watch)], path[96], *tok, *save, *val;
	int ok = 1;

	tc_begin("kcsan-settings");
	snprintf(list, sizeof(list), "%s", cfg.watch);
	for (tok = strtok_r(list, ",", &save); tok; tok = strtok_r(NULL, ",", &save)) {
		val = strchr(tok, ':');
		if (!expect(val && val > tok && val[1], "KCSAN setting '%s' is not name:value", tok)) {
			ok = 0;
			continue;
		}
		*val++ = 0;
		snprintf(path, sizeof(path), "/sys/module/kcsan/parameters/%s", tok);
		if (!expect(write_file(path, val) == 0, "write %s to %s: %s", val, path,
			    strerror(errno)))
			ok = 0;
		else
			tc_note("kcsan.%s=%s", tok, val);
	}
	tc_end();
	if (ok && cfg.watch_ms > 0)
		cfg.concurrency_ms = cfg.watch_ms;
	return ok;
}

static void run_watch(void)
{
	static struct vm_group watch;

	watch = group_concurrency;
	watch.name = "concurrency-watch";
	run_checked(&watch, watch_settings);
}

static void run_suite(size_t log_from)
{
	size_t i;
	int problems, unknown = groups_unknown(0);

	tc_group_begin("init", unknown ? 1 : 2);
	tc_begin("groups");
	groups_unknown(1);
	tc_end();
	if (!unknown) {
		case_tick();
		/* case_tick drove slot 5; put the module back to its load state. */
		if (mod_unload("led_drv") == 0) {
			gpio_clear();
			mod_load("led_drv");
		}
	}
	tc_group_end("init");
	if (unknown) {
		tc_totals();
		return;
	}

	for (i = 0; i < sizeof(groups) / sizeof(groups[0]); i++)
		if (group_wanted(groups[i]->name))
			run_checked(groups[i], NULL);
	if (cfg.watch[0] && group_wanted("concurrency"))
		run_watch();

	tc_group_begin("final", 1);
	tc_begin("kernel-log-clean");
	problems = kmsg_problems(log_from, 40);
	expect(problems == 0, "%d kernel problem reports since module load", problems);
	tc_end();
	tc_group_end("final");
	tc_totals();
}

/* busybox's poweroff, halt and reboot signal PID 1. */
static void on_power_signal(int sig)
{
	sync();
	reboot(sig == SIGTERM ? RB_AUTOBOOT : RB_POWER_OFF);
}

static void run_shell(void)
{
	static char *const argv[] = { "/bin/sh", "-l", NULL };
	pid_t pid;

	if (access(argv[0], X_OK)) {
		vt_log("vminit: no /bin/sh in this image; no shell");
		return;
	}
	signal(SIGUSR1, on_power_signal);
	signal(SIGUSR2, on_power_signal);
	signal(SIGTERM, on_power_signal);
	pid = fork();
	if (pid == 0) {
		int fd;

		setsid();
		fd = open("/dev/console", O_RDWR);
		if (fd >= 0) {
			ioctl(fd, TIOCSCTTY, 1);
			dup2(fd, 0);
			dup2(fd, 1);
			dup2(fd, 2);
			if (fd > 2)
				close(fd);
		}
		setenv("PATH", "/bin:/sbin:/usr/bin", 1);
		setenv("HOME", "/", 1);
		/* The suite ignores SIGPIPE; the shell's pipelines need it back
		 * (`ledctl watch | head -n 1` ends quietly, as on the board). */
		signal(SIGPIPE, SIG_DFL);
		execv(argv[0], argv);
		_exit(127);
	}
	if (pid > 0)
		wait_reaping(pid, NULL);
}

int main(int argc, char **argv)
{
	int pid1 = getpid() == 1, test;
	size_t log_from;

	if (pid1) {
		mount_fs();
		open_console();
		read_cmdline();
		setenv("PATH", "/bin:/sbin", 1);
	} else {
		if (argc > 1)
			snprintf(cfg.mode, sizeof(cfg.mode), "%.15s", argv[1]);
		if (argc > 2)
			snprintf(cfg.groups, sizeof(cfg.groups), "%s", argv[2]);
	}
	test = !strcmp(cfg.mode, "test");
	cfg.have_busybox = access("/bin/busybox", X_OK) == 0;
	board_load();
	/* A reader that went away is an error result, not the end of the suite. */
	signal(SIGPIPE, SIG_IGN);

	kmsg_open();
	log_from = kmsg_mark();
	tc_share();
	if (test) {
		ktap_plan(suite_plan());
		tc_note("vminit: groups %s", cfg.groups);
	}
	if (pid1)
		load_modules();

	if (test)
		run_suite(log_from);
	else if (!strcmp(cfg.mode, "demo") && demo_main)
		demo_main();
	else if (!strcmp(cfg.mode, "shell"))
		run_shell();
	else
		vt_log("vminit: unknown mode '%s'", cfg.mode);

	if (!pid1)
		return tc_cnt->fail ? 1 : 0;
	while (waitpid(-1, NULL, WNOHANG) > 0)
		;
	vt_log("VMTEST-END");
	sync();
	/*
	 * A kernel without a power-off driver would only halt: the harness
	 * has those restart, which QEMU's -no-reboot ends.
	 */
	reboot(cfg.restart ? RB_AUTOBOOT : RB_POWER_OFF);
	/* Powering off failed: a panic with panic=-1 ends the VM instead. */
	for (;;)
		pause();
}
