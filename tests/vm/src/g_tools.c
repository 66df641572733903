// SPDX-License-Identifier: GPL-2.0-only
/*
 * Group "tools": the report through sendfile and splice beside read, and
 * ledctl against the real module: its messages and exit codes, its
 * normalised report checked against the status queries, watch into a
 * pipe, and scripts played with ledctl play.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vmtest.h"

#define LEDCTL "/bin/ledctl"

#ifndef LED_DRV_VERSION
#define LED_DRV_VERSION "?"
#endif

/* The report through splice into a pipe, `piece` bytes a call. */
static char *report_splice(size_t piece, size_t *len, int *err)
{
	int fd = open(LED_CTL_PATH, O_RDONLY | O_CLOEXEC), p[2];
	size_t cap = 8192, have = 0;
	char *buf = malloc(cap);
	ssize_t n;

	*err = 0;
	if (fd < 0 || !buf || pipe2(p, O_CLOEXEC)) {
		*err = errno;
		free(buf);
		return NULL;
	}
	while ((n = splice(fd, NULL, p[1], NULL, piece, 0)) > 0) {
		ssize_t got = read(p[0], buf + have, cap - 1 - have);

		if (got != n) {
			*err = got < 0 ? errno : EIO;
			break;
		}
		have += (size_t)got;
		if (have + piece >= cap - 1)
			break;
	}
	if (n < 0)
		*err = errno;
	close(p[0]);
	close(p[1]);
	close(fd);
	if (*err) {
		free(buf);
		return NULL;
	}
	buf[have] = 0;
	*len = have;
	return buf;
}

/* The report through sendfile into a file, from offset 0 or the file's own. */
static char *report_sendfile(int with_offset, size_t *len, int *err)
{
	char path[] = "/tmp/report-XXXXXX";
	int fd = open(LED_CTL_PATH, O_RDONLY | O_CLOEXEC);
	int out = mkstemp(path);
	off_t off = 0;
	ssize_t n;
	char *text = NULL;

	*err = 0;
	if (fd < 0 || out < 0) {
		*err = errno;
		goto done;
	}
	while ((n = sendfile(out, fd, with_offset ? &off : NULL, 1000)) > 0)
		;
	if (n < 0) {
		*err = errno;
		goto done;
	}
	if (lseek(out, 0, SEEK_SET) < 0 || !(text = read_all(out, len)))
		*err = errno ? errno : EIO;
done:
	if (out >= 0) {
		close(out);
		unlink(path);
	}
	if (fd >= 0)
		close(fd);
	return text;
}

/*
 * Every kernel copies the report through splice and sendfile: up to 5.9
 * the kernel's default splice read goes through the file's read (seq_read),
 * from 5.10, which dropped that default, proc splices a file with an
 * iterator read, which the module gives there.
 */
static void case_sendfile_splice(int fd)
{
	size_t want_len, len = 0;
	char *want, *got;
	int err;
	const struct {
		const char *what;
		int how;	/* 0 splice, 1 sendfile, 2 sendfile with offset */
		size_t piece;
	} ways[] = {
		{ "splice, 4096 a call", 0, 4096 },
		{ "splice, 100 a call", 0, 100 },
		{ "sendfile", 1, 0 },
		{ "sendfile with an offset", 2, 0 },
	};
	size_t k;

	(void)fd;	/* each way opens the file afresh, at position 0 */
	want = report_read(4096, &want_len, NULL);
	if (!expect(want && want_len > 100, "read: %s", strerror(errno))) {
		free(want);
		return;
	}
	for (k = 0; k < sizeof(ways) / sizeof(ways[0]); k++) {
		got = ways[k].how == 0 ? report_splice(ways[k].piece, &len, &err)
				       : report_sendfile(ways[k].how == 2, &len, &err);
		if (expect(got, "%s: %s", ways[k].what, strerror(err))) {
			expect(len == want_len && !memcmp(got, want, len),
			       "%s: %zu bytes differ from read's %zu", ways[k].what, len, want_len);
		}
		free(got);
	}
	free(want);
}

