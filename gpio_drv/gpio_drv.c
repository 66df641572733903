// SPDX-License-Identifier: GPL-2.0-only
/*
 * gpio_drv - stand-in for the board's GPIO driver, for test machines.
 *
 * It drives no hardware.  It keeps the level of each line and a ring of the
 * last GPIO_DRV_RING calls of hal_gpio_set_output(), so that a test can see
 * what a client module drove, in which order and when.  A line can be made
 * to fail; its calls then return -EIO, leave the level alone and are still
 * recorded.
 *
 * /proc/gpio_drv (root only).  A read gives one record per text line, all
 * numbers in decimal, in this order:
 *
 *   usb_led_blink <value>
 *   level <line> <level>     each line set successfully at least once
 *   pin <line> <pin>         each line whose pin was changed with "pin"
 *   fail <line>              each line made to fail
 *   dropped <n>              calls pushed out of the full ring since "clear"
 *   call <seq> <ktime_ns> <jiffies> <line> <level> <ok|fail>
 *                            the ring, oldest first: seq numbers every call
 *                            since load, ktime_ns is ktime_get_ns(), jiffies
 *                            its low 32 bits, line and level as passed
 *
 * The read is a snapshot taken at open.  A write holds one command:
 *
 *   clear                    empty the ring (seq keeps counting)
 *   pin <line> <pin>         get_pin_from_gpio(line) returns pin from now on
 *   fail <line>              calls for line fail with -EIO
 *   fail off                 no line fails any more
 *   slow <line> <ms>         each call for line busy-waits ms (at most 1000)
 *                            before it returns, as a slow bus would, so
 *                            that a test can hold its caller's locks
 *   slow off                 no line is slow any more
 *   usb_led_blink <value>    store value into usb_led_blink
 *
 * Lines are 0 to GPIO_DRV_LINES - 1; any other line fails with -EINVAL.
 * The default pin of line n is GPIO_DRV_PIN_BASE + n.
 */
#include <linux/bitmap.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <linux/version.h>
#include <linux/vmalloc.h>

#include "gpio_drv.h"

#define GPIO_DRV_LINES		64
#define GPIO_DRV_RING		4096	/* a power of two */
#define GPIO_DRV_PIN_BASE	100
#define GPIO_DRV_CMD_MAX	64

struct gpio_call {
	u64 seq;
	u64 ktime_ns;
	u32 jiffies;
	u32 line;
	u32 level;
	bool ok;
};

/* Everything below is guarded by gpio_lock, taken with interrupts off. */
static DEFINE_SPINLOCK(gpio_lock);
static u32 line_level[GPIO_DRV_LINES];
static DECLARE_BITMAP(line_set, GPIO_DRV_LINES);
static DECLARE_BITMAP(line_fail, GPIO_DRV_LINES);
static struct gpio_call ring[GPIO_DRV_RING];
static u64 calls;	/* seq of the next call */
static u64 ring_first;	/* seq of the first call after the last "clear" */

/* Read without the lock: a single word each. */
static int line_pin[GPIO_DRV_LINES];

/*
 * Each call printed to the console at once: a test can then see drives
 * made while the kernel panics, when no reader of /proc/gpio_drv runs.
 */
static bool console_drives;
module_param(console_drives, bool, 0644);
MODULE_PARM_DESC(console_drives, "print each call to the console (default off)");
static u32 slow_line = GPIO_DRV_LINES;	/* none */
static u32 slow_ms;

u32 usb_led_blink = 1;
EXPORT_SYMBOL(usb_led_blink);

int hal_gpio_set_output(u32 gpio_index, u32 level)
{
	struct gpio_call *c;
	unsigned long flags;
	int ret = 0;

	spin_lock_irqsave(&gpio_lock, flags);
	if (gpio_index >= GPIO_DRV_LINES) {
		ret = -EINVAL;
	} else if (test_bit(gpio_index, line_fail)) {
		ret = -EIO;
	} else {
		line_level[gpio_index] = level;
		__set_bit(gpio_index, line_set);
	}
	c = &ring[calls & (GPIO_DRV_RING - 1)];
	c->seq = calls++;
	c->ktime_ns = ktime_get_ns();
	c->jiffies = (u32)jiffies;
	c->line = gpio_index;
	c->level = level;
	c->ok = !ret;
	spin_unlock_irqrestore(&gpio_lock, flags);
	if (READ_ONCE(console_drives))
		pr_emerg("gpio_drv: drive line %u level %u\n", gpio_index, level);
	if (gpio_index == READ_ONCE(slow_line)) {
		/*
		 * By the clock, not mdelay(): a second CPU of an emulated
		 * machine may have its delay loop calibrated far off.
		 */
		u64 end = ktime_get_ns() + (u64)READ_ONCE(slow_ms) * NSEC_PER_MSEC;

		while (ktime_get_ns() < end)
			cpu_relax();
	}
	return ret;
}
EXPORT_SYMBOL(hal_gpio_set_output);

