// SPDX-License-Identifier: GPL-2.0-only
// The status report: one tab-separated row per LED slot, with blink
// columns on blinking rows, composed with bounded formatting.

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

// Appends src to the NUL-terminated dst of size bytes, truncating.
void append(char *dst, uint32_t size, const char *src)
{
	uint32_t n = 0;

	while (n < size && dst[n])
		n++;
	while (n + 1 < size && *src)
		dst[n++] = *src++;
	if (n < size)
		dst[n] = '\0';
}

void clear(char *s, uint32_t size)
{
	for (uint32_t i = 0; i < size; i++)
		s[i] = '\0';
}

// Appends one slot's row; e is a snapshot taken under spin_led_lock.
uint32_t compose_row(char *buf, uint32_t size, uint32_t index,
		     const struct led_entry *e, char *low, char *high)
{
	const int pin = get_pin_from_gpio(e->gpio_index);
	uint32_t len = host_scnprintf(buf, size, "%-9d\t%-10d\t%-4d\t%-6d",
				      static_cast<int>(index),
				      static_cast<int>(e->gpio_index), pin,
				      static_cast<int>(e->blinking));

	if (!e->blinking)
		return len + host_scnprintf(buf + len, size - len, "\n");

	color_led(e->color_low, low);
	color_led(e->color_high, high);
	len += host_scnprintf(buf + len, size - len,
			      "\t0x%-5llu\t%-11x\t%-9s\t%-10s\t\t%-2d HZ\t0x%-x\n",
			      static_cast<unsigned long long>(e->pattern),
			      static_cast<unsigned int>(e->pattern_len), low, high,
			      static_cast<int>(e->speed),
			      static_cast<unsigned int>(e->times));
	clear(low, LED_COLOR_NAMES_SIZE);
	clear(high, LED_COLOR_NAMES_SIZE);
	return len;
}

} // namespace

extern "C" {

int color_led(uint32_t color, char *dest)
{
	append(dest, LED_COLOR_NAMES_SIZE, "[ ");
	for (const color_name &c : color_names)
		if (color & c.bit)
			append(dest, LED_COLOR_NAMES_SIZE, c.text);
	if (color == LED_COLOR_ALL)
		append(dest, LED_COLOR_NAMES_SIZE, "all ");
	append(dest, LED_COLOR_NAMES_SIZE, "]");
	return 0;
}

uint32_t led_report_compose(char *buf, uint32_t size)
{
	char low[LED_COLOR_NAMES_SIZE];
	char high[LED_COLOR_NAMES_SIZE];
	uint32_t len;

	if (size == 0)
		return 0;
	clear(low, sizeof(low));
	clear(high, sizeof(high));

	// The mutex keeps every row whole with respect to commands; each
	// record is copied under the spin lock so that a timer step cannot
	// tear it either.  Nothing is held across the copy to the reader.
	host_mutex_lock();
	len = host_scnprintf(buf, size, "Output: \n");
	len += host_scnprintf(buf + len, size - len,
			      "LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\t"
			      "pattern_len\tcolor_low\tcolor_high\t\tspeed\t"
			      "times\n");
	for (uint32_t i = LED_FIRST; i <= LED_LAST; i++) {
		struct led_entry snap;

		host_spin_lock_bh();
		snap = led_data[i];
		host_spin_unlock_bh();
		len += compose_row(buf + len, size - len, i, &snap, low, high);
	}
	host_mutex_unlock();
	return len;
}

} // extern "C"
