// SPDX-License-Identifier: GPL-2.0-only
/*
 * PID 1 of the test VM.  Mounts the pseudo file systems, loads gpio_drv and
 * led_drv, then, as the kernel command line asks (ledvm_mode=):
 *   test  - runs the suite groups and prints VMTEST result lines;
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
		vt_log("VMTEST-NOTE init load gpio_drv failed: %s", strerror(errno));
	if (mod_load("led_drv") < 0)
		vt_log("VMTEST-NOTE init load led_drv failed: %s", strerror(errno));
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
 * nothing and pass.  Fails the case "init groups" and returns 0 when one
 * is not.
 */
static int groups_known(void)
{
	char list[260];
	char *tok, *save;
	size_t i;
	int ok = 1, n = 0;

	tc_begin("init", "groups");
	snprintf(list, sizeof(list), "%s", cfg.groups);
	for (tok = strtok_r(list, ",", &save); tok; tok = strtok_r(NULL, ",", &save)) {
		for (i = 0; i < sizeof(groups) / sizeof(groups[0]); i++)
			if (!strcmp(tok, groups[i]->name))
				break;
		if (i == sizeof(groups) / sizeof(groups[0]) && strcmp(tok, "all"))
			ok = expect(0, "no group '%s' in this suite", tok);
		n++;
	}
	if (!n)
		ok = expect(0, "no group asked for");
	tc_end();
	return ok;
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
	uint32_t ticks = measure_tick(&ns);
	double hz = ticks ? (double)ticks * 1e9 / (double)ns : 0;

	tc_begin("init", "hz");
	cfg.hz = cfg.hz_expected ? cfg.hz_expected : nearest_hz(hz);
	vt_log("VMTEST-NOTE init measured %u ticks in %llu us: %.1f per second; HZ %d%s",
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
 */
static void run_group(const struct vm_group *g)
{
	pid_t pid = fork();
	int st = 0;

	if (pid == 0) {
		kmsg_private();
		run_cases(g);
		_exit(0);
	}
	if (pid < 0) {
		run_cases(g);
		return;
	}
	wait_reaping(pid, &st);
	if (WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st))) {
		tc_begin(g->name, "group-process");
		tc_fail("the group's process ended abnormally (%s %d)",
			WIFSIGNALED(st) ? "signal" : "exit status",
			WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
		tc_end();
	}
}

/* A group, then the kernel's log since it began. */
static void run_checked(const struct vm_group *g)
{
	size_t mark;
	int problems;

	vt_log("VMTEST-GROUP %s", g->name);
	mark = kmsg_mark();
	run_group(g);
	tc_begin(g->name, "kernel-log-clean");
	problems = kmsg_problems(mark, 20);
	expect(problems == 0, "%d kernel problem reports during the group", problems);
	tc_end();
}

/*
 * KCSAN at its default sampling almost never sees a command race a timer
 * pass within a short run.  On a KCSAN kernel (ledvm_kcsan_watch=) the
 * concurrency group runs once more after all the others, with KCSAN
 * watching more accesses for longer (its parameters, written at run time)
 * and over a longer run: too slow for the timing checks, which are done by
 * then.
 */
static void run_watch(void)
{
	static struct vm_group watch;
	char list[sizeof(cfg.watch)], path[96], *tok, *save, *val;
	int ok = 1;

	tc_begin("concurrency-watch", "kcsan-settings");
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
			vt_log("VMTEST-NOTE concurrency-watch kcsan.%s=%s", tok, val);
	}
	tc_end();
	if (!ok)
		return;
	watch = group_concurrency;
	watch.name = "concurrency-watch";
	if (cfg.watch_ms > 0)
		cfg.concurrency_ms = cfg.watch_ms;
	run_checked(&watch);
}

static void run_suite(size_t log_from)
{
	size_t i;
	int problems;

	tc_share();
	if (!groups_known()) {
		tc_summary();
		return;
	}
	case_tick();
	/* case_tick drove slot 5; put the module back to its load state. */
	if (mod_unload("led_drv") == 0) {
		gpio_clear();
		mod_load("led_drv");
	}

	for (i = 0; i < sizeof(groups) / sizeof(groups[0]); i++)
		if (group_wanted(groups[i]->name))
			run_checked(groups[i]);
	if (cfg.watch[0] && group_wanted("concurrency"))
		run_watch();

	tc_begin("final", "kernel-log-clean");
	problems = kmsg_problems(log_from, 40);
	expect(problems == 0, "%d kernel problem reports since module load", problems);
	tc_end();
	tc_summary();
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
	int pid1 = getpid() == 1;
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
	cfg.have_busybox = access("/bin/busybox", X_OK) == 0;
	board_load();
	/* A reader that went away is an error result, not the end of the suite. */
	signal(SIGPIPE, SIG_IGN);

	kmsg_open();
	log_from = kmsg_mark();
	if (pid1) {
		vt_log("VMTEST-BEGIN mode=%s groups=%s", cfg.mode, cfg.groups);
		load_modules();
	}

	if (!strcmp(cfg.mode, "test"))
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
