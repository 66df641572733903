// SPDX-License-Identifier: GPL-2.0-only
/*
 * Access to the stand-in GPIO driver's control file: lamp levels, the
 * usb_led_blink word and the trace of hal_gpio_set_output calls.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vmtest.h"

int gpio_cmd(const char *cmd)
{
	int fd = open(CTL_GPIO, O_WRONLY | O_CLOEXEC);
	size_t n = strlen(cmd);
	ssize_t w;

	if (fd < 0)
		return -1;
	w = write(fd, cmd, n);
	close(fd);
	return w == (ssize_t)n ? 0 : -1;
}

int gpio_clear(void)
{
	return gpio_cmd("clear\n");
}

void gpio_free(struct gpio_state *s)
{
	free(s->calls);
	s->calls = NULL;
	s->ncalls = 0;
}

int gpio_calls_for(const struct gpio_state *s, int line,
		   struct gpio_call *out, int max)
{
	int i, n = 0;

	for (i = 0; i < s->ncalls; i++)
		if (line < 0 || s->calls[i].line == line) {
			if (n < max)
				out[n] = s->calls[i];
			n++;
		}
	return n < max ? n : max;
}

int gpio_level_now(int line)
{
	struct gpio_state s;
	int v;

	if (gpio_read(&s) < 0 || line < 0 || line >= 64)
		return -1;
	v = s.level[line];
	gpio_free(&s);
	return v;
}

int gpio_ncalls_now(void)
{
	struct gpio_state s;
	int n;

	if (gpio_read(&s) < 0)
		return -1;
	n = s.ncalls;
	gpio_free(&s);
	return n;
}

int gpio_ncalls_except(int line)
{
	struct gpio_state s;
	int i, n = 0;

	if (gpio_read(&s) < 0)
		return -1;
	for (i = 0; i < s.ncalls; i++)
		n += s.calls[i].line != line;
	gpio_free(&s);
	return n;
}

const char *calls_str(const struct gpio_call *c, int n)
{
	static char buf[2][600];
	static int k;
	char *b = buf[k++ & 1];
	size_t used = 0;
	int i;

	b[0] = 0;
	for (i = 0; i < n && used < sizeof(buf[0]) - 16; i++)
		used += (size_t)snprintf(b + used, sizeof(buf[0]) - used, "%s%d:%d",
					 i ? " " : "", c[i].line, c[i].level);
	if (i < n)
		snprintf(b + used, sizeof(buf[0]) - used, " ...(%d)", n);
	if (!n)
		snprintf(b, sizeof(buf[0]), "(none)");
	return b;
}

int expect_levels(const char *what, int line, const int *levels, int nwant)
{
	struct gpio_state s;
	struct gpio_call got[256], w[256];
	int n, i, same;

	if (gpio_read(&s) < 0) {
		tc_fail("%s: cannot read %s", what, CTL_GPIO);
		return 0;
	}
	n = gpio_calls_for(&s, line, got, 256);
	gpio_free(&s);
	same = n == nwant;
	for (i = 0; i < nwant && i < 256; i++) {
		w[i].line = line;
		w[i].level = levels[i];
		if (same && got[i].level != w[i].level)
			same = 0;
	}
	if (!same)
		tc_fail("%s: lamp drives %s, want %s", what, calls_str(got, n),
			calls_str(w, nwant));
	return same;
}

int wait_calls(int line, int n)
{
	uint64_t end = now_ns() + (uint64_t)PROGRESS_MS * 1000000ull;
	struct gpio_state s;
	int have;

	for (;;) {
		have = 0;
		if (gpio_read(&s) == 0) {
			int i;

			for (i = 0; i < s.ncalls; i++)
				if (line < 0 || s.calls[i].line == line)
					have++;
			gpio_free(&s);
		}
		if (have >= n || now_ns() > end)
			return have;
		sleep_ms(20);
	}
}

int load_tick(uint32_t *tick)
{
	struct gpio_state s;
	int i, ok = 0;

	if (gpio_read(&s) < 0)
		return -1;
	for (i = 0; i < s.ncalls && !ok; i++)
		if (s.calls[i].line == board_gpio[1]) {
			*tick = s.calls[i].jiffies;
			ok = 1;
		}
	gpio_free(&s);
	return ok ? 0 : -1;
}

int fresh_module(void)
{
	if (mod_loaded("led_drv") && mod_unload("led_drv") < 0)
		return -1;
	if (gpio_clear() < 0)
		return -1;
	return mod_load("led_drv");
}

/*
 * The control file's text, one record a line:
 *   usb_led_blink V | level LINE LEVEL | pin LINE PIN | fail LINE |
 *   dropped N | call SEQ KTIME_NS JIFFIES LINE LEVEL ok|fail
 * Calls come oldest first.  Failed calls count as calls: the module made
 * them all the same.
 */
int gpio_read(struct gpio_state *s)
{
	char *buf, *line, *save;
	int cap_calls = 256;

	memset(s, 0, sizeof(*s));
	memset(s->level, 0xff, sizeof(s->level));
	buf = read_file(CTL_GPIO, NULL);
	if (!buf)
		return -1;
	s->loaded = 1;
	s->calls = malloc(sizeof(*s->calls) * (size_t)cap_calls);
	for (line = strtok_r(buf, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
		unsigned long long seq, ns, v;
		unsigned int j, l, lev;
		char ok[8];

		if (sscanf(line, "call %llu %llu %u %u %u %7s", &seq, &ns, &j, &l, &lev, ok) == 6) {
			if (s->ncalls == cap_calls) {
				struct gpio_call *nc = realloc(s->calls, sizeof(*nc) *
							       (size_t)cap_calls * 2);

				if (!nc)
					break;
				s->calls = nc;
				cap_calls *= 2;
			}
			if (!s->calls)
				break;
			s->calls[s->ncalls].ns = ns;
			s->calls[s->ncalls].jiffies = j;
			s->calls[s->ncalls].line = (int)l;
			s->calls[s->ncalls].level = (int)lev;
			s->calls[s->ncalls].ok = !strcmp(ok, "ok");
			s->ncalls++;
		} else if (sscanf(line, "level %u %u", &l, &lev) == 2) {
			if (l < 64)
				s->level[l] = (int)lev;
		} else if (sscanf(line, "usb_led_blink %llu", &v) == 1) {
			s->usb_led_blink = (uint32_t)v;
		} else if (sscanf(line, "dropped %llu", &v) == 1) {
			s->dropped = v;
		}
	}
	free(buf);
	return 0;
}
