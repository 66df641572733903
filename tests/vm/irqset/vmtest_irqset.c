// SPDX-License-Identifier: GPL-2.0-only
/*
 * A test helper for the VM suite, never for a board: an LED trigger
 * "vmtest-irq" that sets the brightness of its LEDs the way an event
 * trigger does from an interrupt, and a way to keep the system work queue
 * of one CPU busy while that set waits there.  Commands, one a write to
 * /proc/vmtest_irqset:
 *
 *   hold N [LED]  queue a work item on this CPU that spins until
 *             "release" (at most 5 s), then a set of brightness N with
 *             interrupts off, then a marker work item behind it; the set
 *             is the trigger's, or with LED the class device of that
 *             name's own (as a driver holding the device makes it, with
 *             no trigger on the LED)
 *   release   end the spinning work item
 *   storm N [U [C]]  a timer in hard IRQ context makes N sets of the
 *             brightness, alternating, one every U microseconds (default
 *             1000), on CPU C (default this one); 0 stops it.  The set
 *             numbered S (from 1, over all storms) is lit when S is odd.
 *
 * Reading the file gives "held H done D storms S": whether the spinning
 * item runs, whether the marker has run, and the storm's sets so far.
 */
#include <linux/atomic.h>
#include <linux/device.h>
#include <linux/hrtimer.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/leds.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/rwsem.h>
#include <linux/sched.h>
#include <linux/seq_file.h>
#include <linux/smp.h>
#include <linux/uaccess.h>
#include <linux/version.h>
#include <linux/workqueue.h>

/* The LED core exports these; only drivers/leds/leds.h declares them. */
extern struct rw_semaphore leds_list_lock;
extern struct list_head leds_list;

static struct led_trigger *irq_trig;
static atomic_t held, released, done, storms, storm_left;
static struct hrtimer storm_timer;
static ktime_t storm_period;

static void hold_fn(struct work_struct *w)
{
	unsigned long end = jiffies + 5 * HZ;

	atomic_set(&held, 1);
	/*
	 * Spinning, not sleeping, keeps the pool from starting another
	 * worker for the items queued behind; cond_resched() lets the CPU
	 * run other tasks and pass RCU's grace periods meanwhile.
	 */
	while (!atomic_read(&released) && time_before(jiffies, end))
		cond_resched();
	atomic_set(&held, 0);
}

static void marker_fn(struct work_struct *w)
{
	atomic_set(&done, 1);
}

static DECLARE_WORK(hold_work, hold_fn);
static DECLARE_WORK(marker_work, marker_fn);

static void storm_start(void *unused)
{
	hrtimer_start(&storm_timer, storm_period, HRTIMER_MODE_REL_PINNED);
}

static enum hrtimer_restart storm_fn(struct hrtimer *t)
{
	int n = atomic_inc_return(&storms);

	led_trigger_event(irq_trig, n & 1 ? LED_FULL : LED_OFF);
	if (atomic_dec_return(&storm_left) <= 0)
		return HRTIMER_NORESTART;
	hrtimer_forward_now(t, storm_period);
	return HRTIMER_RESTART;
}

/*
 * With interrupts off: the trigger's set, or the named LED's; the caller
 * holds leds_list_lock.
 */
static int set_irqs_off(const char *name, unsigned int value)
{
	enum led_brightness b = value ? LED_FULL : LED_OFF;
	struct led_classdev *cdev;
	unsigned long flags;
	int ret = -ENODEV;

	if (!*name) {
		local_irq_save(flags);
		led_trigger_event(irq_trig, b);
		local_irq_restore(flags);
		return 0;
	}
	list_for_each_entry(cdev, &leds_list, node) {
		if (!cdev->dev || strcmp(dev_name(cdev->dev), name))
			continue;
		local_irq_save(flags);
		led_set_brightness(cdev, b);
		local_irq_restore(flags);
		ret = 0;
		break;
	}
	return ret;
}

static int hold_and_set(unsigned int value, const char *name)
{
	int cpu, ret;

	/* The LED list's lock sleeps: take it before the CPU is fixed. */
	down_read(&leds_list_lock);
	cpu = get_cpu();
	atomic_set(&released, 0);
	atomic_set(&done, 0);
	queue_work_on(cpu, system_wq, &hold_work);
	ret = set_irqs_off(name, value);
	queue_work_on(cpu, system_wq, &marker_work);
	put_cpu();
	up_read(&leds_list_lock);
	return ret;
}

static ssize_t irqset_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char buf[96], name[64] = "";
	unsigned int n = 0, us = 1000, cpu = UINT_MAX;
	size_t len = min(count, sizeof(buf) - 1);

	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = 0;
	if (sscanf(buf, "hold %u %63s", &n, name) >= 1) {
		if (hold_and_set(n, name))
			return -ENODEV;
	} else if (!strncmp(buf, "release", 7)) {
		atomic_set(&released, 1);
	} else if (sscanf(buf, "storm %u %u %u", &n, &us, &cpu) >= 1) {
		hrtimer_cancel(&storm_timer);
		atomic_set(&storm_left, n);
		storm_period = ns_to_ktime((u64)clamp(us, 1u, 1000000u) * 1000);
		if (!n)
			return count;
		if (cpu == UINT_MAX)
			storm_start(NULL);
		else if (cpu >= nr_cpu_ids || !cpu_online(cpu) ||
			 smp_call_function_single(cpu, storm_start, NULL, 1))
			return -EINVAL;
	} else {
		return -EINVAL;
	}
	return count;
}

static int irqset_show(struct seq_file *m, void *v)
{
	seq_printf(m, "held %d done %d storms %d\n", atomic_read(&held),
		   atomic_read(&done), atomic_read(&storms));
	return 0;
}

static int irqset_open(struct inode *inode, struct file *file)
{
	return single_open(file, irqset_show, NULL);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
static const struct proc_ops irqset_fops = {
	.proc_open = irqset_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = irqset_write,
};
#else
static const struct file_operations irqset_fops = {
	.owner = THIS_MODULE,
	.open = irqset_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = irqset_write,
};
#endif

static int __init irqset_init(void)
{
	hrtimer_init(&storm_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	storm_timer.function = storm_fn;
	led_trigger_register_simple("vmtest-irq", &irq_trig);
	if (!proc_create("vmtest_irqset", 0600, NULL, &irqset_fops)) {
		led_trigger_unregister_simple(irq_trig);
		return -ENOMEM;
	}
	return 0;
}

static void __exit irqset_exit(void)
{
	remove_proc_entry("vmtest_irqset", NULL);
	hrtimer_cancel(&storm_timer);
	atomic_set(&released, 1);
	flush_work(&hold_work);
	flush_work(&marker_work);
	led_trigger_unregister_simple(irq_trig);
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
module_init(irqset_init);
module_exit(irqset_exit);
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0) && !defined(__clang__) && \
	__GNUC__ >= 9
#pragma GCC diagnostic pop
#endif
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("led_drv VM suite: LED sets from interrupt context");
