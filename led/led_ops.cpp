// SPDX-License-Identifier: GPL-2.0-only
// LED control operations: steady colours, guarded and unguarded drives,
// status, force all, and the board's initial state.

#include "led/led_ops.h"
#include "led/gpio_drv.h"
#include "led/led_step.h"
#include "host/host.h"

extern "C" {

int32_t set_led_single_color(uint32_t index, uint32_t color)
{
	return led_drive_single(&led_data[index], color);
}

int32_t hal_set_led(uint32_t index, uint32_t color)
{
	int32_t ret = LED_OK;

	host_spin_lock_bh();
	if (!SW_CTL_LED)
		goto out;
	if (!led_index_in_range(index)) {
		ret = LED_ERR_INDEX;
		goto out;
	}
	led_data[index].blinking = 0;
	sal_set_led(index, color);
out:
	host_spin_unlock_bh();
	return ret;
}

// Called by the timer pass with spin_led_lock held (sal_set_led checks).
int32_t ral_set_led(uint32_t index, uint32_t color)
{
	if (SW_CTL_LED)
		sal_set_led(index, color);
	return 0;
}

// Calls the slot's drive operation, if it has one, whatever the switch;
// the result is ignored.  The board's own drive is called directly: an
// indirect call per lamp costs a retpoline on x86.
int32_t sal_set_led(uint32_t index, uint32_t color)
{
	led_drive_fn fn = led_data[index].set_color;

	// Every drive comes here, with spin_led_lock held.
	host_spin_assert_held();

	if (fn == set_led_single_color)
		set_led_single_color(index, color);
	else if (fn)
		fn(index, color);
	return 0;
}

int32_t is_color_supported(uint32_t index, uint32_t color)
{
	return led_data[index].led_color != 0 && color != 0;
}

int32_t hal_get_led_status(uint32_t index, uint32_t *status, uint32_t *color)
{
	if (!led_index_in_range(index))
		return LED_ERR_INDEX;

	host_spin_lock_bh();
	const struct led_entry *e = &led_data[index];

	if (e->blinking) {
		*status = LED_STATUS_BLINKING;
	} else {
		*status = e->cur_color == LED_COLOR_DOWN ? LED_STATUS_DARK
							 : LED_STATUS_LIT;
		*color = e->cur_color;
	}
	host_spin_unlock_bh();
	return LED_OK;
}

int32_t hal_led_force_set_all(uint8_t mode)
{
	if (mode > LED_FORCE_RESUME)
		return LED_ERR_FORCE_MODE;

	host_spin_lock_bh();
	// The switch changes at this tick, before the drives, which may
	// spread over the next ones.
	const bool traced = host_trace_enabled() & HOST_TRACE_FORCE;
	const uint32_t tick = traced ? host_jiffies() : 0;
	const uint32_t was = SW_CTL_LED;

	if (mode == LED_FORCE_RESUME) {
		SW_CTL_LED = 1;
	} else {
		// The switch goes off before the first drive, so that no
		// blink step can follow a forced lamp.
		SW_CTL_LED = 0;
		for (uint32_t i = LED_FIRST; i <= LED_LAST; i++) {
			uint32_t color = mode == LED_FORCE_DARK
					 ? LED_COLOR_DOWN : led_data[i].led_color;
			sal_set_led(i, color);
		}
	}
	// Under the lock, so that the event sits between the passes exactly
	// where the switch changed.
	if (traced)
		host_trace_force(mode, was, SW_CTL_LED, tick);
	host_spin_unlock_bh();
	return LED_OK;
}

void led_init(void)
{
	host_spin_lock_bh();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++) {
		struct led_entry *e = &led_data[i];

		if (!e->init_on_load)
			continue;
		if (e->blinking) {
			led_step_ticks[i] = led_step_interval(e->speed);
			e->next_step = host_jiffies() + led_step_ticks[i];
		} else
			sal_set_led(i, e->init_color);
	}
	host_spin_unlock_bh();
}

void set_lan_led_color(void)
{
}

} // extern "C"