int get_pin_from_gpio(u32 gpio_index)
{
	if (gpio_index >= GPIO_DRV_LINES)
		return -EINVAL;
	return READ_ONCE(line_pin[gpio_index]);
}
EXPORT_SYMBOL(get_pin_from_gpio);

/* What one read of /proc/gpio_drv shows, copied at open. */
struct gpio_snapshot {
	u32 usb_led_blink;
	u32 level[GPIO_DRV_LINES];
	int pin[GPIO_DRV_LINES];
	DECLARE_BITMAP(set, GPIO_DRV_LINES);
	DECLARE_BITMAP(fail, GPIO_DRV_LINES);
	u64 dropped;
	u32 n;			/* calls in call[], oldest first */
	struct gpio_call call[GPIO_DRV_RING];
};

static void gpio_snapshot_take(struct gpio_snapshot *s)
{
	unsigned long flags;
	u64 first, seq;
	u32 i;

	for (i = 0; i < GPIO_DRV_LINES; i++)
		s->pin[i] = READ_ONCE(line_pin[i]);
	s->usb_led_blink = READ_ONCE(usb_led_blink);

	spin_lock_irqsave(&gpio_lock, flags);
	memcpy(s->level, line_level, sizeof(s->level));
	bitmap_copy(s->set, line_set, GPIO_DRV_LINES);
	bitmap_copy(s->fail, line_fail, GPIO_DRV_LINES);
	first = ring_first;
	if (calls - first > GPIO_DRV_RING)
		first = calls - GPIO_DRV_RING;
	s->dropped = first - ring_first;
	s->n = 0;
	for (seq = first; seq != calls; seq++)
		s->call[s->n++] = ring[seq & (GPIO_DRV_RING - 1)];
	spin_unlock_irqrestore(&gpio_lock, flags);
}

/* Position 0 is the state block, position n >= 1 is the ring's call n - 1. */
static void *gpio_seq_start(struct seq_file *m, loff_t *pos)
{
	struct gpio_snapshot *s = m->private;

	if (*pos == 0)
		return SEQ_START_TOKEN;
	if (*pos > s->n)
		return NULL;
	return &s->call[*pos - 1];
}

static void *gpio_seq_next(struct seq_file *m, void *v, loff_t *pos)
{
	++*pos;
	return gpio_seq_start(m, pos);
}

static void gpio_seq_stop(struct seq_file *m, void *v)
{
}

static void gpio_show_state(struct seq_file *m, const struct gpio_snapshot *s)
{
	unsigned int i;

	seq_printf(m, "usb_led_blink %u\n", s->usb_led_blink);
	for_each_set_bit(i, s->set, GPIO_DRV_LINES)
		seq_printf(m, "level %u %u\n", i, s->level[i]);
	for (i = 0; i < GPIO_DRV_LINES; i++)
		if (s->pin[i] != GPIO_DRV_PIN_BASE + (int)i)
			seq_printf(m, "pin %u %d\n", i, s->pin[i]);
	for_each_set_bit(i, s->fail, GPIO_DRV_LINES)
		seq_printf(m, "fail %u\n", i);
	seq_printf(m, "dropped %llu\n", s->dropped);
}

static int gpio_seq_show(struct seq_file *m, void *v)
{
	const struct gpio_call *c = v;

	if (v == SEQ_START_TOKEN) {
		gpio_show_state(m, m->private);
		return 0;
	}
	seq_printf(m, "call %llu %llu %u %u %u %s\n", c->seq, c->ktime_ns,
		   c->jiffies, c->line, c->level, c->ok ? "ok" : "fail");
	return 0;
}

static const struct seq_operations gpio_seq_ops = {
	.start = gpio_seq_start,
	.next = gpio_seq_next,
	.stop = gpio_seq_stop,
	.show = gpio_seq_show,
};

static int gpio_proc_open(struct inode *inode, struct file *file)
{
	struct gpio_snapshot *s;
	int ret;

	s = vmalloc(sizeof(*s));
	if (!s)
		return -ENOMEM;
	gpio_snapshot_take(s);
	ret = seq_open(file, &gpio_seq_ops);
	if (ret) {
		vfree(s);
		return ret;
	}
	((struct seq_file *)file->private_data)->private = s;
	return 0;
}

static int gpio_proc_release(struct inode *inode, struct file *file)
{
	struct seq_file *m = file->private_data;

	vfree(m->private);
	return seq_release(inode, file);
}

