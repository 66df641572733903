// SPDX-License-Identifier: GPL-2.0-only
// The kernel's LED class on the board's slots: brightness through the SET
// operation, and blinks and patterns laid on the blink engine's step grid
// so that every class blink runs from the module's one timer.

#include "kernel/led_class.h"
#include "blink/blink.h"
#include "led/led_ops.h"
#include "led/led_step.h"
#include "host/host.h"

namespace {

// Per slot, how many class requests and commands took the LED: a
// process-context set, a class blink and a command each move it on.  A
// deferred set carries the count it was made at and is void once the count
// moved on; applying it does not move the count, since it is the request
// made at that count, not a new one: of two sets deferred at one count the
// later one is applied last and wins.  Written under spin_led_lock, read
// anywhere (hard IRQ context included), so both sides are marked atomic.
uint32_t taken[LED_SLOTS];

// Tokens are the count in the upper 31 bits and the brightness in bit 0.
constexpr uint32_t token_lit = 1u;

uint32_t taken_now(uint32_t index)
{
	return __atomic_load_n(&taken[index], __ATOMIC_RELAXED);
}

// With spin_led_lock held.
void take(uint32_t index)
{
	host_spin_assert_held();
	__atomic_store_n(&taken[index], taken[index] + 1, __ATOMIC_RELAXED);
}

// With spin_led_lock held: the class drives the LED.  The blink ends even
// while all LEDs are forced, so that a trigger that stops (its removal
// darkens the LED) leaves nothing to step after resume.
void drive_locked(uint32_t index, uint32_t brightness)
{
	struct led_entry *e = &led_data[index];

	host_spin_assert_held();
	e->blinking = 0;
	if (SW_CTL_LED)
		sal_set_led(index, brightness ? e->led_color : LED_COLOR_DOWN);
}

// Number of steps of ticks at step ticks each, when it lands within one
// tick of a whole number of steps; -1 otherwise, or past the limit.
int32_t steps_of(uint32_t ticks, uint32_t step, uint32_t limit)
{
	if (ticks == 0)
		return 0;
	uint32_t k = ticks / step;
	const uint32_t rest = ticks - k * step;

	// Round up when the next whole step is within one tick, and when
	// rounding down would leave no step at all.
	if (rest > 1 || k == 0) {
		if (step - rest > 1)
			return -1;
		k++;
	}
	return k > limit ? -1 : static_cast<int32_t>(k);
}

// Lays the entries on one step size; false when one does not fit.
bool fit_step(const uint8_t *lit, const uint32_t *ticks, uint32_t n,
	      uint32_t step, struct led_class_steps *out)
{
	uint32_t len = 0;
	uint64_t pattern = 0;

	for (uint32_t i = 0; i < n; i++) {
		const int32_t k = steps_of(ticks[i], step,
					   LED_CLASS_PATTERN_MAX - len);

		if (k < 0)
			return false;
		if (lit[i])
			for (int32_t j = 0; j < k; j++)
				pattern |= 1ull << (len + j);
		out->count[i] = static_cast<uint8_t>(k);
		len += k;
	}
	if (len == 0)
		return false;
	out->pattern = pattern;
	out->len = static_cast<uint8_t>(len);
	out->step = step;
	return true;
}

// With spin_led_lock held: a class blink joins the phase of another slot
// that blinks the same pattern at the same speed, so that LEDs given the
// same trigger settings step in the same timer pass and stay in phase
// however far apart their programming fell.  The joined step was set by a
// pass, as every step is.  The blink is a class request that takes the
// LED, as a set is, in the section that stores it: a deferred set applied
// after it finds it void and cannot stop a blink the class accepted.
void join_phase(uint32_t index)
{
	struct led_entry *e = &led_data[index];

	take(index);
	for (uint32_t i = LED_FIRST; i <= LED_LAST && e->blinking; i++) {
		const struct led_entry *o = &led_data[i];

		if (i == index || !o->blinking || o->speed != e->speed ||
		    o->pattern != e->pattern || o->pattern_len != e->pattern_len)
			continue;
		e->next_step = o->next_step;
		e->pattern_pos = o->pattern_pos;
		break;
	}
}

// Programs an endless or finite blink of the fitted steps, in the LED's
// own colour on dark (a single lit and a single dark step is the simple
// blink of the BLINK command).  Stored while all LEDs are forced too.
int32_t run_steps(uint32_t index, const struct led_class_steps &st,
		  uint32_t repeat)
{
	const uint32_t color = led_data[index].led_color;
	const bool endless = repeat == LED_CLASS_REPEAT_ENDLESS;

	if (!endless && (repeat == 0 || repeat >= LED_TIMES_ENDLESS))
		return LED_ERR_PARAM;
	host_spin_lock_bh();
	const int32_t ret =
		led_blink_program_locked(index, st.speed, st.pattern, st.len,
					 LED_COLOR_DOWN, color,
					 endless ? LED_TIMES_ENDLESS : repeat,
					 endless, LED_COLOR_DOWN, 1);
	if (ret == LED_OK)
		join_phase(index);
	host_spin_unlock_bh();
	return ret;
}

// A blink the engine refuses is run by the class's own timer from now
// on: an engine blink that the class started earlier on the LED stops,
// without a drive, so that the two do not step the same lamp.  Done even
// while all LEDs are forced, since the class's timer then runs unseen.
int32_t refuse(uint32_t index)
{
	host_spin_lock_bh();
	led_data[index].blinking = 0;
	host_spin_unlock_bh();
	return -1;
}

} // namespace

