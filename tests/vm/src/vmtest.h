/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * In-kernel test suite for led_drv: shared helpers.
 *
 * The suite runs as PID 1 of a small VM (or as a plain program in a shell
 * inside it).  It talks to the module only as a user program would: through
 * /proc/qv_led, and it watches the lamps through the stand-in GPIO driver's
 * control file /proc/gpio_drv.  Results go to the console in KTAP, the
 * kernel's test format: the suite is one test with a subtest a group, and
 * the host harness checks each block's plan against its results.
 */
#ifndef VMTEST_H
#define VMTEST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <linux/led_drv.h>

#include "vmsys.h"

#define CTL_GPIO	"/proc/gpio_drv"
#define MOD_DIR		"/lib/modules/led_drv"

/* ---- configuration, from the kernel command line (ledvm_*=) ---- */
struct vm_config {
	char mode[16];		/* test | demo | shell */
	char groups[256];	/* comma list or "all" */
	int hz_expected;	/* 0: not given */
	int hz;			/* measured in the VM */
	uint32_t tick_ns;	/* measured length of one tick in ktime */
	int slack_ms;		/* how late a single timer may fire under emulation */
	int late_ticks;		/* extra ticks a slow kernel's timer is late as a rule */
	int concurrency_ms;	/* least length of the concurrency run */
	int cycles;		/* load/unload cycles */
	int restart;		/* end the VM by a restart, not a power-off */
	char watch[256];	/* KCSAN settings of the watch run: name:value,... */
	int watch_ms;		/* least length of the watch run */
	int have_busybox;
};
extern struct vm_config cfg;