static int gpio_parse_line(const char *word, u32 *line)
{
	int ret = kstrtou32(word, 10, line);

	if (ret)
		return ret;
	return *line < GPIO_DRV_LINES ? 0 : -EINVAL;
}

/* Splits s at blanks into at most max words; more words are an error. */
static int gpio_split(char *s, char **word, int max)
{
	int n = 0;
	char *w;

	while ((w = strsep(&s, " \t\n")) != NULL) {
		if (!*w)
			continue;
		if (n == max)
			return -EINVAL;
		word[n++] = w;
	}
	return n;
}

static int gpio_command(char *cmd)
{
	unsigned long flags;
	char *word[3];
	u32 line, value;
	int n, pin, ret;

	n = gpio_split(cmd, word, ARRAY_SIZE(word));
	if (n <= 0)
		return -EINVAL;

	if (n == 1 && !strcmp(word[0], "clear")) {
		spin_lock_irqsave(&gpio_lock, flags);
		ring_first = calls;
		spin_unlock_irqrestore(&gpio_lock, flags);
		return 0;
	}
	if (n == 2 && !strcmp(word[0], "fail")) {
		if (!strcmp(word[1], "off")) {
			line = GPIO_DRV_LINES;
		} else {
			ret = gpio_parse_line(word[1], &line);
			if (ret)
				return ret;
		}
		spin_lock_irqsave(&gpio_lock, flags);
		if (line == GPIO_DRV_LINES)
			bitmap_zero(line_fail, GPIO_DRV_LINES);
		else
			__set_bit(line, line_fail);
		spin_unlock_irqrestore(&gpio_lock, flags);
		return 0;
	}
	if (n == 3 && !strcmp(word[0], "pin")) {
		ret = gpio_parse_line(word[1], &line);
		if (!ret)
			ret = kstrtoint(word[2], 10, &pin);
		if (ret)
			return ret;
		WRITE_ONCE(line_pin[line], pin);
		return 0;
	}
	if (n >= 2 && !strcmp(word[0], "slow")) {
		if (n == 2 && !strcmp(word[1], "off")) {
			WRITE_ONCE(slow_line, GPIO_DRV_LINES);
			return 0;
		}
		if (n != 3)
			return -EINVAL;
		ret = gpio_parse_line(word[1], &line);
		if (!ret)
			ret = kstrtou32(word[2], 10, &value);
		if (ret)
			return ret;
		if (value > 1000)
			return -EINVAL;
		WRITE_ONCE(slow_ms, value);
		WRITE_ONCE(slow_line, line);
		return 0;
	}
	if (n == 2 && !strcmp(word[0], "usb_led_blink")) {
		ret = kstrtou32(word[1], 10, &value);
		if (ret)
			return ret;
		WRITE_ONCE(usb_led_blink, value);
		return 0;
	}
	return -EINVAL;
}

static ssize_t gpio_proc_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	char cmd[GPIO_DRV_CMD_MAX];
	int ret;

	if (count >= sizeof(cmd))
		return -EINVAL;
	if (copy_from_user(cmd, ubuf, count))
		return -EFAULT;
	cmd[count] = '\0';
	ret = gpio_command(cmd);
	return ret ? ret : count;
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
/* Since 5.6 proc files take a struct proc_ops. */
static const struct proc_ops gpio_proc_ops = {
	.proc_open = gpio_proc_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = gpio_proc_release,
	.proc_write = gpio_proc_write,
};
#else
static const struct file_operations gpio_proc_ops = {
	.owner = THIS_MODULE,
	.open = gpio_proc_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = gpio_proc_release,
	.write = gpio_proc_write,
};
#endif

static int __init gpio_drv_init(void)
{
	unsigned int i;

	for (i = 0; i < GPIO_DRV_LINES; i++)
		line_pin[i] = GPIO_DRV_PIN_BASE + i;
	if (!proc_create("gpio_drv", 0600, NULL, &gpio_proc_ops))
		return -ENOMEM;
	return 0;
}

static void __exit gpio_drv_exit(void)
{
	remove_proc_entry("gpio_drv", NULL);
}

/*
 * Before 5.0, module_init() and module_exit() alias init_module and
 * cleanup_module to the functions without copying their attributes, which
 * gcc 9 and later point out for these two lines only.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0) && !defined(__clang__) && \
	__GNUC__ >= 9
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-attributes"
#endif
module_init(gpio_drv_init);
module_exit(gpio_drv_exit);
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0) && !defined(__clang__) && \
	__GNUC__ >= 9
#pragma GCC diagnostic pop
#endif

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in GPIO driver that records what its clients drive");
