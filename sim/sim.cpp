// SPDX-License-Identifier: GPL-2.0-only
// The simulated kernel: host services and gpio_drv for the LED core.

#include "sim/sim.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "host/host.h"
#include "kernel/led_core.h"
#include "kernel/led_report.h"
#include "led/gpio_drv.h"
#include "led/led_board.h"

namespace sim {
namespace {

struct page {
	perm p = perm::none;
	std::array<uint8_t, page_size> bytes{};
};

struct ratelimit {
	bool started = false;
	uint32_t begin = 0;
	uint32_t printed = 0;
};

// Like the kernel's printk_ratelimited(): 10 lines per 5 seconds.
constexpr uint32_t rl_burst = 10;
constexpr uint32_t rl_interval_s = 5;

struct state {
	uint32_t now = default_start;
	uint32_t hz = default_hz;

	bool timer_setup = false;
	bool timer_pending = false;
	uint32_t timer_expires = 0;
	uint32_t timer_runs = 0;

	bool in_timer = false;
	bool spin_held = false;
	int bh_disabled = 0;
	bool mutex_held = false;
	std::vector<std::string> violations;

	bool interleave = false;
	bool in_injected = false;
	std::function<void()> observer;

	std::map<unsigned long, page> pages;
	uint32_t user_copies = 0;

	std::vector<std::string> log;
	ratelimit rl[HOST_LOG_SITES];

	std::vector<gpio_call> trace;
	std::function<void(const gpio_call &)> gpio_hook;
	std::map<uint32_t, int> levels;
	std::map<uint32_t, int> fail;
	std::map<uint32_t, int> pins;