/* Runs ledctl; its stdout and stderr, each NUL-terminated, malloc'd. */
static int ledctl(char *const argv[], char **out, char **err)
{
	int po[2], pe[2], st = -1;
	pid_t pid;

	*out = *err = NULL;
	if (pipe2(po, O_CLOEXEC) || pipe2(pe, O_CLOEXEC))
		return -1;
	pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		dup2(po[1], 1);
		dup2(pe[1], 2);
		execv(LEDCTL, argv);
		_exit(127);
	}
	close(po[1]);
	close(pe[1]);
	*out = read_all(po[0], NULL);
	*err = read_all(pe[0], NULL);
	close(po[0]);
	close(pe[0]);
	waitpid(pid, &st, 0);
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

static int have_ledctl(void)
{
	if (!access(LEDCTL, X_OK))
		return 1;
	tc_skip("no %s in this image", LEDCTL);
	return 0;
}

/* Exit codes and the exact lines, on the real module. */
static void case_ledctl(int fd)
{
	static const struct {
		char *argv[11];
		int status;
		const char *out, *err;
	} cases[] = {
		{ { "ledctl", "set", "2", "green", NULL }, 0, "", "" },
		{ { "ledctl", "status", "2", NULL }, 0, "LED 2: lit, green (0x2)\n", "" },
		{ { "ledctl", "status", "5", "--json", NULL }, 0,
		  "{\"index\":5,\"state\":\"dark\",\"color\":\"off\",\"color_code\":1}\n", "" },
		{ { "ledctl", "set", "19", "down+red", NULL }, 1, "",
		  "ledctl: LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]\n" },
		{ { "ledctl", "pattern", "4", "0x2d", "6", "off", "green", "5", "endless", "off",
		    NULL }, 0, "", "" },
		{ { "ledctl", "status", "4", NULL }, 0, "LED 4: blinking\n", "" },
		{ { "ledctl", "blink", "4", "off", "0", "5", "4", "0", "off", NULL }, 1, "",
		  "ledctl: LED 4: cannot blink (LOW and HIGH must not be 0) "
		  "[LED_ERR_UNSUPPORTED 1104]\n" },
		{ { "ledctl", "blink", "4", "off", "red", "5", "1", "0", "off", NULL }, 1, "",
		  "ledctl: LED 4: the blink's budget must be 1-65534 steps [LED_ERR_PARAM 1300]\n" },
		{ { "ledctl", "force", "7", NULL }, 1, "",
		  "ledctl: force mode 7: no such mode (dark|lit|resume) [LED_ERR_FORCE_MODE 1105]\n" },
		{ { "ledctl", "set", "4", "0x1", NULL }, 0, "", "" },
		{ { "ledctl", "status", "13", "--json", NULL }, 0,
		  "{\"index\":13,\"state\":\"empty\"}\n", "" },
		{ { "ledctl", "report", "--json", "--tsv", NULL }, 2, "",
		  "ledctl: report: --json and --tsv are two formats; give one; "
		  "try 'ledctl --help'\n" },
		{ { "ledctl", "set", "2", NULL }, 2, "",
		  "ledctl: set: missing argument (set IDX COLOR); try 'ledctl --help'\n" },
		{ { "ledctl", "force", "off", NULL }, 2, "",
		  "ledctl: force: 'off' is not a mode (dark|lit|resume); try 'ledctl --help'\n" },
		{ { "ledctl", "--version", NULL }, 0, "ledctl " LED_DRV_VERSION "\n", "" },
	};
	size_t k;

	(void)fd;
	if (!have_ledctl())
		return;
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		char *out, *err;
		int st = ledctl(cases[k].argv, &out, &err);

		expect(out && err && st == cases[k].status && !strcmp(out, cases[k].out) &&
		       !strcmp(err, cases[k].err),
		       "ledctl %s %s: exit %d, printed '%s' and '%s', want exit %d '%s' and '%s'",
		       cases[k].argv[1], cases[k].argv[2] ? cases[k].argv[2] : "", st,
		       out ? out : "?", err ? err : "?", cases[k].status, cases[k].out,
		       cases[k].err);
		free(out);
		free(err);
	}
	expect_eq(gpio_level_now(board_gpio[2]), 1, "slot 2's line after 'ledctl set 2 green'");
}

