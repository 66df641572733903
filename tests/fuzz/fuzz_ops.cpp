// SPDX-License-Identifier: GPL-2.0-only
//
// libFuzzer target: the module on the simulated kernel, driven by a
// sequence of operations read from the input.
//
// Input: one setup byte (tick rate, where the clock starts relative to the
// 32-bit wrap, and whether a second CPU's timer pass interleaves with every
// host call), then operations, each an opcode byte (taken modulo 16) and
// its arguments:
//   0, 1  ioctl   command, pointer kind, offset, record bytes
//   2     read    size, seek, pointer kind, offset
//   3     write   size, pointer kind, offset
//   4     advance ticks (virtual time; the timer runs when due)
//   5     pass    the pending timer fires now, as on another CPU
//   6     reload  unload, or load again (with a fresh open of the control file)
//   7     reopen  close and open the control file
// and the LED class's operations, while loaded (fuzz_class.cpp):
//   8     brightness set     LED, brightness
//   9     brightness get     LED
//   10    blink set          LED, delay on, delay off
//   11    pattern set        LED, entries, form, entries' bytes, repeat
//   12    pattern clear      LED
//   13    deferred set       slot (odd: defer, with LED and brightness;
//                            even: apply the slot's token)
//   14    trigger            bit 0 set: give (bit 1) or take the LED's
//                            trigger; clear: supersede a deferred set
//   15    any index          entry, index, brightness, [token]
// where LED is a byte choosing one of the class's LEDs, and a delay is a
// mode byte then 0, 1, 2 or 1 more bytes (see millis()).
// After every operation the table's invariants, the simulated kernel's
// lock and context checks, the blink timer's rules, the class's promises
// and "nothing drives while all LEDs are forced" must hold.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz.h"
#include "kernel/led_core.h"
#include "kernel/led_report.h"
#include "led/led_step.h"

namespace fuzz {

uint32_t sim_hz;

void fail(const char *what, const std::string &detail)
{
	std::fprintf(stderr, "fuzz_ops: %s %s\n", what, detail.c_str());
	std::abort();
}

} // namespace fuzz

using namespace fuzz;