	bool ctl_created = false;
	bool fail_create = false;
};

state s;

void violation(const std::string &what)
{
	s.violations.push_back(what);
}

void might_sleep(const char *what)
{
	if (s.spin_held || s.in_timer)
		violation(std::string("sleeping function called from invalid context: ") + what);
}

void run_callback()
{
	s.in_timer = true;
	s.timer_runs++;
	timer_thread(0);
	s.in_timer = false;
	if (s.spin_held)
		violation("timer pass returned with spin_led_lock held");
}

// A second CPU's timer pass may run wherever process context has bottom
// halves enabled and does not hold the spin lock.
void maybe_interleave()
{
	if (!s.interleave || s.in_timer || s.in_injected || s.bh_disabled ||
	    s.spin_held || !s.timer_setup)
		return;
	s.in_injected = true;
	if (s.observer)
		s.observer();
	// The pass re-arms the timer; keep the pending state as it was.
	bool pending = s.timer_pending;
	uint32_t expires = s.timer_expires;
	s.timer_pending = false;
	run_callback();
	s.timer_pending = pending || s.timer_pending;
	if (pending)
		s.timer_expires = expires;
	s.in_injected = false;
}

bool access_ok(unsigned long addr, unsigned long n)
{
	return n <= user_top && addr <= user_top - n;
}

page *find_page(unsigned long addr)
{
	auto it = s.pages.find(addr / page_size);
	return it == s.pages.end() ? nullptr : &it->second;
}

// Copies byte by byte while the pages allow it; returns bytes not copied.
unsigned long user_read(void *dst, unsigned long src, unsigned long n)
{
	auto *d = static_cast<uint8_t *>(dst);
	unsigned long done = 0;

	if (!access_ok(src, n)) {
		std::memset(dst, 0, n);
		return n;
	}
	for (; done < n; done++) {
		page *pg = find_page(src + done);
		if (!pg || pg->p == perm::none)
			break;
		d[done] = pg->bytes[(src + done) % page_size];
	}
	std::memset(d + done, 0, n - done);
	return n - done;
}

unsigned long user_write(unsigned long dst, const void *src, unsigned long n)
{
	auto *b = static_cast<const uint8_t *>(src);
	unsigned long done = 0;

	if (!access_ok(dst, n))
		return n;
	for (; done < n; done++) {
		page *pg = find_page(dst + done);
		if (!pg || pg->p != perm::read_write)
			break;
		pg->bytes[(dst + done) % page_size] = b[done];
	}
	return n - done;
}

std::string vformat(const char *fmt, va_list ap)
{
	char buf[1024];
	vsnprintf(buf, sizeof(buf), fmt, ap);
	return buf;
}

sysret from_kernel(long v)
{
	if (v < 0 && v >= -4095)
		return { -1, static_cast<int>(-v) };
	return { v, 0 };
}

} // namespace

// ---- Test API ---------------------------------------------------------

void reset(uint32_t start, uint32_t hz)
{
	s = state();
	s.now = start;
	s.hz = hz;
	const struct led_entry board[LED_SLOTS] = LED_BOARD_TABLE;
	std::memcpy(led_data, board, sizeof(board));
	SW_CTL_LED = 1;
	usb_led_blink = 1;
}

uint32_t jiffies() { return s.now; }
void set_jiffies(uint32_t now) { s.now = now; }

void advance(uint32_t ticks)
{
	for (uint32_t i = 0; i < ticks; i++) {
		s.now++;
		if (s.timer_pending && !host_tick_before(s.now, s.timer_expires)) {
			s.timer_pending = false;
			run_callback();
		}
	}
}

bool timer_pending() { return s.timer_pending; }
uint32_t timer_expires() { return s.timer_expires; }
uint32_t timer_runs() { return s.timer_runs; }

void run_pass_now()
{
	s.timer_pending = false;
	run_callback();
}

int load()
{
	const struct led_entry board[LED_SLOTS] = LED_BOARD_TABLE;
	std::memcpy(led_data, board, sizeof(board));
	SW_CTL_LED = 1;
	return led_init_module();
}

void unload()
{
	led_cleanup_module();
}

const std::vector<std::string> &violations() { return s.violations; }
void clear_violations() { s.violations.clear(); }

void set_interleave(bool on, std::function<void()> observer)
{
	s.interleave = on;
	s.observer = std::move(observer);
}

void map(unsigned long addr, unsigned long len, perm p)
{
	for (unsigned long pg = addr / page_size; pg <= (addr + len - 1) / page_size; pg++) {
		if (p == perm::none)
			s.pages.erase(pg);
		else
			s.pages[pg].p = p;
	}
}

void poke(unsigned long addr, const void *src, unsigned long len)
{
	auto *b = static_cast<const uint8_t *>(src);
	for (unsigned long i = 0; i < len; i++) {
		page *pg = find_page(addr + i);
		if (!pg)
			throw std::logic_error("poke into an unmapped page");
		pg->bytes[(addr + i) % page_size] = b[i];
	}
}

void peek(unsigned long addr, void *dst, unsigned long len)
{
	auto *b = static_cast<uint8_t *>(dst);
	for (unsigned long i = 0; i < len; i++) {
		page *pg = find_page(addr + i);
		if (!pg)
			throw std::logic_error("peek from an unmapped page");
		b[i] = pg->bytes[(addr + i) % page_size];
	}
}

uint32_t user_copies() { return s.user_copies; }

const std::vector<std::string> &log() { return s.log; }
void clear_log() { s.log.clear(); }

const std::vector<gpio_call> &gpio_trace() { return s.trace; }
void clear_gpio_trace() { s.trace.clear(); }
void on_gpio_call(std::function<void(const gpio_call &)> hook) { s.gpio_hook = std::move(hook); }

int gpio_level(uint32_t line)
{
	auto it = s.levels.find(line);
	return it == s.levels.end() ? -1 : it->second;
}

void gpio_fail(uint32_t line, int err)
{
	if (err)
		s.fail[line] = err;
	else
		s.fail.erase(line);
}

void gpio_set_pin(uint32_t line, int pin) { s.pins[line] = pin; }
uint32_t usb_led_blink_value() { return usb_led_blink; }
void set_usb_led_blink(uint32_t v) { usb_led_blink = v; }

bool ctl_exists() { return s.ctl_created; }
void fail_next_proc_create() { s.fail_create = true; }

// ---- The control file -------------------------------------------------

ctl_file::ctl_file() : open_(s.ctl_created) {}
ctl_file::~ctl_file() = default;

bool ctl_file::open()
{
	open_ = s.ctl_created;
	pos_ = 0;
	text_.clear();
	have_text_ = false;
	from_ = 0;
	return open_;
}

sysret ctl_file::read(unsigned long ubuf, unsigned long count)
{
	if (!open_ || !s.ctl_created)
		return { -1, EIO };
	if (count == 0)
		return { 0, 0 };
	if (!have_text_) {
		std::vector<char> buf(LED_REPORT_BUF_SIZE);
		uint32_t len = led_report_compose(buf.data(), buf.size());
		text_.assign(buf.data(), len);
		from_ = std::min<unsigned long>(pos_, text_.size());
		have_text_ = true;
	}
	unsigned long n = std::min<unsigned long>(count, text_.size() - from_);
	if (n == 0)
		return { 0, 0 };
	unsigned long copied = n - user_write(ubuf, text_.data() + from_, n);
	if (copied == 0)
		return { -1, EFAULT };
	from_ += copied;
	pos_ += copied;
	return { static_cast<long>(copied), 0 };
}

sysret ctl_file::write(unsigned long ubuf, unsigned long count)
{
	if (!open_ || !s.ctl_created)
		return { -1, EIO };
	if (!access_ok(ubuf, count))
		return { -1, EFAULT };
	return from_kernel(proc_write_led_fops(
		nullptr, reinterpret_cast<const char *>(ubuf), count, &pos_));
}

sysret ctl_file::ioctl(unsigned int cmd, unsigned long arg)
{
	if (!open_ || !s.ctl_created)
		return { -1, ENOTTY };
	return from_kernel(led_ioctl_unlocked(nullptr, cmd, arg));
}

sysret ctl_file::lseek(long long off)
{
	if (off < 0)
		return { -1, EINVAL };
	pos_ = off;
	have_text_ = false;
	text_.clear();
	from_ = 0;
	return { static_cast<long>(off), 0 };
}

std::string ctl_file::read_all(unsigned long piece)
{
	// A scratch buffer high in user space, away from test records.
	const unsigned long buf = 0x7f000000ul;
	map(buf, piece, perm::read_write);
	std::string out;
	for (;;) {
		sysret r = read(buf, piece);
		if (r.value <= 0)
			break;
		std::string chunk(r.value, '\0');
		peek(buf, chunk.data(), r.value);
		out += chunk;
	}
	map(buf, piece, perm::none);
	return out;
}

} // namespace sim