/* Runs ledctl and logs what it printed as notes; returns its exit code. */
static int note_output(char *const argv[])
{
	char *out, *err, *line, *save;
	int st = ledctl(argv, &out, &err);

	tc_note("$ ledctl %s %s -> exit %d", argv[1], argv[2] ? argv[2] : "", st);
	if (out)
		for (line = strtok_r(out, "\n", &save); line; line = strtok_r(NULL, "\n", &save))
			tc_note("%s", line);
	free(out);
	free(err);
	return st;
}

static const char *word_of(uint32_t color)
{
	switch (color) {
	case 0: return "0";
	case LED_COLOR_DOWN: return "off";
	case LED_COLOR_GREEN: return "green";
	case LED_COLOR_RED: return "red";
	default: return "?";
	}
}

/*
 * One JSON row against the status query and the suite's own reading of
 * the board's report.
 */
static void check_row(int fd, const char *line, const struct report *rep)
{
	int index, gpio, pin;
	char state[16] = "", rest[200] = "", want[64];
	uint32_t status = 99, color = 0xdead;
	struct ioc_result q;

	if (!expect(sscanf(line, " {\"index\":%d,\"gpio\":%d,\"pin\":%d,\"state\":\"%15[^\"]\"%199s",
			   &index, &gpio, &pin, state, rest) == 5 && index >= 1 && index <= NSLOTS,
		    "not a report row: '%s'", line))
		return;
	q = led_status(fd, (uint32_t)index, &status, &color);
	if (!expect(q.rc == 0, "status %d: %s", index, ioc_str(q)))
		return;
	expect_eq(gpio, board_gpio[index], "gpio of a row");
	expect_eq(pin, rep->row[index].pin, "pin of a row");
	expect(!strcmp(state, status == LED_STATUS_BLINKING ? "blinking" :
			       status == LED_STATUS_DARK ? "dark" :
			       !board_gpio[index] ? "empty" : "lit"),
	       "LED %d: report says %s, status %u", index, state, status);
	expect((status == LED_STATUS_BLINKING) == !!rep->row[index].blinking_cols,
	       "LED %d: status %u, the board's row %s blink columns", index, status,
	       rep->row[index].blinking_cols ? "has" : "lacks");
	if (status != LED_STATUS_BLINKING && board_gpio[index]) {
		snprintf(want, sizeof(want), ",\"color\":\"%s\",\"color_code\":%u}",
			 word_of(color), color);
		expect(!strncmp(rest, want, strlen(want)), "LED %d: '%s', want '%s'", index,
		       rest, want);
	}
}

