// SPDX-License-Identifier: GPL-2.0-only
// Module load and unload, and the control file's write operation.

#include "kernel/led_core.h"
#include "led/led_ops.h"
#include "led/gpio_drv.h"

namespace {

// Whether load created the control file: unload removes only what exists,
// since the kernel warns about removing a missing entry.
bool ctl_created;

} // namespace

extern "C" {

int led_init_module(void)
{
	host_log("qv_led init...\n");
	host_spin_init();

	// No command may act between the control file's creation and the
	// first timer add: it would race the initial state.
	host_mutex_lock();
	ctl_created = host_proc_create() == 0;
	led_init();
	host_timer_setup();
	host_timer_add(host_jiffies() + host_msecs_to_jiffies(250));
	host_mutex_unlock();
	return 0;
}

void led_cleanup_module(void)
{
	if (ctl_created)
		host_proc_remove();
	ctl_created = false;
	host_timer_del_sync();
	host_log("qv_led cleanup...\n");
	*static_cast<volatile uint32_t *>(&usb_led_blink) = 0;
}

long proc_write_led_fops(struct file *file, const char HOST_USER *buf,
			 size_t count, long long *ppos)
{
	(void)file;
	(void)buf;
	(void)ppos;
	host_log_ratelimited(HOST_LOG_SITE_WRITE,
			     "<0>qv_led_write, not ready\n");
	return static_cast<long>(count);
}

} // extern "C"
