// SPDX-License-Identifier: GPL-2.0-only
//
// The simulated kernel: the user-space host of the LED core.
//
// It implements host/host.h and gpio_drv's exports with virtual time,
// checking locks, a page-level user memory model, a captured log, a
// simulated GPIO driver and a control file with seq_file read semantics.
// Everything is single threaded; "another CPU" is modelled by running a
// timer pass at chosen points (see set_interleave).
#ifndef LED_SIM_H
#define LED_SIM_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// ---- Time -------------------------------------------------------------

// Five minutes of ticks before the 32-bit wrap, at the default 100 Hz.
constexpr uint32_t default_hz = 100;
constexpr uint32_t default_start = 0u - 5u * 60u * default_hz;

// Resets the whole simulated kernel: clock at `start`, tick rate `hz`,
// no timer, no control file, empty log, memory, trace and violations,
// and a fresh module image (the board table, software control on).
void reset(uint32_t start = default_start, uint32_t hz = default_hz);

uint32_t jiffies();
void set_jiffies(uint32_t now);
// Changes the tick rate without a reset, as booting another kernel between
// two loads of the module would.
void set_hz(uint32_t hz);

// Advances time tick by tick; at each tick a due timer runs once, in
// timer context.  A callback may re-arm the timer.
void advance(uint32_t ticks);

bool timer_pending();
uint32_t timer_expires();
// Number of timer callbacks run so far.
uint32_t timer_runs();

// Runs one timer pass now, as if the timer fired on another CPU.
void run_pass_now();

// ---- Module -----------------------------------------------------------

// Loads the module image afresh (board table, software control on) and
// calls its load entry.  unload() calls its unload entry.
int load();
void unload();

// ---- Lock and context checks -------------------------------------------

// Every misuse found: a double lock, an unlock without a lock, sleeping
// while a spin lock is held or in timer context, the wrong lock form for
// the context.  Tests assert that this stays empty.
const std::vector<std::string> &violations();
void clear_violations();

// When on, a timer pass runs (after `observer`, if any) at every host call
// that process context makes while bottom halves are enabled: the worst
// interleaving a second CPU could produce.
void set_interleave(bool on, std::function<void()> observer = nullptr);

// ---- User memory ------------------------------------------------------

constexpr unsigned long page_size = 4096;
// The end of user space: addresses at or above it are kernel space.
constexpr unsigned long user_top = 0x7fff8000ul;

enum class perm { none, read, read_write };

// Maps whole pages covering [addr, addr + len) with `p` (none unmaps).
void map(unsigned long addr, unsigned long len, perm p);
// Writes or reads user memory as the test (not the module) sees it,
// ignoring permissions; the pages must be mapped.
void poke(unsigned long addr, const void *src, unsigned long len);
void peek(unsigned long addr, void *dst, unsigned long len);
template <class T> void poke(unsigned long addr, const T &v) { poke(addr, &v, sizeof(v)); }
template <class T> T peek(unsigned long addr)
{
	T v;
	peek(addr, &v, sizeof(v));
	return v;
}
// Number of user copies made by the module.
uint32_t user_copies();

// ---- Log --------------------------------------------------------------

const std::vector<std::string> &log();
void clear_log();

// ---- Simulated gpio_drv -----------------------------------------------

struct gpio_call {
	uint32_t tick;
	uint32_t line;
	uint32_t level;
	bool in_timer;	// made from timer context
	int result;	// what the call returned
};

const std::vector<gpio_call> &gpio_trace();
// Called at every GPIO call, before it takes effect (nullptr clears).
void on_gpio_call(std::function<void(const gpio_call &)> hook);
void clear_gpio_trace();
// Level of a line, or -1 if it was never set.
int gpio_level(uint32_t line);
// Makes every call on `line` return `err` (0 clears) without setting it.
void gpio_fail(uint32_t line, int err);
// Pin map: by default a line's pin is 100 + line.
void gpio_set_pin(uint32_t line, int pin);
uint32_t usb_led_blink_value();
void set_usb_led_blink(uint32_t v);