// ---- Host services ----------------------------------------------------

using sim::s;

extern "C" {

uint32_t host_jiffies(void)
{
	sim::maybe_interleave();
	return s.now;
}

uint32_t host_hz(void) { return s.hz; }

uint32_t host_msecs_to_jiffies(uint32_t msecs)
{
	return static_cast<uint32_t>((static_cast<uint64_t>(msecs) * s.hz + 999) / 1000);
}

void host_timer_setup(void)
{
	s.timer_setup = true;
	s.timer_pending = false;
}

void host_timer_add(uint32_t expires)
{
	if (!s.timer_setup)
		sim::violation("timer added before it was set up");
	if (s.timer_pending)
		sim::violation("add_timer on a pending timer");
	s.timer_pending = true;
	s.timer_expires = expires;
}

void host_timer_del_sync(void)
{
	sim::might_sleep("del_timer_sync");
	if (s.in_timer)
		sim::violation("del_timer_sync from the timer's own callback");
	s.timer_pending = false;
}

void host_spin_init(void)
{
	if (s.spin_held)
		sim::violation("spin lock initialised while held");
	s.spin_held = false;
}

void host_spin_lock(void)
{
	if (!s.in_timer)
		sim::violation("plain spin_lock in process context: the timer can interrupt it");
	if (s.spin_held)
		sim::violation("spin_led_lock taken twice (deadlock)");
	s.spin_held = true;
}

void host_spin_unlock(void)
{
	if (!s.spin_held)
		sim::violation("spin_unlock without the lock");
	s.spin_held = false;
}

void host_spin_lock_bh(void)
{
	if (s.in_timer)
		sim::violation("spin_lock_bh in timer context");
	sim::maybe_interleave();
	if (s.spin_held)
		sim::violation("spin_led_lock taken twice (deadlock)");
	s.bh_disabled++;
	s.spin_held = true;
}

void host_spin_unlock_bh(void)
{
	if (!s.spin_held || s.bh_disabled == 0)
		sim::violation("spin_unlock_bh without spin_lock_bh");
	s.spin_held = false;
	if (s.bh_disabled)
		s.bh_disabled--;
	sim::maybe_interleave();
}

void host_mutex_lock(void)
{
	sim::might_sleep("mutex_lock");
	sim::maybe_interleave();
	if (s.mutex_held)
		sim::violation("IoctlSetLedMutex taken twice (deadlock)");
	s.mutex_held = true;
}

void host_mutex_unlock(void)
{
	if (!s.mutex_held)
		sim::violation("mutex_unlock without the mutex");
	s.mutex_held = false;
	sim::maybe_interleave();
}

uint32_t host_copy_from_user(void *dst, unsigned long usrc, uint32_t n)
{
	sim::might_sleep("copy_from_user");
	sim::maybe_interleave();
	s.user_copies++;
	return sim::user_read(dst, usrc, n);
}

uint32_t host_copy_to_user(unsigned long udst, const void *src, uint32_t n)
{
	sim::might_sleep("copy_to_user");
	sim::maybe_interleave();
	s.user_copies++;
	return sim::user_write(udst, src, n);
}

void host_log(const char *fmt, ...)
{
	sim::maybe_interleave();
	va_list ap;
	va_start(ap, fmt);
	s.log.push_back(sim::vformat(fmt, ap));
	va_end(ap);
}

void host_log_ratelimited(enum host_log_site site, const char *fmt, ...)
{
	sim::maybe_interleave();
	sim::ratelimit &rl = s.rl[site];
	const uint32_t interval = sim::rl_interval_s * s.hz;

	if (!rl.started || !host_tick_before(s.now, rl.begin + interval)) {
		rl.started = true;
		rl.begin = s.now;
		rl.printed = 0;
	}
	if (rl.printed >= sim::rl_burst)
		return;
	rl.printed++;
	va_list ap;
	va_start(ap, fmt);
	s.log.push_back(sim::vformat(fmt, ap));
	va_end(ap);
}

int host_scnprintf(char *buf, uint32_t size, const char *fmt, ...)
{
	sim::maybe_interleave();
	if (size == 0)
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	if (n < 0)
		return 0;
	return std::min<int>(n, static_cast<int>(size) - 1);
}

int host_proc_create(void)
{
	sim::might_sleep("proc_create_data");
	if (s.fail_create) {
		s.fail_create = false;
		return -ENOMEM;
	}
	s.ctl_created = true;
	return 0;
}

void host_proc_remove(void)
{
	sim::might_sleep("remove_proc_entry");
	s.ctl_created = false;
}

// ---- Simulated gpio_drv -------------------------------------------------

uint32_t usb_led_blink = 1;

int hal_gpio_set_output(uint32_t gpio_index, uint32_t level)
{
	sim::maybe_interleave();
	auto f = s.fail.find(gpio_index);
	int err = f == s.fail.end() ? 0 : f->second;

	if (level > 1)
		sim::violation("GPIO level other than 0 or 1");
	const sim::gpio_call call{ s.now, gpio_index, level, s.in_timer, err };
	if (s.gpio_hook)
		s.gpio_hook(call);
	s.trace.push_back(call);
	if (!err)
		s.levels[gpio_index] = static_cast<int>(level);
	return err;
}

int get_pin_from_gpio(uint32_t gpio_index)
{
	auto it = s.pins.find(gpio_index);
	return it == s.pins.end() ? 100 + static_cast<int>(gpio_index) : it->second;
}

} // extern "C"
