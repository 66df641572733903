// SPDX-License-Identifier: GPL-2.0-only
/*
 * ledctl: issues one led_drv command on /proc/qv_led and prints its result.
 *
 *   ledctl set IDX COLOR
 *   ledctl blink IDX LOW HIGH SPEED COUNT SECONDS END
 *   ledctl pattern IDX PATTERN LEN LOW HIGH SPEED TIMES END
 *   ledctl status IDX
 *   ledctl force dark|lit|resume|N
 *
 * COLOR is a number (0x.. or decimal) or names joined by '+':
 * none down green red orange yellow blue all.  TIMES may be "endless".
 * Exit status: 0 when the result code is 0, 1 for another result code,
 * 2 when the command could not be issued.
 *
 * Builds as a static C program for any processor: the command numbers and
 * records come from kernel/led_ioctl.h and are the same everywhere.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/led_drv.h>

static const struct {
	const char *name;
	uint32_t code;
} colors[] = {
	{ "none", LED_COLOR_NONE }, { "down", LED_COLOR_DOWN },
	{ "off", LED_COLOR_DOWN }, { "green", LED_COLOR_GREEN },
	{ "red", LED_COLOR_RED }, { "orange", LED_COLOR_ORANGE },
	{ "yellow", LED_COLOR_YELLOW }, { "blue", LED_COLOR_BLUE },
	{ "all", LED_COLOR_ALL },
};

static void usage(void)
{
	fputs("usage: ledctl set IDX COLOR\n"
	      "       ledctl blink IDX LOW HIGH SPEED COUNT SECONDS END\n"
	      "       ledctl pattern IDX PATTERN LEN LOW HIGH SPEED TIMES END\n"
	      "       ledctl status IDX\n"
	      "       ledctl force dark|lit|resume|N\n"
	      "colours: a number or names joined by '+': none down green red\n"
	      "         orange yellow blue all\n", stderr);
	exit(2);
}

static unsigned long long num(const char *s, unsigned long long max)
{
	char *end;
	unsigned long long v;

	errno = 0;
	v = strtoull(s, &end, 0);
	if (errno || *end || end == s || v > max) {
		fprintf(stderr, "ledctl: bad number '%s'\n", s);
		exit(2);
	}
	return v;
}

static uint32_t color(const char *s)
{
	char buf[128], *tok, *save;
	uint32_t c = 0;
	size_t i;

	if ((s[0] >= '0' && s[0] <= '9'))
		return (uint32_t)num(s, 0xFFFFFFFFull);
	snprintf(buf, sizeof(buf), "%s", s);
	for (tok = strtok_r(buf, "+", &save); tok; tok = strtok_r(NULL, "+", &save)) {
		for (i = 0; i < sizeof(colors) / sizeof(colors[0]); i++)
			if (!strcmp(tok, colors[i].name))
				break;
		if (i == sizeof(colors) / sizeof(colors[0])) {
			fprintf(stderr, "ledctl: unknown colour '%s'\n", tok);
			exit(2);
		}
		c |= colors[i].code;
	}
	return c;
}

static const char *result_name(long rc)
{
	switch (rc) {
	case LED_OK: return "ok";
	case LED_ERR_COPY_OUT: return "status copy-out failed";
	case LED_ERR_INDEX: return "bad index";
	case LED_ERR_UNSUPPORTED: return "unsupported";
	case LED_ERR_FORCE_MODE: return "bad force mode";
	case LED_ERR_PARAM: return "bad parameter";
	default: return "?";
	}
}

int main(int argc, char **argv)
{
	const char *op = argc > 1 ? argv[1] : "";
	unsigned long cmd;
	union {
		struct led_set_req set;
		struct led_blink_req blink;
		struct led_blink_adv_req adv;
		struct led_status_req status;
		uint8_t mode;
	} rec;
	int fd;
	long rc;

	memset(&rec, 0, sizeof(rec));
	if (!strcmp(op, "set") && argc == 4) {
		cmd = LED_IOC_SET;
		rec.set.index = (uint32_t)num(argv[2], 0xFFFFFFFFull);
		rec.set.color = color(argv[3]);
	} else if (!strcmp(op, "blink") && argc == 9) {
		cmd = LED_IOC_BLINK;
		rec.blink.index = (uint32_t)num(argv[2], 0xFFFFFFFFull);
		rec.blink.color_low = color(argv[3]);
		rec.blink.color_high = color(argv[4]);
		rec.blink.speed = (uint32_t)num(argv[5], 0xFFFFFFFFull);
		rec.blink.count = (uint16_t)num(argv[6], 0xFFFF);
		rec.blink.seconds = (uint16_t)num(argv[7], 0xFFFF);
		rec.blink.end_color = color(argv[8]);
	} else if (!strcmp(op, "pattern") && argc == 10) {
		cmd = LED_IOC_BLINK_ADV;
		rec.adv.index = (uint32_t)num(argv[2], 0xFFFFFFFFull);
		rec.adv.pattern = num(argv[3], ~0ull);
		rec.adv.pattern_len = (uint8_t)num(argv[4], 0xFF);
		rec.adv.color_low = color(argv[5]);
		rec.adv.color_high = color(argv[6]);
		rec.adv.speed = (uint32_t)num(argv[7], 0xFFFFFFFFull);
		rec.adv.times = !strcmp(argv[8], "endless") ? LED_TIMES_ENDLESS :
				(uint16_t)num(argv[8], 0xFFFF);
		rec.adv.end_color = color(argv[9]);
	} else if (!strcmp(op, "status") && argc == 3) {
		cmd = LED_IOC_GET_STATUS;
		rec.status.index = (uint32_t)num(argv[2], 0xFFFFFFFFull);
	} else if (!strcmp(op, "force") && argc == 3) {
		cmd = LED_IOC_FORCE_ALL;
		if (!strcmp(argv[2], "dark"))
			rec.mode = LED_FORCE_DARK;
		else if (!strcmp(argv[2], "lit"))
			rec.mode = LED_FORCE_LIT;
		else if (!strcmp(argv[2], "resume"))
			rec.mode = LED_FORCE_RESUME;
		else
			rec.mode = (uint8_t)num(argv[2], 0xFF);
	} else {
		usage();
	}

	fd = open(LED_CTL_PATH, O_RDWR);
	if (fd < 0) {
		fprintf(stderr, "ledctl: %s: %s\n", LED_CTL_PATH, strerror(errno));
		return 2;
	}
	rc = syscall(SYS_ioctl, fd, cmd, &rec);
	if (rc == -1) {
		fprintf(stderr, "ledctl: command failed: %s\n", strerror(errno));
		return 2;
	}
	if (cmd == LED_IOC_GET_STATUS && rc == LED_OK) {
		const char *what = rec.status.status == LED_STATUS_BLINKING ? "blinking" :
				   rec.status.status == LED_STATUS_DARK ? "dark" :
				   rec.status.status == LED_STATUS_LIT ? "lit" : "?";

		if (rec.status.status == LED_STATUS_BLINKING)
			printf("result 0 (ok): led %u status 2 (%s)\n",
			       rec.status.index, what);
		else
			printf("result 0 (ok): led %u status %u (%s) color 0x%x\n",
			       rec.status.index, rec.status.status, what, rec.status.color);
	} else {
		printf("result %ld (%s)\n", rc, result_name(rc));
	}
	return rc == LED_OK ? 0 : 1;
}