// ---- The kernel's LED class ------------------------------------------

// Gives LED index `index` a class trigger (or takes it away).  When the
// module releases an LED that has one, the fake ends it as the class does:
// the trigger goes, and the LED is darkened through the module's
// brightness operation.
void class_set_trigger(uint32_t index, bool on);
bool class_has_trigger(uint32_t index);

struct class_release {
	uint32_t index;
	size_t gpio_calls;	// length of the GPIO trace at the call
	bool had_trigger;
};
const std::vector<class_release> &class_releases();

// Each change notice the module gave the class: (LED index, level).
const std::vector<std::pair<uint32_t, uint32_t>> &class_changes();

// ---- Trace events -----------------------------------------------------

// One event of the module, as the kernel's led_drv:* events carry it.
enum class event_kind { pass, step, cmd, force };

struct trace_event {
	event_kind kind;
	uint32_t tick;
	bool in_timer;		// recorded in timer context
	// pass
	uint32_t stepped = 0;	// bit per slot stepped
	uint32_t wake = 0;
	// step (index and color also for cmd: a SET's colour)
	uint32_t index = 0;
	uint32_t color = 0;
	uint32_t end_color = 0;
	uint32_t left = 0;
	uint32_t pos = 0;
	bool driven = false;
	bool ended = false;
	// cmd
	uint32_t cmd = 0;
	int32_t result = 0;
	// force
	uint32_t mode = 0;
	uint32_t was = 0;
	uint32_t now = 0;
};

// Turns the events of the HOST_TRACE_* bits of `mask` on (all off after
// reset, as in a kernel that boots with tracing idle).
void trace_enable(uint32_t mask);
const std::vector<trace_event> &trace_events();
void clear_trace_events();

// ---- Control file -----------------------------------------------------

bool ctl_exists();
// Makes the next control file creation fail.
void fail_next_proc_create();
// Number of report compositions run so far, one per seq_file buffer tried.
uint32_t report_compositions();

// The result a user program sees from a system call: the value, or -1
// with errno set.
struct sysret {
	long value;
	int err;	// errno, 0 on success
};

// An open file on /proc/qv_led.  Reads follow seq_file's single_open:
// the report is composed at the first read (or after a seek to 0) into a
// page, again into a buffer twice as large while it overflows, and later
// reads continue from that same text.
class ctl_file {
public:
	ctl_file();
	~ctl_file();
	ctl_file(const ctl_file &) = delete;
	ctl_file &operator=(const ctl_file &) = delete;

	// Opens (again): succeeds while the control file exists.
	bool open();
	bool ok() const { return open_; }
	sysret read(unsigned long ubuf, unsigned long count);
	sysret write(unsigned long ubuf, unsigned long count);
	sysret ioctl(unsigned int cmd, unsigned long arg);
	sysret lseek(long long off);	// SEEK_SET
	long long pos() const { return pos_; }

	// Reads the whole report through a scratch user buffer, in pieces.
	std::string read_all(unsigned long piece = 4096);

private:
	bool open_;
	long long pos_ = 0;
	std::string text_;	// composed report, as seq_file buffers it
	bool have_text_ = false;
	unsigned long from_ = 0;	// bytes of text_ already delivered
};

} // namespace sim

// The board table's invariants (the module proves them at build time);
// in C, as the core's table is.
struct led_entry;
extern "C" {
/*
 * Checks the table's invariants; returns 0 when they hold, else the number
 * of the first one broken:
 *  1 a slot without an LED (colour 0) has a drive operation;
 *  2 a slot applied at load has no drive operation;
 *  3 a blinking slot has speed 0;
 *  4 blinking holds something other than 0 or 1;
 *  6 slot 0 or 19 holds an LED.
 */
int led_table_check(const struct led_entry *table);
}

#endif // LED_SIM_H
