// SPDX-License-Identifier: GPL-2.0-only
/*
 * PID 1 of the kernel smoke boot: load /smoke_mod.ko with finit_module,
 * check it is listed, unload it, print one result line and power off.
 *
 * The kernel hands unknown "key=value" boot arguments to init as
 * environment, so "smoke_fault=kasan" on the command line becomes the
 * module's fault= parameter, and "smoke_passes=N" its passes= parameter.
 *
 * smoke_stress=S first runs S seconds of plain user-space load, before any
 * module is loaded: four processes read the clock, make system calls and
 * sleep, and two pairs, each with one process pinned to CPU 0 and one to
 * CPU 1, pass a byte back and forth through pipes, so every pass wakes a
 * process on the other CPU.  init polls them as the VM suite's group runner
 * does; every one must exit normally.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MOD_PATH "/smoke_mod.ko"
#define MOD_NAME "smoke_mod"

static int failures;

static void fail(const char *what)
{
	printf("smoke-init: FAIL %s: %s\n", what, strerror(errno));
	failures++;
}

static int module_listed(void)
{
	char line[256];
	FILE *f = fopen("/proc/modules", "r");
	int found = 0;

	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f))
		if (!strncmp(line, MOD_NAME " ", strlen(MOD_NAME " ")))
			found = 1;
	fclose(f);
	return found;
}

/* Each entry is a debugfs path that must exist when the name is in
 * smoke_expect (comma separated), e.g. smoke_expect=fail_usercopy. */
static void check_debugfs(const char *expect)
{
	char buf[256], path[300];
	struct stat st;
	char *tok, *save;

	if (!expect || !*expect)
		return;
	if (mount("debugfs", "/sys/kernel/debug", "debugfs", 0, NULL) != 0) {
		fail("mount debugfs");
		return;
	}
	snprintf(buf, sizeof(buf), "%s", expect);
	for (tok = strtok_r(buf, ",", &save); tok; tok = strtok_r(NULL, ",", &save)) {
		snprintf(path, sizeof(path), "/sys/kernel/debug/%s", tok);
		if (stat(path, &st) != 0)
			fail(path);
		else
			printf("smoke-init: found %s\n", path);
	}
}

static unsigned long long now_ms(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (unsigned long long)t.tv_sec * 1000 + (unsigned long long)t.tv_nsec / 1000000;
}

static void sleep_ms(long ms)
{
	struct timespec t = { ms / 1000, (ms % 1000) * 1000000 };

	while (nanosleep(&t, &t) != 0 && errno == EINTR)
		;
}

#define STRESS_PROCS 8

/* Children 4 to 7 form the pairs (4, 5) and (6, 7); pipes[pair][0] carries
 * the byte from the CPU 0 side, pipes[pair][1] back. */
static int pipes[2][2][2];

static void stress_child(int i, unsigned long long until)
{
	unsigned long n = 0;
	char b = 0;

	if (i < 4) {
		while (now_ms() < until) {
			getppid();
			if (++n % 64 == 0)
				sleep_ms(1);
			else if (n % 8 == 0)
				sched_yield();
		}
	} else {
		int pair = (i - 4) / 2, side = i % 2;
		int in = pipes[pair][!side][0], out = pipes[pair][side][1];
		cpu_set_t set;

		CPU_ZERO(&set);
		CPU_SET(side, &set);
		sched_setaffinity(0, sizeof(set), &set);
		/* The CPU 0 side starts; either side stops at the deadline and
		 * closes its end, which ends the other one's read. */
		if (side == 0 && write(out, &b, 1) != 1)
			_exit(1);
		while (now_ms() < until && read(in, &b, 1) == 1)
			if (write(out, &b, 1) != 1)
				break;
	}
	_exit(0);
}

