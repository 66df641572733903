// SPDX-License-Identifier: GPL-2.0-only
/*
 * led_bench - reference points for led_drv's benchmarks.
 *
 * /proc/led_bench (0666), ioctl:
 *   LED_BENCH_NULL          returns 0 and does nothing else
 *   LED_IOC_SET             copies the 8-byte record in, one GPIO call
 *   LED_IOC_BLINK_ADV       copies the 40-byte record in
 *   LED_IOC_GET_STATUS      copies the 12-byte record in and back out
 *   (led_drv's command numbers: the same copies and GPIO call as led_drv
 *   makes for them, without its locks and table)
 * /proc/led_bench_static   a read gives the stored text through seq_write
 * /proc/led_bench_printf   the same text, each tab- or newline-ended field
 *                          through its own seq_printf("%s%c")
 *   A write to either stores the text (up to one page) for both.
 * With the LED class: bench:1 .. bench:12, whose brightness_set drives
 * GPIO lines 40 .. 51 through the same GPIO call.
 */
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/leds.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "gpio_drv.h"
#include "linux/led_drv.h"

#define LED_BENCH_NULL		0x00004C00u
#define LED_BENCH_CLASS_LEDS	12
#define LED_BENCH_CLASS_LINE	40u
#define LED_BENCH_TEXT		4096
#define LED_BENCH_FIELDS	512

static const u32 bench_line = 8;

static long bench_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	void __user *up = (void __user *)arg;
	union {
		struct led_set_req set;
		struct led_blink_adv_req adv;
		struct led_status_req status;
	} r;

	switch (cmd) {
	case LED_BENCH_NULL:
		return 0;
	case LED_IOC_SET:
		if (copy_from_user(&r.set, up, sizeof(r.set)))
			return -EFAULT;
		return hal_gpio_set_output(bench_line, r.set.color != LED_COLOR_DOWN);
	case LED_IOC_BLINK_ADV:
		if (copy_from_user(&r.adv, up, sizeof(r.adv)))
			return -EFAULT;
		return 0;
	case LED_IOC_GET_STATUS:
		if (copy_from_user(&r.status, up, sizeof(r.status)))
			return -EFAULT;
		r.status.status = LED_STATUS_LIT;
		if (copy_to_user(up, &r.status, sizeof(r.status)))
			return -EFAULT;
		return 0;
	}
	return -ENOTTY;
}

/* The stored text and its fields, guarded by text_lock. */
static DEFINE_MUTEX(text_lock);
static char text[LED_BENCH_TEXT];
static size_t text_len;
static char fields[LED_BENCH_TEXT];
static u16 field_start[LED_BENCH_FIELDS];
static char field_sep[LED_BENCH_FIELDS];
static unsigned int nfields;

static ssize_t text_write(struct file *file, const char __user *buf,
			  size_t count, loff_t *ppos)
{
	size_t i, start = 0;

	if (count > LED_BENCH_TEXT - 1)
		return -EINVAL;
	mutex_lock(&text_lock);
	if (copy_from_user(text, buf, count)) {
		text_len = 0;
		nfields = 0;
		mutex_unlock(&text_lock);
		return -EFAULT;
	}
	text_len = count;
	nfields = 0;
	/* fields[] holds each field NUL-terminated in place of its end. */
	for (i = 0; i < count && nfields < LED_BENCH_FIELDS; i++) {
		fields[i] = text[i];
		if (text[i] == '\t' || text[i] == '\n') {
			fields[i] = 0;
			field_start[nfields] = start;
			field_sep[nfields++] = text[i];
			start = i + 1;
		}
	}
	mutex_unlock(&text_lock);
	return count;
}

static int static_show(struct seq_file *m, void *v)
{
	mutex_lock(&text_lock);
	seq_write(m, text, text_len);
	mutex_unlock(&text_lock);
	return 0;
}

static int printf_show(struct seq_file *m, void *v)
{
	unsigned int i;

	mutex_lock(&text_lock);
	for (i = 0; i < nfields; i++)
		seq_printf(m, "%s%c", fields + field_start[i], field_sep[i]);
	mutex_unlock(&text_lock);
	return 0;
}

static int static_open(struct inode *inode, struct file *file)
{
	return single_open(file, static_show, NULL);
}

static int printf_open(struct inode *inode, struct file *file)
{
	return single_open(file, printf_show, NULL);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
static const struct proc_ops bench_fops = {
	.proc_ioctl = bench_ioctl,
};

static const struct proc_ops static_fops = {
	.proc_open = static_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = text_write,
};

static const struct proc_ops printf_fops = {
	.proc_open = printf_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = text_write,
};
#else
static const struct file_operations bench_fops = {
	.unlocked_ioctl = bench_ioctl,
};

static const struct file_operations static_fops = {
	.open = static_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = text_write,
};

static const struct file_operations printf_fops = {
	.open = printf_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = text_write,
};
#endif

#if IS_ENABLED(CONFIG_LEDS_CLASS)
struct bench_led {
	struct led_classdev cdev;
	u32 line;
	char name[16];
};

static struct bench_led bench_leds[LED_BENCH_CLASS_LEDS];
static int bench_nleds;

static void bench_brightness_set(struct led_classdev *cdev,
				 enum led_brightness b)
{
	struct bench_led *led = container_of(cdev, struct bench_led, cdev);

	hal_gpio_set_output(led->line, b != LED_OFF);
}

static int bench_leds_add(void)
{
	int i, ret;

	for (i = 0; i < LED_BENCH_CLASS_LEDS; i++) {
		struct bench_led *led = &bench_leds[i];

		snprintf(led->name, sizeof(led->name), "bench:%d", i + 1);
		led->line = LED_BENCH_CLASS_LINE + i;
		led->cdev.name = led->name;
		led->cdev.max_brightness = 1;
		led->cdev.brightness_set = bench_brightness_set;
		ret = led_classdev_register(NULL, &led->cdev);
		if (ret)
			return ret;
		bench_nleds++;
	}
	return 0;
}

static void bench_leds_remove(void)
{
	while (bench_nleds > 0)
		led_classdev_unregister(&bench_leds[--bench_nleds].cdev);
}
#else
static int bench_leds_add(void)
{
	return 0;
}

static void bench_leds_remove(void)
{
}
#endif

static struct proc_dir_entry *bench_files[3];

static void bench_remove_files(void)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(bench_files); i++)
		proc_remove(bench_files[i]);
}

static int __init led_bench_init(void)
{
	int ret;

	bench_files[0] = proc_create("led_bench", 0666, NULL, &bench_fops);
	bench_files[1] = proc_create("led_bench_static", 0666, NULL, &static_fops);
	bench_files[2] = proc_create("led_bench_printf", 0666, NULL, &printf_fops);
	if (!bench_files[0] || !bench_files[1] || !bench_files[2]) {
		bench_remove_files();
		return -ENOMEM;
	}
	ret = bench_leds_add();
	if (ret) {
		bench_leds_remove();
		bench_remove_files();
	}
	return ret;
}

static void __exit led_bench_exit(void)
{
	bench_leds_remove();
	bench_remove_files();
}

module_init(led_bench_init);
module_exit(led_bench_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("led_drv benchmark reference points");