extern "C" {

int led_class_fit(const uint8_t *lit, const uint32_t *ticks, uint32_t n,
		  struct led_class_steps *out)
{
	const uint32_t rate = host_hz();
	uint32_t last = 0;

	if (n == 0 || n > LED_CLASS_PATTERN_MAX)
		return -1;
	for (uint32_t speed = 1; speed <= rate / 2; speed++) {
		const uint32_t step = led_step_interval(speed);

		if (step == 0 || step == last)
			continue;
		last = step;
		if (fit_step(lit, ticks, n, step, out)) {
			out->speed = speed;
			return 0;
		}
	}
	return -1;
}

void led_class_brightness_set(uint32_t index, uint32_t brightness)
{
	if (!led_index_in_range(index))
		return;
	host_spin_lock_bh();
	take(index);
	drive_locked(index, brightness);
	host_spin_unlock_bh();
}

uint32_t led_class_defer(uint32_t index, uint32_t brightness)
{
	if (!led_index_in_range(index))
		return 0;
	return taken_now(index) << 1 | (brightness ? token_lit : 0);
}

void led_class_apply_deferred(uint32_t index, uint32_t token)
{
	if (!led_index_in_range(index))
		return;
	host_spin_lock_bh();
	if ((token >> 1) == (taken[index] & 0x7FFFFFFFu))
		drive_locked(index, token & token_lit);
	host_spin_unlock_bh();
}

void led_class_panic_set(uint32_t index, uint32_t brightness)
{
	if (!led_index_in_range(index))
		return;
	const int locked = host_spin_trylock();
	struct led_entry *e = &led_data[index];
	const led_drive_fn fn = e->set_color;

	e->blinking = 0;
	// The slot's drive itself: sal_set_led() would ask for the lock.
	if (fn)
		fn(index, brightness ? e->led_color : LED_COLOR_DOWN);
	if (locked)
		host_spin_unlock();
}

void led_class_supersede(uint32_t index)
{
	if (!led_index_in_range(index))
		return;
	host_spin_lock_bh();
	take(index);
	host_spin_unlock_bh();
}

uint32_t led_class_brightness_get(uint32_t index)
{
	host_spin_lock_bh();
	const uint32_t shown = led_data[index].cur_color != LED_COLOR_DOWN;

	host_spin_unlock_bh();
	return shown;
}

int32_t led_class_blink_set(uint32_t index, uint32_t *delay_on,
			    uint32_t *delay_off)
{
	uint32_t on = *delay_on, off = *delay_off;

	if (on == 0 && off == 0)
		on = off = LED_CLASS_DEFAULT_DELAY_MS;
	// A delay of 0 is a steady lamp, which the class sets itself.
	if (on == 0 || off == 0)
		return refuse(index);

	// Dark first, then lit: the simple blink's own order.
	const uint8_t lit[2] = { 0, 1 };
	const uint32_t ticks[2] = { host_msecs_to_jiffies(off),
				    host_msecs_to_jiffies(on) };
	struct led_class_steps st;

	if (led_class_fit(lit, ticks, 2, &st) != 0)
		return refuse(index);
	if (run_steps(index, st, LED_CLASS_REPEAT_ENDLESS) != LED_OK)
		return refuse(index);
	*delay_off = host_jiffies_to_msecs(st.count[0] * st.step);
	*delay_on = host_jiffies_to_msecs(st.count[1] * st.step);
	return LED_OK;
}

int32_t led_class_pattern_set(uint32_t index, const uint8_t *lit,
			      const uint32_t *ms, uint32_t n, uint32_t repeat)
{
	uint32_t ticks[LED_CLASS_PATTERN_MAX];
	struct led_class_steps st;

	if (n == 0 || n > LED_CLASS_PATTERN_MAX)
		return refuse(index);
	for (uint32_t i = 0; i < n; i++)
		ticks[i] = host_msecs_to_jiffies(ms[i]);
	// A pattern the engine cannot run (its repeat count too) is the
	// class's to blink: a blink the engine ran on the LED stops.
	if (led_class_fit(lit, ticks, n, &st) != 0 ||
	    run_steps(index, st, repeat) != LED_OK)
		return refuse(index);
	return LED_OK;
}

void led_class_pattern_clear(uint32_t index)
{
	led_class_brightness_set(index, 0);
}

} // extern "C"