static void case_report_json(int fd)
{
	static char *json[] = { "ledctl", "report", "--json", NULL };
	static char *tsv[] = { "ledctl", "report", "--tsv", NULL };
	static char *text[] = { "ledctl", "report", NULL };
	static char *status2[] = { "ledctl", "status", "2", NULL };
	char *out, *err, *line, *save;
	struct report rep;
	int rows = 0, st;

	if (!have_ledctl())
		return;
	led_set(fd, 2, LED_COLOR_RED);
	led_set(fd, 7, LED_COLOR_GREEN);
	led_set(fd, 5, LED_COLOR_DOWN);
	led_pattern(fd, 4, 0x2d, 6, LED_COLOR_DOWN, LED_COLOR_GREEN, 5, LED_TIMES_ENDLESS,
		    LED_COLOR_DOWN);
	led_blink(fd, 6, LED_COLOR_DOWN, LED_COLOR_RED, 2, 0, 0, LED_COLOR_DOWN);
	expect(report_get(&rep) == 0, "the board's report: %s", rep.error);

	st = ledctl(json, &out, &err);
	if (expect(st == 0 && out, "ledctl report --json: exit %d, '%s'", st, err ? err : "?")) {
		for (line = strtok_r(out, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
			if (!strcmp(line, "[") || !strcmp(line, "]"))
				continue;
			check_row(fd, line, &rep);
			rows++;
		}
		expect_eq(rows, NSLOTS, "rows of ledctl report --json");
		free(out);
		free(err);
	}
	/* The blink fields of slot 4 and the board's slot 3, in the TSV view. */
	st = ledctl(tsv, &out, &err);
	if (expect(st == 0 && out, "ledctl report --tsv: exit %d", st)) {
		char row4[80];

		snprintf(row4, sizeof(row4), "\n4\t%d\t%d\tblinking\t-\t0x2d\t6\toff\tgreen\t5\tendless\n",
			 board_gpio[4], rep.row[4].pin);
		expect(strstr(out, row4), "no row '%s' in '%s'", row4 + 1, out);
		expect(strstr(out, "\tblinking\t-\t0x2\t2\toff\tred\t1\tendless\n"),
		       "slot 3's blink in '%s'", out);
	}
	free(out);
	free(err);
	/* The text views, for the record. */
	note_output(status2);
	st = note_output(text);
	expect_eq(st, 0, "ledctl report");
}

/* Occurrences of `what` in `s`. */
static int count_of(const char *s, const char *what)
{
	int n = 0;

	for (s = strstr(s, what); s; s = strstr(s + 1, what))
		n++;
	return n;
}

/*
 * watch into a pipe prints one line a frame, without terminal codes,
 * until SIGINT, then exits 0.  It is stopped once three frames came,
 * which takes at least its two waits of 100 ms between them: a wait that
 * does not wait (nanosleep's ENOSYS on a kernel without 32-bit time
 * calls) draws them back to back.
 */
static void case_watch(int fd)
{
	static char *const argv[] = { "ledctl", "watch", "--interval", "100", NULL };
	char buf[65536];
	size_t have = 0;
	uint64_t t0 = now_ns(), third = 0;
	uint64_t give_up = t0 + (uint64_t)PROGRESS_MS * 1000000u;
	int p[2], st = -1, sent = 0;
	ssize_t n;
	pid_t pid;

	(void)fd;
	if (!have_ledctl())
		return;
	if (!expect(!pipe2(p, O_CLOEXEC), "pipe: %s", strerror(errno)))
		return;
	pid = fork();
	if (pid == 0) {
		dup2(p[1], 1);
		dup2(p[1], 2);
		execv(LEDCTL, argv);
		_exit(127);
	}
	close(p[1]);
	while (have < sizeof(buf) - 1 && (n = read(p[0], buf + have, sizeof(buf) - 1 - have)) > 0) {
		have += (size_t)n;
		buf[have] = 0;
		if (!third && count_of(buf, "\n") >= 3)
			third = now_ns();
		if (!sent && (third || now_ns() > give_up)) {
			kill(pid, SIGINT);
			sent = 1;
		}
	}
	if (!sent)
		kill(pid, SIGINT);
	close(p[0]);
	waitpid(pid, &st, 0);
	buf[have] = 0;
	expect(WIFEXITED(st) && WEXITSTATUS(st) == 0, "status 0x%x after SIGINT", st);
	expect(count_of(buf, "\n") >= 3 && count_of(buf, "\n1=") >= 2, "%d frames before giving up",
	       count_of(buf, "\n"));
	expect(!strncmp(buf, "1=", 2) && strstr(buf, " 18=empty\n") &&
	       strstr(buf, " 3=blinking:off/red "), "lamps missing from '%.300s'", buf);
	expect(!strchr(buf, '\033'), "terminal codes in a pipe: '%.300s'", buf);
	expect(!third || third - t0 >= 200000000u,
	       "three frames %llu ms after the start, before their two waits of 100 ms",
	       (unsigned long long)((third - t0) / 1000000u));
}

/* Writes `text` to `path`; 0 ok. */
static int put_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	size_t len = strlen(text);
	int ok = fd >= 0 && write(fd, text, len) == (ssize_t)len;

	if (fd >= 0)
		close(fd);
	return ok ? 0 : -1;
}

