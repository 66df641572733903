// SPDX-License-Identifier: GPL-2.0-only
// The status report: one tab-separated row per LED slot, with blink
// columns on blinking rows, written straight into the control file's
// seq_file buffer.

#include "kernel/led_core.h"
#include "kernel/led_report.h"
#include "led/led_table.h"
#include "led/gpio_drv.h"

namespace {

struct color_name {
	uint32_t bit;
	const char *text;
};

constexpr color_name color_names[] = {
	{ LED_COLOR_DOWN, "down " },	{ LED_COLOR_GREEN, "green " },
	{ LED_COLOR_RED, "red " },	{ LED_COLOR_ORANGE, "orange " },
	{ LED_COLOR_YELLOW, "yellow " }, { LED_COLOR_BLUE, "blue " },
};

static_assert(LED_REPORT_MAX_LEN < LED_REPORT_BUF_SIZE,
	      "the widest report fits seq_file's first buffer");

// Copies src to p, stopping at end (which stays free for the NUL), and
// returns the new end of the text.
char *put(char *p, char *end, const char *src)
{
	while (p < end && *src)
		*p++ = *src++;
	return p;
}

// Writes one slot's row; e is a snapshot taken under spin_led_lock.
void compose_row(struct seq_file *m, uint32_t index, const struct led_entry *e)
{
	const int pin = get_pin_from_gpio(e->gpio_index);
	char low[LED_COLOR_NAMES_SIZE];
	char high[LED_COLOR_NAMES_SIZE];

	if (!e->blinking) {
		host_seq_printf(m, "%-9d\t%-10d\t%-4d\t%-6d\n",
				static_cast<int>(index),
				static_cast<int>(e->gpio_index), pin, 0);
		return;
	}
	low[0] = '\0';
	high[0] = '\0';
	color_led(e->color_low, low);
	color_led(e->color_high, high);
	host_seq_printf(m, "%-9d\t%-10d\t%-4d\t%-6d"
			"\t0x%-5llu\t%-11x\t%-9s\t%-10s\t\t%-2d HZ\t0x%-x\n",
			static_cast<int>(index),
			static_cast<int>(e->gpio_index), pin,
			static_cast<int>(e->blinking),
			static_cast<unsigned long long>(e->pattern),
			static_cast<unsigned int>(e->pattern_len), low, high,
			static_cast<int>(e->speed),
			static_cast<unsigned int>(e->times));
}

} // namespace

extern "C" {

int color_led(uint32_t color, char *dest)
{
	char *const end = dest + LED_COLOR_NAMES_SIZE - 1;
	char *p = dest;

	// Appends: find the end of what dest holds, once.
	while (p < end && *p)
		p++;
	if (*p)
		return 0;
	p = put(p, end, "[ ");
	for (const color_name &c : color_names)
		if (color & c.bit)
			p = put(p, end, c.text);
	if (color == LED_COLOR_ALL)
		p = put(p, end, "all ");
	p = put(p, end, "]");
	*p = '\0';
	return 0;
}

void led_report_compose(struct seq_file *m)
{
	// The mutex keeps every row whole with respect to commands; each
	// record is copied under the spin lock so that a timer step cannot
	// tear it either.
	host_mutex_lock();
	host_seq_puts(m, "Output: \n"
		      "LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\t"
		      "pattern_len\tcolor_low\tcolor_high\t\tspeed\t"
		      "times\n");
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++) {
		struct led_entry snap;

		host_spin_lock_bh();
		snap = led_data[i];
		host_spin_unlock_bh();
		compose_row(m, i, &snap);
	}
	host_mutex_unlock();
}

} // extern "C"
