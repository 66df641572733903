// SPDX-License-Identifier: GPL-2.0-only
//
// The kernel's LED class operations in fuzz_ops: brightness set and get,
// blinks and patterns of any timing, deferred sets applied later, trigger
// releases, on the class's LEDs and (for the entries that test the range)
// on any index.  Each is checked against what the class promises:
//   - a blink or pattern taken shows as the engine's blink of the steps
//     that fit its delays (checked against an independent fit: the nearest
//     whole number of steps for each entry, within one tick, at most 64 a
//     cycle, the longest step that fits); one refused leaves the LED not
//     blinking and drives nothing;
//   - a set drives the LED's line to its level, and nothing while all LEDs
//     are forced; brightness_get agrees with the line's level;
//   - a deferred set drives only while no later process-context set, class
//     blink or command took the LED; applying one takes nothing, so every
//     set deferred at the same count drives when applied;
//   - a command on an LED releases its trigger first (darkening it), except
//     while all LEDs are forced;
//   - on an index without an LED, brightness set, defer, apply, supersede
//     and the panic set drive nothing.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz.h"
#include "kernel/led_class.h"
#include "led/led_ops.h"
#include "host/host.h"

namespace fuzz {

namespace {

// The indices the class glue registers: LED indices of slots with an LED.
bool is_class_led(uint32_t i)
{
	return led_index_in_range(i) && led_data[i].led_color != 0;
}

uint32_t class_index(input &in)
{
	uint32_t leds[LED_SLOTS];
	uint32_t n = 0;

	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (is_class_led(i))
			leds[n++] = i;
	return leds[in.u8() % n];
}

// Any index, with the range's edges and the empty slots often.
uint32_t any_index(input &in)
{
	const uint8_t k = in.u8();

	switch (k % 3) {
	case 0: return k >> 2;			// 0..63: 0, empty slots, 19, 20...
	case 1: return ~0u - (k >> 2);		// just below the wrap
	default: return in.u32();
	}
}

// A delay in milliseconds: short, medium, huge, or whole ticks.
uint32_t millis(input &in)
{
	const uint8_t m = in.u8();

	switch (m % 4) {
	case 0: return m >> 2;
	case 1: return in.u16();
	case 2: return in.u32();
	default: return in.u8() * 1000u / sim_hz;
	}
}

uint32_t lit_level(uint32_t i)
{
	return led_data[i].active_high ? 1 : 0;
}

std::string at(uint32_t i)
{
	return "LED " + std::to_string(i);
}

// GPIO calls made from process context since the trace had `from` entries.
std::vector<sim::gpio_call> process_calls(size_t from)
{
	std::vector<sim::gpio_call> calls;
	const auto &t = sim::gpio_trace();

	for (size_t k = from; k < t.size(); k++)
		if (!t[k].in_timer)
			calls.push_back(t[k]);
	return calls;
}

void expect_no_drive(size_t from, const char *what, uint32_t i)
{
	const auto calls = process_calls(from);

	if (!calls.empty())
		fail(what, at(i) + " drove line " + std::to_string(calls[0].line));
}

// A set that took the LED: one drive to its level unless all LEDs are
// forced, and no blink left.
void expect_set(uint32_t i, bool lit, size_t from, const char *what)
{
	const auto calls = process_calls(from);

	if (!SW_CTL_LED) {
		if (!calls.empty())
			fail(what, at(i) + " drove while all LEDs are forced");
	} else {
		const uint32_t level = lit ? lit_level(i) : !lit_level(i);

		if (calls.size() != 1 || calls[0].line != led_data[i].gpio_index ||
		    calls[0].level != level)
			fail(what, at(i) + " did not drive its line to " + std::to_string(level) +
				   " once (" + std::to_string(calls.size()) + " calls)");
	}
	if (led_data[i].blinking)
		fail(what, at(i) + " still blinking");
}

// The steps a blink's entries are laid on.
struct fitted {
	uint32_t speed = 0;
	uint32_t step = 0;
	uint32_t len = 0;
	uint64_t pattern = 0;
	uint32_t count[LED_CLASS_PATTERN_MAX] = {};
};

// Steps for an entry of `t` ticks: the nearest whole number (ties to the
// fewer, at least one for a non-zero time), or -1 if that is more than one
// tick away.
int64_t nearest_steps(uint32_t t, uint32_t step)
{
	if (t == 0)
		return 0;
	uint64_t k = (2ull * t + step - 1) / (2ull * step);

	if (k == 0)
		k = 1;
	const int64_t off = static_cast<int64_t>(k * step) - static_cast<int64_t>(t);
	return off > 1 || off < -1 ? -1 : static_cast<int64_t>(k);
}

bool fit_on(const uint8_t *lit, const uint32_t *ticks, uint32_t n, uint32_t step, fitted &f)
{
	uint32_t len = 0;
	uint64_t pattern = 0;

	for (uint32_t i = 0; i < n; i++) {
		const int64_t k = nearest_steps(ticks[i], step);

		if (k < 0 || len + k > LED_CLASS_PATTERN_MAX)
			return false;
		for (int64_t j = 0; lit[i] && j < k; j++)
			pattern |= 1ull << (len + j);
		f.count[i] = static_cast<uint32_t>(k);
		len += static_cast<uint32_t>(k);
	}
	if (len == 0)
		return false;
	f.step = step;
	f.len = len;
	f.pattern = pattern;
	return true;
}

// The blink the class should run: the first speed (so the longest step,
// HZ / (2 x speed)) whose step fits every entry.
bool expected_fit(const uint8_t *lit, const uint32_t *ticks, uint32_t n, fitted &f)
{
	if (n == 0 || n > LED_CLASS_PATTERN_MAX)
		return false;
	uint32_t tried = 0;

	for (uint32_t speed = 1; speed <= sim_hz / 2; speed++) {
		const uint32_t step = sim_hz / (2 * speed);

		if (step == tried)
			continue;
		tried = step;
		if (fit_on(lit, ticks, n, step, f)) {
			f.speed = speed;
			return true;
		}
	}
	return false;
}

std::string describe(const fitted &f)
{
	return "speed " + std::to_string(f.speed) + " pattern " + std::to_string(f.pattern) +
	       " len " + std::to_string(f.len);
}

// A blink the class took: the engine steps the fitted pattern at its
// speed, dark on the LED's colour, in phase with any slot blinking the
// same steps.
void expect_blink(uint32_t i, const fitted &f, uint32_t times, const char *what)
{
	const struct led_entry &e = led_data[i];

	if (!e.blinking || e.speed != f.speed || e.pattern != f.pattern ||
	    e.pattern_len != f.len)
		fail(what, at(i) + " should blink " + describe(f) + ", has blinking " +
			   std::to_string(e.blinking) + " speed " + std::to_string(e.speed) +
			   " pattern " + std::to_string(e.pattern) + " len " +
			   std::to_string(e.pattern_len));
	if (e.color_low != LED_COLOR_DOWN || e.color_high != e.led_color ||
	    e.end_color != LED_COLOR_DOWN || e.times != times)
		fail(what, at(i) + " colours or length, times " + std::to_string(e.times) +
			   " expected " + std::to_string(times));
	bool peer = false, joined = false;

	for (uint32_t j = LED_FIRST; j <= LED_LAST; j++) {
		const struct led_entry &o = led_data[j];

		if (j == i || !o.blinking || o.speed != e.speed || o.pattern != e.pattern ||
		    o.pattern_len != e.pattern_len)
			continue;
		peer = true;
		joined |= o.next_step == e.next_step && o.pattern_pos == e.pattern_pos;
	}
	if (peer && !joined)
		fail(what, at(i) + " did not join the phase of a slot blinking the same");
}

void op_brightness_set(world &w, input &in)
{
	const uint32_t i = class_index(in);
	const uint8_t b = in.u8();
	const size_t from = sim::gpio_trace().size();

	led_class_brightness_set(i, b);
	w.cls.taken[i]++;
	expect_set(i, b != 0, from, "class brightness set:");
}

// Whether a get of `got` for LED i agrees with its line at `level`.
bool agrees(uint32_t i, uint32_t got, int level)
{
	const uint32_t line = led_data[i].gpio_index;
	const uint32_t shown = static_cast<uint32_t>(level) == lit_level(i);

	if (got == shown)
		return true;
	// Slots on one line: the line shows the one driven last.
	for (uint32_t j = LED_FIRST; j <= LED_LAST; j++)
		if (j != i && is_class_led(j) && led_data[j].gpio_index == line &&
		    (led_data[j].cur_color != LED_COLOR_DOWN) == shown)
			return true;
	return false;
}

void op_brightness_get(world &w, input &in)
{
	const uint32_t i = class_index(in);
	const uint32_t line = led_data[i].gpio_index;
	const int before = sim::gpio_level(line);
	const size_t from = sim::gpio_trace().size();
	const uint32_t got = led_class_brightness_get(i);
	const int level = sim::gpio_level(line);
	const auto &t = sim::gpio_trace();
	bool driven = w.cls.driven.count(line) != 0;

	for (size_t k = from; k < t.size(); k++)
		driven |= t[k].line == line;
	if (got > 1)
		fail("class brightness get: not 0 or 1 for", at(i));
	// A line not driven since the load keeps what it showed before: the
	// module starts from its table and cannot know that.
	if (!driven) {
		if (level == -1 && got != 0)
			fail("class brightness get: lit for an undriven lamp,", at(i));
		return;
	}
	if (agrees(i, got, level))
		return;
	// With a second CPU's passes around the read, the lamp may have
	// changed after it: the level before the call, or one set during it.
	if (w.interleave) {
		if (before != -1 && agrees(i, got, before))
			return;
		for (size_t k = from; k < t.size(); k++)
			if (t[k].line == line && agrees(i, got, static_cast<int>(t[k].level)))
				return;
	}
	fail("class brightness get: disagrees with the lamp,",
	     at(i) + " says " + std::to_string(got) + ", line " + std::to_string(line) +
		     " level " + std::to_string(level));
}

void op_blink_set(world &w, input &in)
{
	const uint32_t i = class_index(in);
	uint32_t on = millis(in), off = millis(in);
	const uint32_t on_asked = on, off_asked = off;
	const uint32_t use = on || off ? 0 : LED_CLASS_DEFAULT_DELAY_MS;
	const uint8_t lit[2] = { 0, 1 };
	const uint32_t ticks[2] = { host_msecs_to_jiffies(use ? use : off),
				    host_msecs_to_jiffies(use ? use : on) };
	fitted f;
	const bool fits = (use || (on && off)) && expected_fit(lit, ticks, 2, f);
	const std::string asked = at(i) + " " + std::to_string(on) + "/" + std::to_string(off) +
				  " ms at HZ " + std::to_string(sim_hz);
	const size_t from = sim::gpio_trace().size();
	const int32_t ret = led_class_blink_set(i, &on, &off);

	expect_no_drive(from, "class blink set drove:", i);
	if (ret != 0) {
		if (fits)
			fail("class blink refused that fits", asked + ": " + describe(f));
		if (led_data[i].blinking)
			fail("class blink refused, LED left blinking:", asked);
		if (on != on_asked || off != off_asked)
			fail("class blink refused, delays changed:", asked);
		return;
	}
	if (!fits)
		fail("class blink taken that does not fit:", asked);
	w.cls.taken[i]++;
	expect_blink(i, f, LED_TIMES_ENDLESS, "class blink set:");
	if (off != host_jiffies_to_msecs(f.count[0] * f.step) ||
	    on != host_jiffies_to_msecs(f.count[1] * f.step))
		fail("class blink: delays in use written back wrong:",
		     asked + " gave " + std::to_string(on) + "/" + std::to_string(off));
	// The delays shown, given again, are taken too (not always as the
	// same steps: a longer step may fit them within its tick of slack).
	const uint32_t again[2] = { host_msecs_to_jiffies(off), host_msecs_to_jiffies(on) };
	fitted g;

	if (!expected_fit(lit, again, 2, g))
		fail("class blink: the delays shown would be refused:",
		     asked + " gave " + std::to_string(on) + "/" + std::to_string(off));
}

void op_pattern_set(world &w, input &in)
{
	const uint32_t i = class_index(in);
	const uint32_t n = in.u8() % (LED_CLASS_PATTERN_MAX + 8);
	const uint8_t form = in.u8();
	uint8_t lit[LED_CLASS_PATTERN_MAX + 8];
	uint32_t ms[LED_CLASS_PATTERN_MAX + 8];
	// Equal entries, alternating, or each its own.
	const uint32_t same = form & 1 ? millis(in) : 0;

	for (uint32_t k = 0; k < n; k++) {
		if (form & 1) {
			lit[k] = (k + (form >> 1)) & 1;
			ms[k] = same;
		} else {
			lit[k] = in.u8();
			ms[k] = millis(in);
		}
	}
	const uint8_t r = in.u8();
	uint32_t repeat;

	switch (r % 4) {
	case 0: repeat = LED_CLASS_REPEAT_ENDLESS; break;
	case 1: repeat = r >> 2; break;
	case 2: repeat = in.u16(); break;
	default: repeat = in.u32(); break;
	}
	const bool endless = repeat == LED_CLASS_REPEAT_ENDLESS;
	uint32_t ticks[LED_CLASS_PATTERN_MAX];
	fitted f;
	bool fits = n >= 1 && n <= LED_CLASS_PATTERN_MAX;

	for (uint32_t k = 0; fits && k < n; k++)
		ticks[k] = host_msecs_to_jiffies(ms[k]);
	fits = fits && expected_fit(lit, ticks, n, f);
	// A finite pattern runs repeat x len steps, fewer than the endless mark.
	const uint64_t steps = static_cast<uint64_t>(repeat) * f.len;
	const bool take = fits && (endless || (repeat >= 1 && steps < LED_TIMES_ENDLESS));
	const std::string asked = at(i) + " n " + std::to_string(n) + " repeat " +
				  std::to_string(repeat) + " at HZ " + std::to_string(sim_hz);
	const size_t from = sim::gpio_trace().size();
	const int32_t ret = led_class_pattern_set(i, lit, ms, n, repeat);

	expect_no_drive(from, "class pattern set drove:", i);
	if (ret != 0) {
		if (take)
			fail("class pattern refused that fits", asked + ": " + describe(f));
		if (led_data[i].blinking)
			fail("class pattern refused, LED left blinking:", asked);
		return;
	}
	if (!take)
		fail("class pattern taken that cannot run:", asked);
	w.cls.taken[i]++;
	expect_blink(i, f, endless ? LED_TIMES_ENDLESS : static_cast<uint32_t>(steps),
		     "class pattern set:");
}

void op_pattern_clear(world &w, input &in)
{
	const uint32_t i = class_index(in);
	const size_t from = sim::gpio_trace().size();

	led_class_pattern_clear(i);
	w.cls.taken[i]++;
	expect_set(i, false, from, "class pattern clear:");
}

// A deferred set: made now, or applied (again) from one of four kept.
void op_deferred(world &w, input &in)
{
	const uint8_t b = in.u8();
	deferred &d = w.cls.pending[(b >> 1) % 4];

	if (b & 1) {
		const uint32_t i = class_index(in);
		const uint8_t lit = in.u8();
		const size_t from = sim::gpio_trace().size();

		d = { true, i, led_class_defer(i, lit), w.cls.taken[i], lit != 0 };
		if (sim::gpio_trace().size() != from)
			fail("class defer drove", at(i));
		return;
	}
	if (!d.used)
		return;
	const struct led_entry before = led_data[d.index];
	const size_t from = sim::gpio_trace().size();

	led_class_apply_deferred(d.index, d.token);
	// The request made at that count, not a new one: the count stays, so
	// that another set deferred at it is still made when applied.
	if (w.cls.taken[d.index] == d.taken) {
		expect_set(d.index, d.lit, from, "deferred class set:");
		return;
	}
	expect_no_drive(from, "deferred class set applied after a later request:", d.index);
	if (!w.interleave && std::memcmp(&before, &led_data[d.index], sizeof(before)))
		fail("deferred class set applied after a later request changed", at(d.index));
}

// A trigger given or taken away, or a set in hard IRQ context voided.
void op_trigger(world &w, input &in)
{
	const uint8_t b = in.u8();
	const uint32_t i = class_index(in);

	if (b & 1) {
		sim::class_set_trigger(i, b & 2);
		return;
	}
	const size_t from = sim::gpio_trace().size();

	led_class_supersede(i);
	w.cls.taken[i]++;
	expect_no_drive(from, "class supersede drove:", i);
}

// The entries that test the range, on any index but a class LED's.
void op_any_index(world &w, input &in)
{
	const uint8_t sub = in.u8();
	const uint32_t i = any_index(in);
	const uint8_t arg = in.u8();

	if (is_class_led(i))
		return;
	struct led_entry before[LED_SLOTS];
	std::memcpy(before, led_data, sizeof(before));
	const size_t from = sim::gpio_trace().size();

	switch (sub % 5) {
	case 0:
		led_class_brightness_set(i, arg);
		break;
	case 4:
		led_class_panic_set(i, arg);
		break;
	case 1:
		if (led_class_defer(i, arg) != 0 && !led_index_in_range(i))
			fail("class defer gave a token for index", std::to_string(i));
		break;
	case 2:
		led_class_apply_deferred(i, in.u32());
		break;
	default:
		led_class_supersede(i);
		break;
	}
	expect_no_drive(from, "class operation on a slot without an LED drove:", i);
	// Outside the range nothing is looked at: no lock, no timer pass.
	if (!led_index_in_range(i) &&
	    (sim::gpio_trace().size() != from || std::memcmp(before, led_data, sizeof(before))))
		fail("class operation out of range changed the table, index", std::to_string(i));
	(void)w;
}

} // namespace

void class_op(world &w, input &in, uint8_t op)
{
	// The class's devices exist from load to unload.
	if (!w.loaded)
		return;
	switch (op % 8) {
	case 0: op_brightness_set(w, in); break;
	case 1: op_brightness_get(w, in); break;
	case 2: op_blink_set(w, in); break;
	case 3: op_pattern_set(w, in); break;
	case 4: op_pattern_clear(w, in); break;
	case 5: op_deferred(w, in); break;
	case 6: op_trigger(w, in); break;
	default: op_any_index(w, in); break;
	}
}

void class_after_command(world &w, unsigned int cmd, const uint8_t *rec,
			 const sim::sysret &r, bool sw_before, size_t releases_before)
{
	if (!w.loaded)
		return;
	size_t at_index;

	switch (cmd) {
	case LED_IOC_SET:
	case LED_IOC_BLINK:
		at_index = 0;
		break;
	case LED_IOC_BLINK_ADV:
		at_index = 8;
		break;
	default:
		at_index = SIZE_MAX;
		break;
	}
	uint32_t i = 0;

	if (at_index != SIZE_MAX)
		std::memcpy(&i, rec + at_index, sizeof(i));
	// A command that read its record takes the LED, ending its trigger,
	// unless all LEDs are forced.
	const bool read = !(r.value == -1 && r.err == EFAULT);
	const bool release = at_index != SIZE_MAX && read && sw_before && is_class_led(i);
	const auto &rel = sim::class_releases();

	if (rel.size() - releases_before != (release ? 1u : 0u))
		fail("command: class releases", std::to_string(rel.size() - releases_before) +
							 " for command " + std::to_string(cmd) +
							 " on " + at(i));
	if (!release)
		return;
	if (rel.back().index != i)
		fail("command: released another LED than", at(i));
	w.cls.taken[i]++;
	if (!rel.back().had_trigger)
		return;
	if (sim::class_has_trigger(i))
		fail("command: trigger kept after its release,", at(i));
	// The class darkens the LED as the trigger ends, before the command
	// drives it.
	const auto calls = process_calls(rel.back().gpio_calls);

	if (calls.empty() || calls[0].line != led_data[i].gpio_index ||
	    calls[0].level != !lit_level(i))
		fail("command: the released trigger did not darken", at(i));
}

void class_loaded(world &w)
{
	w.cls.driven.clear();
	w.cls.scanned = sim::gpio_trace().size();
}

void class_unloaded(world &w)
{
	// The glue cancels a set still deferred and unregisters each class
	// device, which ends its trigger.
	for (deferred &d : w.cls.pending)
		d.used = false;
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		sim::class_set_trigger(i, false);
}

void class_note_trace(world &w)
{
	const auto &t = sim::gpio_trace();

	for (; w.cls.scanned < t.size(); w.cls.scanned++)
		w.cls.driven.insert(t[w.cls.scanned].line);
}

} // namespace fuzz
