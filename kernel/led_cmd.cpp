// SPDX-License-Identifier: GPL-2.0-only
// The command (ioctl) operation of the control file.  One command at a time
// runs under IoctlSetLedMutex; each record is a local copy of the caller's.

#include "kernel/led_core.h"
#include "led/led_ops.h"
#include "blink/blink.h"

namespace {

// The kernel's bad-address error number, the same on every architecture.
constexpr long err_fault = 14;

// What a command's trace event tells of its record: the LED index, and
// the colour a SET asks for.
struct cmd_fields {
	uint32_t index;
	uint32_t color;
};

// Copies the caller's whole record in; false when any byte is unreadable.
bool read_record(void *rec, unsigned long arg, uint32_t size)
{
	return host_copy_from_user(rec, arg, size) == 0;
}

// A SET or blink command on an LED ends the LED's trigger in the kernel's
// LED class first, so that the class's darkening at trigger removal comes
// before the command's own work and the class's trigger file shows what
// the LED does.  While all LEDs are forced the command has no effect and
// the trigger stays.  SW_CTL_LED changes only under IoctlSetLedMutex,
// which the caller holds.
void release_class(uint32_t index)
{
	if (SW_CTL_LED && led_index_in_range(index) && led_data[index].led_color)
		host_led_class_release(index);
}

#ifdef LED_DRV_CLASS
// The LEDs that show a colour now, one bit per slot; read under the lock,
// so that no drive is half seen.
uint32_t lit_slots()
{
	uint32_t lit = 0;

	host_spin_lock_bh();
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (led_data[i].led_color && led_data[i].cur_color != LED_COLOR_DOWN)
			lit |= 1u << i;
	host_spin_unlock_bh();
	return lit;
}

// Tells the LED class of each LED whose lamp a command turned on or off:
// a change made outside the class, which its brightness_hw_changed file
// reports.  A blink's steps come later, from the timer, and are not told;
// one that falls within the command is.
void tell_class(uint32_t before)
{
	const uint32_t changed = before ^ lit_slots();

	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++)
		if (changed & (1u << i))
			host_led_class_changed(i, before & (1u << i) ? 0 : 1);
}
#endif

long cmd_set(unsigned long arg, struct cmd_fields *seen)
{
	struct led_set_req r;

	if (!read_record(&r, arg, sizeof(r)))
		return -err_fault;
	seen->index = r.index;
	seen->color = r.color;
	release_class(r.index);
	return hal_set_led(r.index, r.color);
}

long cmd_blink(unsigned long arg, struct cmd_fields *seen)
{
	struct led_blink_req r;

	if (!read_record(&r, arg, sizeof(r)))
		return -err_fault;
	seen->index = r.index;
	release_class(r.index);
	return hal_set_led_blink(r.index, r.color_low, r.color_high, r.speed,
				 r.count, r.seconds, r.end_color);
}

long cmd_blink_adv(unsigned long arg, struct cmd_fields *seen)
{
	struct led_blink_adv_req r;

	if (!read_record(&r, arg, sizeof(r)))
		return -err_fault;
	seen->index = r.index;
	release_class(r.index);
	return hal_set_led_blink_adv(r.index, r.speed, r.pattern, r.pattern_len,
				     r.color_low, r.color_high, r.times,
				     r.end_color);
}

// A status record that cannot be read whole is neither looked up nor
// written back: the caller's memory keeps what it held.
long cmd_get_status(unsigned long arg, struct cmd_fields *seen)
{
	struct led_status_req r = {};

	if (!read_record(&r, arg, sizeof(r)))
		return LED_ERR_COPY_OUT;
	seen->index = r.index;
	long ret = hal_get_led_status(r.index, &r.status, &r.color);

	if (host_copy_to_user(arg, &r, sizeof(r)))
		return LED_ERR_COPY_OUT;
	return ret;
}

long cmd_force_all(unsigned long arg)
{
	uint8_t mode;

	if (!read_record(&mode, arg, sizeof(mode)))
		return -err_fault;
	return hal_led_force_set_all(mode);
}

} // namespace

extern "C" long led_ioctl_unlocked(struct file *file, unsigned int cmd,
				   unsigned long arg)
{
	long ret;
	struct cmd_fields seen = {};

	(void)file;
	host_mutex_lock();
	// The tick the command starts at: its effect comes at or after it.
	const bool traced = host_trace_enabled() & HOST_TRACE_CMD;
	const uint32_t start = traced ? host_jiffies() : 0;
#ifdef LED_DRV_CLASS
	// SET and force drive lamps at once (a blink command ends the
	// LED's trigger, whose removal may drive it too).
	const bool drives = cmd == LED_IOC_SET || cmd == LED_IOC_BLINK ||
			    cmd == LED_IOC_BLINK_ADV || cmd == LED_IOC_FORCE_ALL;
	const uint32_t before = drives ? lit_slots() : 0;
#endif

	switch (cmd) {
	case LED_IOC_SET:
		ret = cmd_set(arg, &seen);
		break;
	case LED_IOC_BLINK:
		ret = cmd_blink(arg, &seen);
		break;
	case LED_IOC_BLINK_ADV:
		ret = cmd_blink_adv(arg, &seen);
		break;
	case LED_IOC_GET_STATUS:
		ret = cmd_get_status(arg, &seen);
		break;
	case LED_IOC_FORCE_ALL:
		ret = cmd_force_all(arg);
		break;
	default:
		host_log_ratelimited(HOST_LOG_SITE_IOCTL,
				     "Qv_gpio_ioctl, Unknown cmd:%d\n",
				     static_cast<int>(cmd));
		ret = -1;
		break;
	}
#ifdef LED_DRV_CLASS
	if (drives)
		tell_class(before);
#endif
	if (traced)
		host_trace_cmd(cmd, seen.index, seen.color,
			       static_cast<int32_t>(ret), start);
	host_mutex_unlock();
	return ret;
}