/*
 * ledctl play on the real module: a script runs whole, taking at least
 * the time of its waits; a refused line stops it with exit 1 and names
 * FILE:LINE, the lines after it not run; a bad line is found before
 * anything runs.
 */
static void case_play(int fd)
{
	static const struct {
		const char *path, *text;
		int status;
		const char *out, *err;
		uint32_t slot, status_after, color_after;	/* a slot as the script leaves it */
		unsigned min_ms;	/* the waits it runs */
	} cases[] = {
		{ "/tmp/boot.led",
		  "# boot\nset 2 red\nwait 300\n\tpattern 4 0x2d 6 off green 5 endless off\nstatus 4\n",
		  0, "LED 4: blinking\n", "", 2, LED_STATUS_LIT, LED_COLOR_RED, 300 },
		{ "/tmp/refused.led", "set 5 green\nwait 200ms\nset 19 red\nset 6 green\n", 1,
		  "", "ledctl: /tmp/refused.led:3: LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]\n",
		  6, LED_STATUS_DARK, LED_COLOR_DOWN, 200 },
		{ "/tmp/bad.led", "set 7 green\nset 7 08\n", 2, "",
		  "ledctl: /tmp/bad.led:2: COLOR: '08' is not a number (decimal without leading "
		  "zeros, or 0x and hex digits)\n", 7, LED_STATUS_DARK, LED_COLOR_DOWN, 0 },
		/* A slot without a lamp: the set is taken, and ledctl says so. */
		{ "/tmp/empty.led", "set 13 red\nstatus 13\n", 0, "LED 13: empty, no lamp\n",
		  "ledctl: /tmp/empty.led:1: LED 13: the slot holds no LED; nothing was set\n",
		  13, LED_STATUS_LIT, 0, 0 },
	};
	size_t k;

	if (!have_ledctl())
		return;
	for (k = 0; k < sizeof(cases) / sizeof(cases[0]); k++) {
		char *argv[] = { "ledctl", "play", (char *)cases[k].path, NULL };
		uint32_t status = 99, color = 0xdead;
		uint64_t t0, ms;
		char *out, *err;
		int st;

		if (!expect(!put_file(cases[k].path, cases[k].text), "%s: %s", cases[k].path,
			    strerror(errno)))
			continue;
		t0 = now_ns();
		st = ledctl(argv, &out, &err);
		ms = (now_ns() - t0) / 1000000u;
		expect(ms >= cases[k].min_ms, "ledctl play %s took %llu ms, less than its waits (%u ms)",
		       cases[k].path, (unsigned long long)ms, cases[k].min_ms);
		expect(out && err && st == cases[k].status && !strcmp(out, cases[k].out) &&
		       !strcmp(err, cases[k].err),
		       "ledctl play %s: exit %d, printed '%s' and '%s', want exit %d '%s' and '%s'",
		       cases[k].path, st, out ? out : "?", err ? err : "?", cases[k].status,
		       cases[k].out, cases[k].err);
		free(out);
		free(err);
		unlink(cases[k].path);
		led_status(fd, cases[k].slot, &status, &color);
		expect(status == cases[k].status_after && color == cases[k].color_after,
		       "%s: LED %u status %u colour 0x%x, want %u 0x%x", cases[k].path,
		       cases[k].slot, status, color, cases[k].status_after, cases[k].color_after);
	}
	expect_eq(gpio_level_now(board_gpio[2]), 1, "slot 2's line after the boot script");
}

static const struct vm_case cases[] = {
	{ "sendfile-splice", case_sendfile_splice, CASE_FRESH },
	{ "ledctl", case_ledctl, CASE_FRESH },
	{ "report-json", case_report_json, CASE_FRESH },
	{ "watch", case_watch, CASE_FRESH },
	{ "play", case_play, CASE_FRESH },
};

const struct vm_group group_tools = VM_GROUP("tools", cases);