namespace {

// User memory: three read-write pages, one read-only page, then a hole.
constexpr unsigned long rw_base = 0x10000;
constexpr unsigned long rw_len = 3 * sim::page_size;
constexpr unsigned long ro_base = rw_base + rw_len;
constexpr unsigned long hole_base = ro_base + sim::page_size;

bool mapped(unsigned long addr)
{
	return addr >= rw_base && addr < hole_base;
}

// A user pointer of one of the kinds a caller can pass.  `len` is the size
// of the object the pointer is for, so that straddling pointers cross a
// page boundary inside the object.
unsigned long user_pointer(uint8_t kind, uint16_t off, unsigned long len)
{
	const unsigned long back = len ? 1 + off % len : 0;
	switch (kind % 8) {
	case 0: return rw_base + off % rw_len;			// good
	case 1: return ro_base + off % sim::page_size;		// read only
	case 2: return hole_base + off % sim::page_size;		// unmapped
	case 3: return ro_base - back;				// good into read only
	case 4: return hole_base - back;			// read only into the hole
	case 5: return sim::user_top - back;			// into kernel space
	case 6: return 0;					// NULL
	default: return ~0ul - (off % 64);			// kernel address
	}
}

// Writes bytes at a user pointer as the caller would have them there;
// bytes that fall outside mapped memory are lost.
void place(unsigned long addr, const uint8_t *bytes, size_t len)
{
	for (size_t i = 0; i < len; i++)
		if (mapped(addr + i))
			sim::poke(addr + i, &bytes[i], 1);
}

const unsigned int commands[] = {
	LED_IOC_SET, LED_IOC_BLINK, LED_IOC_BLINK_ADV, LED_IOC_GET_STATUS,
	LED_IOC_FORCE_ALL,
};

bool known_result(long v)
{
	switch (v) {
	case LED_OK:
	case LED_ERR_COPY_OUT:
	case LED_ERR_INDEX:
	case LED_ERR_UNSUPPORTED:
	case LED_ERR_FORCE_MODE:
	case LED_ERR_PARAM:
		return true;
	default:
		return false;
	}
}

void put32(uint8_t *at, uint32_t v)
{
	std::memcpy(at, &v, sizeof(v));
}

void shape_record(unsigned int cmd, uint8_t *rec)
{
	switch (cmd) {
	case LED_IOC_SET:
	case LED_IOC_GET_STATUS:
		put32(rec, 1 + rec[0] % 18u);
		break;
	case LED_IOC_BLINK:
		put32(rec, 1 + rec[0] % 18u);
		put32(rec + 12, 1 + rec[12] % 100u);
		break;
	case LED_IOC_BLINK_ADV:
		put32(rec + 8, 1 + rec[8] % 18u);
		rec[12] = static_cast<uint8_t>(1 + rec[12] % 64u);
		put32(rec + 24, 1 + rec[24] % 100u);
		break;
	}
}

// Notes the tick of the latest timer pass, however it came to run.
void note_pass(world &w)
{
	if (sim::timer_runs() != w.passes) {
		w.passes = sim::timer_runs();
		w.last_pass = sim::jiffies();
	}
}

// Virtual time, tick by tick, so that each pass's tick is known.
void advance(world &w, uint32_t ticks)
{
	for (uint32_t i = 0; i < ticks; i++) {
		sim::advance(1);
		note_pass(w);
	}
}

// Returns the command number tried.
unsigned int op_ioctl(world &w, input &in)
{
	const uint8_t sel = in.u8();
	unsigned int cmd = sel < 0xf0 ? commands[sel % 5] : in.u32();
	const uint8_t kind = in.u8();
	const uint16_t off = in.u16();
	uint8_t rec[64] = {};
	const unsigned long size = LED_IOC_SIZE(cmd) < sizeof(rec) ? LED_IOC_SIZE(cmd) : sizeof(rec);
	for (unsigned long i = 0; i < size; i++)
		rec[i] = in.u8();
	// Odd selectors make the index an LED's and the speed small, so that
	// blinks get programmed often.
	if (sel & 1)
		shape_record(cmd, rec);
	const unsigned long ptr = user_pointer(kind, off, size);
	place(ptr, rec, size);
	const bool sw_before = SW_CTL_LED;
	const size_t releases = sim::class_releases().size();
	const sim::sysret r = w.file->ioctl(cmd, ptr);
	if (!w.loaded) {
		if (r.value != -1)
			fail("ioctl succeeded on a removed control file");
		return cmd;
	}
	class_after_command(w, cmd, rec, r, sw_before, releases);
	if (r.value == -1) {
		// EFAULT for an unreadable record, EPERM (-1) for an unknown command.
		if (r.err != EFAULT && r.err != EPERM)
			fail("ioctl: unexpected errno", std::to_string(r.err));
	} else if (!known_result(r.value)) {
		fail("ioctl: unknown result", std::to_string(r.value));
	}
	return cmd;
}

void op_read(world &w, input &in)
{
	const unsigned long count = in.u16() % (2 * LED_REPORT_BUF_SIZE);
	const uint8_t seek = in.u8();
	const uint8_t kind = in.u8();
	const uint16_t off = in.u16();
	if (seek & 1)
		w.file->lseek(seek & 0x80 ? 0 : in.u16() % (LED_REPORT_MAX_LEN + 64));
	const long long before = w.file->pos();
	const sim::sysret r = w.file->read(user_pointer(kind, off, count), count);
	if (r.value < 0)
		return;
	if (static_cast<unsigned long>(r.value) > count)
		fail("read returned more than asked");
	if (w.file->pos() != before + r.value ||
	    (r.value > 0 && w.file->pos() > LED_REPORT_MAX_LEN))
		fail("read position", std::to_string(w.file->pos()));
}

void op_write(world &w, input &in)
{
	const unsigned long count = in.u16();
	const uint8_t kind = in.u8();
	const uint16_t off = in.u16();
	const sim::sysret r = w.file->write(user_pointer(kind, off, count), count);
	if (w.loaded && r.value >= 0 && static_cast<unsigned long>(r.value) != count)
		fail("write did not take every byte");
}

void op_reload(world &w)
{
	if (w.loaded) {
		sim::unload();
		w.loaded = false;
		class_unloaded(w);
		if (sim::timer_pending())
			fail("timer still pending after unload");
		if (sim::ctl_exists())
			fail("control file still there after unload");
	} else {
		if (sim::load() != 0)
			fail("load failed");
		w.loaded = true;
		w.last_pass = sim::jiffies();
		w.passes = sim::timer_runs();
		w.file->open();
		class_loaded(w);
	}
}

void check(world &w, uint8_t op)
{
	if (!sim::violations().empty())
		fail("kernel misuse after op", std::to_string(op) + ": " + sim::violations().front());
	const int broken = led_table_check(led_data);
	if (broken)
		fail("table invariant broken:", std::to_string(broken));
	class_note_trace(w);
	if (!w.loaded) {
		if (sim::timer_pending())
			fail("timer pending while unloaded");
		return;
	}
	note_pass(w);
	// The timer runs from load to unload: pending between passes, due
	// at most one second after the last pass (or the load).
	if (!sim::timer_pending())
		fail("timer not pending while loaded");
	const uint32_t ahead = sim::timer_expires() - w.last_pass;
	if (ahead > sim_hz)
		fail("timer expires too far after the last pass:", std::to_string(ahead));
	// A blinking slot's next step is at most one interval ahead.
	const uint32_t now = sim::jiffies();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++) {
		const struct led_entry *e = &led_data[i];
		if (e->blinking && host_tick_before(now + led_step_interval(e->speed), e->next_step))
			fail("next step beyond one interval, slot", std::to_string(i));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const uint32_t rates[] = { 100, 250, 300, 1000 };
	input in{ data, size };
	const uint8_t setup = in.u8();
	const uint32_t hz = rates[setup & 3];
	// From just before the wrap to five minutes before it.
	const uint32_t start = 0u - 1u - (setup >> 3) * (5u * 60u * hz / 31u);
	sim::reset(start, hz);
	sim_hz = hz;
	sim::map(rw_base, rw_len, sim::perm::read_write);
	sim::map(ro_base, sim::page_size, sim::perm::read);
	const bool interleave = setup & 4;

	world w;
	w.interleave = interleave;
	if (sim::load() != 0)
		fail("load failed");
	w.loaded = true;
	w.last_pass = sim::jiffies();
	w.file = std::make_unique<sim::ctl_file>();
	class_loaded(w);
	check(w, 0xff);
	sim::set_interleave(interleave);

	for (int ops = 0; !in.empty() && ops < 256; ops++) {
		const uint8_t op = in.u8();
		const bool forced = !SW_CTL_LED;
		const size_t drives = sim::gpio_trace().size();
		unsigned int cmd = 0;
		switch (op % 16) {
		case 0:
		case 1:
			cmd = op_ioctl(w, in);
			break;
		case 2:
			op_read(w, in);
			break;
		case 3:
			op_write(w, in);
			break;
		case 4: {
			const uint16_t t = in.u16();
			// Mostly short hops; now and then a long stretch.
			advance(w, t & 0x8000 ? (t & 0x7fff) * 4u : t % 512u);
			break;
		}
		case 5:
			if (w.loaded && sim::timer_pending())
				sim::run_pass_now();
			break;
		case 6:
			// The simulated kernel's interleaved pass also runs while the
			// timer is set up but not yet added, which no kernel does:
			// load and unload run without it.
			sim::set_interleave(false);
			op_reload(w);
			sim::set_interleave(interleave);
			break;
		case 7:
			w.file->open();
			break;
		default:
			class_op(w, in, op);
			break;
		}
		// While all LEDs are forced only a FORCE command drives a lamp:
		// not the timer, not a command, not the class.
		if (forced && !SW_CTL_LED && cmd != LED_IOC_FORCE_ALL &&
		    sim::gpio_trace().size() != drives)
			fail("lamp driven while all LEDs are forced, op", std::to_string(op));
		check(w, op);
	}
	sim::set_interleave(false);
	if (w.loaded)
		sim::unload();
	if (!sim::violations().empty())
		fail("kernel misuse at unload:", sim::violations().front());
	return 0;
}
