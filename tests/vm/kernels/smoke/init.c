// SPDX-License-Identifier: GPL-2.0-only
/*
 * PID 1 of the kernel smoke boot: load /smoke_mod.ko with finit_module,
 * check it is listed, unload it, print one result line and power off.
 *
 * The kernel hands unknown "key=value" boot arguments to init as
 * environment, so "smoke_fault=kasan" on the command line becomes the
 * module's fault= parameter.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

int main(void)
{
	const char *fault = getenv("smoke_fault");
	char params[64];
	int fd;

	printf("smoke-init: running as pid %d\n", (int)getpid());

	if (mount("proc", "/proc", "proc", 0, NULL) != 0)
		fail("mount /proc");
	if (mount("sysfs", "/sys", "sysfs", 0, NULL) != 0)
		fail("mount /sys");
	check_debugfs(getenv("smoke_expect"));

	snprintf(params, sizeof(params), "%s%s", fault ? "fault=" : "", fault ? fault : "");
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
	reboot(RB_POWER_OFF);
	printf("smoke-init: FAIL reboot(RB_POWER_OFF) returned: %s\n", strerror(errno));
	fflush(stdout);
	for (;;)
		pause();
}