static void stress(const char *arg)
{
	unsigned long long start, until, deadline;
	pid_t pids[STRESS_PROCS];
	int i, alive, status;

	if (!arg || atoi(arg) <= 0)
		return;
	for (i = 0; i < 4; i++)
		if (pipe(pipes[i / 2][i % 2]) != 0)
			fail("pipe");
	signal(SIGPIPE, SIG_IGN);
	start = now_ms();
	until = start + 1000ull * (unsigned long long)atoi(arg);
	for (i = 0; i < STRESS_PROCS; i++) {
		pids[i] = fork();
		if (pids[i] == 0) {
			int k;

			/* Keep only this child's own pipe ends open. */
			for (k = 0; k < 8; k++) {
				int pair = k / 4, dir = k / 2 % 2, end = k % 2;
				int mine = i >= 4 && pair == (i - 4) / 2 &&
					   ((dir == i % 2 && end == 1) || (dir != i % 2 && end == 0));

				if (!mine)
					close(pipes[pair][dir][end]);
			}
			stress_child(i, until);
		}
		if (pids[i] < 0)
			fail("fork");
	}
	for (i = 0; i < 8; i++)
		close(pipes[i / 4][i / 2 % 2][i % 2]);
	deadline = until + 20000;
	do {
		alive = 0;
		for (i = 0; i < STRESS_PROCS; i++) {
			if (pids[i] <= 0)
				continue;
			if (waitpid(pids[i], &status, WNOHANG) == 0) {
				alive++;
				continue;
			}
			if (!WIFEXITED(status) || WEXITSTATUS(status)) {
				printf("smoke-init: FAIL stress process %d ended %s %d\n", i,
				       WIFSIGNALED(status) ? "by signal" : "with status",
				       WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
				failures++;
			}
			pids[i] = 0;
		}
		if (alive)
			sleep_ms(50);
	} while (alive && now_ms() < deadline);
	if (alive) {
		printf("smoke-init: FAIL %d stress processes still running 20 s after the end\n",
		       alive);
		failures++;
	}
	printf("smoke-init: stress ran %llu ms\n", now_ms() - start);
}

int main(void)
{
	const char *fault = getenv("smoke_fault");
	const char *passes = getenv("smoke_passes");
	char params[96];
	int fd;

	printf("smoke-init: running as pid %d\n", (int)getpid());

	if (mount("proc", "/proc", "proc", 0, NULL) != 0)
		fail("mount /proc");
	if (mount("sysfs", "/sys", "sysfs", 0, NULL) != 0)
		fail("mount /sys");
	check_debugfs(getenv("smoke_expect"));
	stress(getenv("smoke_stress"));

	snprintf(params, sizeof(params), "%s%s%s%s%s", fault ? "fault=" : "", fault ? fault : "",
		 fault && passes ? " " : "", passes ? "passes=" : "", passes ? passes : "");
	fd = open(MOD_PATH, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		fail("open " MOD_PATH);
	} else if (syscall(SYS_finit_module, fd, params, 0) != 0) {
		fail("finit_module");
	} else {
		printf("smoke-init: module loaded (%s)\n", params[0] ? params : "no params");
		if (module_listed() != 1) {
			errno = ENOENT;
			fail(MOD_NAME " not in /proc/modules");
		}
		if (syscall(SYS_delete_module, MOD_NAME, O_NONBLOCK) != 0)
			fail("delete_module");
		else if (module_listed() != 0) {
			errno = EEXIST;
			fail(MOD_NAME " still in /proc/modules");
		}
	}
	if (fd >= 0)
		close(fd);

	printf("smoke-init: result %s\n", failures ? "FAIL" : "ok");
	fflush(stdout);
	sync();
	/* The x86 test kernels have no power-off driver: they restart, and
	 * qemu's -no-reboot ends the VM. */
	if (getenv("smoke_off") && !strcmp(getenv("smoke_off"), "restart"))
		reboot(RB_AUTOBOOT);
	else
		reboot(RB_POWER_OFF);
	printf("smoke-init: FAIL reboot() returned: %s\n", strerror(errno));
	fflush(stdout);
	for (;;)
		pause();
}