/* ---- results, in KTAP ---- */
void ktap_plan(int ntests);	/* the version line and the plan of the suite */
/* A group's block: its version line, name and plan of `ncases` results. */
void tc_group_begin(const char *name, size_t ncases);
int tc_group_end(const char *name);	/* its result line; 1 when no case failed */
void tc_totals(void);		/* the closing "# Totals: ..." line */
void tc_begin(const char *name);	/* prints "# running: NAME" */
void tc_fail_at(const char *file, int line, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
#define tc_fail(...) tc_fail_at(__FILE__, __LINE__, __VA_ARGS__)
void tc_skip(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A diagnostic line ("# ...") of the current case or block. */
void tc_note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int tc_end(void);
int tc_failed(void);
/* A planned case reported as skipped without running ("not run: why"). */
void tc_not_run(const char *name, const char *why);
/*
 * Counts live in shared memory so that groups can run in child processes
 * and the parent can go on numbering, and can tell which case a child that
 * died was in.
 */
struct tc_counts {
	int pass, fail, skip;		/* the whole run */
	int group_done, group_fail;	/* results and failures of the current group */
	int active;			/* a case has begun and has no result yet */
	size_t case_next;		/* run_cases: index of the next case to report */
};
extern struct tc_counts *tc_cnt;
void tc_share(void);

/*
 * A failed expectation records its message with the file and line of the
 * check and lets the case go on; expect_eq shows both values.
 */
#define expect(cond, ...) ((cond) ? 1 : (tc_fail(__VA_ARGS__), 0))
#define expect_eq(got, want, what)					\
	expect_eq_at(__FILE__, __LINE__, (long long)(got), (long long)(want), (what))
int expect_eq_at(const char *file, int line, long long got, long long want,
		 const char *what);

/* ---- cases and groups ---- */
enum {
	CASE_FRESH = 1,		/* led_drv is loaded afresh first: the board's load state */
	CASE_NOFILE = 2,	/* the case gets no control file (it unloads the module) */
};
struct vm_case {
	const char *name;
	void (*run)(int fd);	/* fd: the control file, open read/write; -1 with CASE_NOFILE */
	int flags;
};
struct vm_group {
	const char *name;
	const struct vm_case *cases;
	size_t ncases;
};
#define VM_GROUP(gname, table) { gname, table, sizeof(table) / sizeof(table[0]) }
/*
 * Runs each case of a group as one result: reloads led_drv if the case
 * asks, opens the control file, runs the case and closes the file.
 */
void run_cases(const struct vm_group *g);
/* The cases after the current one in its group are not run (a setup case
 * found nothing to test with); each is reported skipped with the reason. */
void group_stop(void);
/*
 * After the process that ran g's cases ended: the case it was in, if any,
 * fails with `why`, and the cases it never reached are not run.  Returns
 * how many cases it had not reported.
 */
int run_cases_lost(const struct vm_group *g, const char *why);

void vt_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void con_write(const char *s, size_t n);

/* ---- time ---- */
/*
 * How long a case waits for progress it needs (a count of lamp drives, a
 * count of calls) before it gives up and fails with the count so far.  The
 * emulated machine may run many times slower than usual when its host is
 * busy, so this is far above what any wait takes on a quiet machine; a
 * case never checks what fits in a time window.
 */
#define PROGRESS_MS 30000

/* ---- the module's control file ---- */
struct ioc_result {
	long rc;	/* return value of the call */
	int err;	/* errno when rc == -1, else 0 */
};

int led_open(void);	/* open /proc/qv_led read/write; -1 on failure */
struct ioc_result led_ioc(int fd, unsigned long cmd, void *arg);
struct ioc_result led_set(int fd, uint32_t index, uint32_t color);
struct ioc_result led_blink(int fd, uint32_t index, uint32_t lo, uint32_t hi,
			    uint32_t speed, uint16_t count, uint16_t seconds,
			    uint32_t end);
struct ioc_result led_pattern(int fd, uint32_t index, uint64_t pattern,
			      uint8_t len, uint32_t lo, uint32_t hi,
			      uint32_t speed, uint16_t times, uint32_t end);
struct ioc_result led_status(int fd, uint32_t index, uint32_t *status,
			     uint32_t *color);
struct ioc_result led_force(int fd, uint8_t mode);
const char *ioc_str(struct ioc_result r);	/* "rc=N" or "-1 errno=X" */

/* Whole report through one file descriptor, reading `piece` bytes a call,
 * until end of file.  Returns malloc'd text (NUL-terminated) or NULL with
 * errno set; *reads counts the read calls that returned data. */
char *report_read(int piece, size_t *len, int *reads);

/* ---- the report, parsed ---- */
struct report_row {
	int index, gpio, pin, status;
	int blinking_cols;	/* the row carries the blink columns */
	char pattern[32], len[16], low[64], high[64], speed[24], times[16];
};
struct report {
	int nrows;
	struct report_row row[19];	/* row[i] is slot i, 1..18 */
	char error[160];		/* empty when the text is well formed */
};
int report_parse(const char *text, struct report *r);
int report_get(struct report *r);	/* read whole and parse; 0 ok */

/* ---- the stand-in GPIO driver ---- */
struct gpio_call {
	uint64_t ns;		/* ktime of the call, CLOCK_MONOTONIC ns */
	uint32_t jiffies;
	int line;
	int level;
	int ok;			/* the driver accepted it */
};
struct gpio_state {
	int loaded;
	uint32_t usb_led_blink;
	int level[64];		/* -1 when never driven */
	int ncalls;
	struct gpio_call *calls;	/* oldest first; malloc'd */
	uint64_t dropped;	/* calls the ring lost, when it says so */
};
int gpio_read(struct gpio_state *s);	/* 0 ok, -1 if the file is missing */
void gpio_free(struct gpio_state *s);
int gpio_cmd(const char *cmd);		/* write one command line; 0 ok */
int gpio_clear(void);
/* Calls for one line (or all lines when line < 0) into out[], count. */
int gpio_calls_for(const struct gpio_state *s, int line,
		   struct gpio_call *out, int max);
int gpio_level_now(int line);		/* -1 unknown */
int gpio_ncalls_now(void);
/* Calls on every line but `line` (board slot 3 blinks on line 9). */
int gpio_ncalls_except(int line);

/* Formats (line:level ...) of calls, for messages. */
const char *calls_str(const struct gpio_call *c, int n);
/* Reads the trace and compares the levels of the calls on `line` with
 * levels[].  Fails the current case with `what` on a mismatch; returns 1
 * when equal. */
int expect_levels(const char *what, int line, const int *levels, int nwant);
/*
 * Waits until the trace holds at least n calls on `line` (all lines when
 * line < 0) and returns how many it holds; gives up after PROGRESS_MS.
 */
int wait_calls(int line, int n);
/* The tick (jiffies) of the load, from the first drive of slot 1 in the
 * trace: the load lights slot 1 (trace cleared before the load).  0 ok. */
int load_tick(uint32_t *tick);

/* ---- modules ---- */
int mod_load(const char *name);		/* finit_module of MOD_DIR/name.ko */
int mod_unload(const char *name);	/* delete_module, O_NONBLOCK */
/* Loads every *.ko of dir (one already loaded is fine); the failures. */
int mod_load_dir(const char *dir);
#define TRIG_MOD_DIR	"/lib/modules/ledtrig"	/* the kernel's LED triggers, if modules */
int mod_loaded(const char *name);	/* listed in /proc/modules */
extern uint64_t led_load_ns;		/* CLOCK_MONOTONIC before last load */
/* Unloads led_drv if loaded, clears the trace, loads it again: the board's
 * load state, with the trace showing only what the load drove. 0 ok. */
int fresh_module(void);

/* ---- kernel log ---- */
int kmsg_open(void);
void kmsg_private(void);		/* in a child: a log file of its own */
size_t kmsg_mark(void);			/* records read so far */
size_t kmsg_count(size_t from, const char *substr);
const char *kmsg_line(size_t i);	/* text of record i, or NULL */
size_t kmsg_total(void);
/* Records since `from` that show a kernel problem; prints up to `show`
 * of them as "# kernel log: ..." lines.  Returns how many. */
int kmsg_problems(size_t from, int show);
/* A report of a race inside the kernel's own code, which kmsg_problems
 * notes and does not count. */
int kmsg_is_kernel_own(const char *rec);

/* ---- board, from the core's table (board.cpp) ---- */
#define NSLOTS 18
extern int board_gpio[NSLOTS + 1];	/* slot -> line, 0 = no LED */
extern uint32_t board_color[NSLOTS + 1];	/* 0 = no LED */
void board_load(void);		/* fills both from the core's table */
/* The slot's LED class name, board:<color>:<function>; -1 for no LED. */
int board_class_name(unsigned int slot, char *buf, unsigned long n);
int pin_of_line(int line);	/* stand-in's default pin */
/* Ticks per blink step at HZ cfg.hz, by the core's own rule. */
uint32_t step_ticks(uint32_t speed);
int ticks_to_ms(uint32_t ticks);	/* by the measured tick length */
uint32_t slack_ticks(void);	/* slack_ms in ticks, rounded up */
uint32_t wheel_late(uint32_t ticks);	/* timer wheel rounding, `ticks` ahead */

/* ---- child programs (busybox) ---- */
/* Runs argv with stdout to a pipe; returns malloc'd output or NULL. */
char *run_capture(char *const argv[], size_t *len, int *status);
/*
 * Runs the program at `path` with argv; its stdout and stderr, each
 * NUL-terminated and malloc'd.  Returns its exit code, or -1 when it did
 * not exit normally; both outputs are NULL when no pipe or process could
 * be made.  An exec that failed leaves its errno in *exec_err (else 0).
 */
int run_prog(const char *path, char *const argv[], char **out, char **err, int *exec_err);

/* ---- groups, in the order they run ---- */
extern const struct vm_group group_load, group_commands, group_badptr, group_usercopy,
	group_force, group_unknown, group_write, group_timing, group_agree, group_concurrency,
	group_tools, group_compat, group_unload, group_class, group_reload;
extern const struct vm_group group_trace;

/* The demo, when it is linked into this program (demo/). */
void demo_main(void) __attribute__((weak));

#endif
