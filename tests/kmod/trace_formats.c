// SPDX-License-Identifier: GPL-2.0-only
/*
 * The module's trace event formats as user space reads them: each
 * event's print format, as the kernel's format file gives it, goes through
 * libtraceevent (what trace-cmd and perf use), and records of known values
 * must print the text the kernel's own output prints for them (the lines
 * of the recorded runs in tests/ledsim/agree, which ledsim reads).
 *
 *   trace_formats PASS STEP CMD FORCE
 *
 * Each argument is a file holding that event's print format.  The record
 * below is led_trace.h's: the tick and four 32-bit values after the
 * common fields.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <traceevent/event-parse.h>
#include <traceevent/trace-seq.h>

enum { PASS, STEP, CMD, FORCE, EVENTS };

static const char *const names[EVENTS] = { "led_pass", "led_step", "led_cmd", "led_force" };

struct rec_case {
	int event;
	uint32_t v[5]; /* tick, v1..v4 */
	const char *want;
};

/* led_step's v4: left, pos << 16, driven bit 24, ended bit 25. */
#define STEP_V4(left, pos, driven, ended) \
	((left) | (pos) << 16 | (uint32_t)(driven) << 24 | (uint32_t)(ended) << 25)

static const struct rec_case cases[] = {
	{ PASS, { 4294893512u, 0x30, 4294893537u, 0, 0 },
	  "tick=4294893512 stepped=0x00030 wake=4294893537" },
	{ STEP, { 4294893512u, 4, 0x2, 0x1, STEP_V4(11, 0, 0, 0) },
	  "led=4 tick=4294893512 color=0x2 suppressed pos=0 left=11 ended=0 end_color=0x1" },
	{ STEP, { 4294893590u, 6, 0x2, 0x1, STEP_V4(65535, 63, 1, 0) },
	  "led=6 tick=4294893590 color=0x2 driven pos=63 left=65535 ended=0 end_color=0x1" },
	{ STEP, { 20, 2, 0x4, 0xffff, STEP_V4(0, 1, 1, 1) },
	  "led=2 tick=20 color=0x4 driven pos=1 left=0 ended=1 end_color=0xffff" },
	{ CMD, { 4294893498u, 0x80084C01u, 19, 0x4, 1103 },
	  "cmd=set led=19 color=0x4 result=1103 tick=4294893498" },
	{ CMD, { 4294893587u, 0x80284C03u, 6, 0, 0 },
	  "cmd=pattern led=6 color=0x0 result=0 tick=4294893587" },
	{ CMD, { 7, 0x1234, 0, 0, 0xffffffffu },
	  "cmd=0x1234 led=0 color=0x0 result=-1 tick=7" },
	{ FORCE, { 4294893503u, 0, 1, 0, 0 }, "mode=dark sw_ctl=1->0 tick=4294893503" },
	{ FORCE, { 8, 1, 1, 0, 0 }, "mode=lit sw_ctl=1->0 tick=8" },
	{ FORCE, { 4294893583u, 2, 0, 1, 0 }, "mode=resume sw_ctl=0->1 tick=4294893583" },
};

static char *read_text(const char *path)
{
	FILE *f = fopen(path, "r");
	char *buf = calloc(1, 4096);
	size_t n;

	if (!f || !buf) {
		perror(path);
		exit(2);
	}
	n = fread(buf, 1, 4095, f);
	fclose(f);
	while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\0'))
		buf[--n] = '\0';
	return buf;
}

/* The event's format file, as tracefs shows it on x86_64. */
static int parse_event(struct tep_handle *tep, int event, const char *print)
{
	static const char *const fields[] = { "tick", "v1", "v2", "v3", "v4" };
	char text[8192];
	int len, i;

	len = snprintf(text, sizeof(text),
		       "name: %s\nID: %d\nformat:\n"
		       "\tfield:unsigned short common_type;\toffset:0;\tsize:2;\tsigned:0;\n"
		       "\tfield:unsigned char common_flags;\toffset:2;\tsize:1;\tsigned:0;\n"
		       "\tfield:unsigned char common_preempt_count;\toffset:3;\tsize:1;\tsigned:0;\n"
		       "\tfield:int common_pid;\toffset:4;\tsize:4;\tsigned:1;\n\n",
		       names[event], 100 + event);
	for (i = 0; i < 5; i++)
		len += snprintf(text + len, sizeof(text) - len,
				"\tfield:u32 %s;\toffset:%d;\tsize:4;\tsigned:0;\n", fields[i],
				8 + 4 * i);
	len += snprintf(text + len, sizeof(text) - len, "\nprint fmt: %s\n", print);
	if (tep_parse_event(tep, text, len, "led_drv")) {
		printf("not ok: %s: libtraceevent cannot parse its format: %s\n", names[event],
		       print);
		return 1;
	}
	return 0;
}

static int check(struct tep_handle *tep, const struct rec_case *c)
{
	unsigned char data[28] = { 0 };
	uint16_t type = 100 + c->event;
	struct tep_record rec = { 0 };
	struct trace_seq s;
	int bad;

	memcpy(data, &type, sizeof(type));
	memcpy(data + 8, c->v, sizeof(c->v));
	rec.data = data;
	rec.size = sizeof(data);
	trace_seq_init(&s);
	tep_print_event(tep, &s, &rec, "%s", TEP_PRINT_INFO);
	trace_seq_terminate(&s);
	bad = strcmp(s.buffer, c->want) != 0;
	printf("%s: %s: %s\n", bad ? "not ok" : "ok", names[c->event], s.buffer);
	if (bad)
		printf("  want: %s\n", c->want);
	trace_seq_destroy(&s);
	return bad;
}

int main(int argc, char **argv)
{
	struct tep_handle *tep = tep_alloc();
	int bad = 0, e;
	size_t i;

	if (argc != 1 + EVENTS || !tep) {
		fprintf(stderr, "usage: trace_formats PASS STEP CMD FORCE\n");
		return 2;
	}
	for (e = 0; e < EVENTS; e++)
		bad |= parse_event(tep, e, read_text(argv[1 + e]));
	if (bad)
		return 1;
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
		bad |= check(tep, &cases[i]);
	tep_free(tep);
	return bad;
}
