// SPDX-License-Identifier: GPL-2.0-only
/*
 * The LED core's host services (host/host.h) on the Linux kernel, the
 * control file /proc/qv_led and the module's entry points.
 *
 * The board runs 3.18; test machines run current kernels.  Each kernel
 * interface that changed in between has one shim here, keyed on
 * LINUX_VERSION_CODE.
 */
#include <linux/compat.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/proc_fs.h>
#include <linux/ratelimit.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "kernel/led_core.h"
#include "kernel/linux/led_classdev.h"
#include "kernel/linux/led_trace.h"

/* Ticks */

uint32_t host_jiffies(void)
{
	return (u32)jiffies;
}

uint32_t host_hz(void)
{
	return HZ;
}

uint32_t host_msecs_to_jiffies(uint32_t msecs)
{
	return (u32)msecs_to_jiffies(msecs);
}

#ifdef LED_DRV_CLASS
uint32_t host_jiffies_to_msecs(uint32_t ticks)
{
	return jiffies_to_msecs(ticks);
}
#endif

/* The blink timer */

static struct timer_list led_timer;

/*
 * The HOST_TRACE_* bits of the events that are on (the pass's own, and
 * all): each a static key, a patched jump where the kernel has jump
 * labels, and 0 without tracepoints.
 */
static __always_inline u32 led_trace_pass_on(void)
{
	return (trace_led_pass_enabled() ? HOST_TRACE_PASS : 0) |
	       (trace_led_step_enabled() ? HOST_TRACE_STEP : 0);
}

static __always_inline u32 led_trace_on(void)
{
	return led_trace_pass_on() |
	       (trace_led_cmd_enabled() ? HOST_TRACE_CMD : 0) |
	       (trace_led_force_enabled() ? HOST_TRACE_FORCE : 0);
}

/* The pass, with its events while any of them is on (blink/blink.h). */
static __always_inline void led_timer_pass(void)
{
#ifndef LED_DRV_NO_TRACE
	u32 tracing = led_trace_pass_on();

	if (tracing) {
		timer_thread_traced(tracing);
		return;
	}
#endif
	timer_thread(0);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
/* 4.15 dropped the timer's data word: callbacks get the timer instead. */
static void led_timer_fn(struct timer_list *t)
{
	led_timer_pass();
}

void host_timer_setup(void)
{
	timer_setup(&led_timer, led_timer_fn, 0);
}
#else
/*
 * Up to 4.14 the callback takes the data word, which the pass ignores.
 * setup_timer() gives the timer's lockdep map a static key and a name;
 * with a NULL name a lock-debugging kernel warns at init_timer_key() and
 * turns lock checking off for the whole kernel.
 */
static void led_timer_fn(unsigned long data)
{
	led_timer_pass();
}

void host_timer_setup(void)
{
	setup_timer(&led_timer, led_timer_fn, 0);
}
#endif

void host_timer_add(uint32_t expires)
{
	unsigned long now = jiffies;

	/*
	 * The core counts ticks in 32 bits.  Where jiffies is wider, place
	 * the expiry relative to now so it does not land 2^32 ticks early.
	 */
	led_timer.expires = now + (long)(s32)(expires - (u32)now);
	add_timer(&led_timer);
}

void host_timer_del_sync(void)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0)
	/* 6.2 renamed del_timer_sync(); the old name was removed later. */
	timer_delete_sync(&led_timer);
#else
	del_timer_sync(&led_timer);
#endif
}

/* spin_led_lock */

static spinlock_t spin_led_lock;

void host_spin_init(void)
{
	spin_lock_init(&spin_led_lock);
}

void host_spin_lock(void)
	__acquires(&spin_led_lock)
{
	spin_lock(&spin_led_lock);
}

void host_spin_unlock(void)
	__releases(&spin_led_lock)
{
	spin_unlock(&spin_led_lock);
}

void host_spin_lock_bh(void)
	__acquires(&spin_led_lock)
{
	spin_lock_bh(&spin_led_lock);
}

void host_spin_unlock_bh(void)
	__releases(&spin_led_lock)
{
	spin_unlock_bh(&spin_led_lock);
}

int host_spin_trylock(void)
{
	return spin_trylock(&spin_led_lock);
}

void host_spin_assert_held(void)
{
	lockdep_assert_held(&spin_led_lock);
}

/* IoctlSetLedMutex */

static DEFINE_MUTEX(IoctlSetLedMutex);

void host_mutex_lock(void)
{
	mutex_lock(&IoctlSetLedMutex);
}

void host_mutex_unlock(void)
{
	mutex_unlock(&IoctlSetLedMutex);
}

/* User copies */

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 0, 0)
/* 5.0 dropped access_ok()'s VERIFY_READ/VERIFY_WRITE argument. */
#define host_access_ok(type, addr, size) access_ok(addr, size)
#else
#define host_access_ok(type, addr, size) access_ok(type, addr, size)
#endif

uint32_t host_copy_from_user(void *dst, unsigned long usrc, uint32_t n)
{
	const void __user *src = (const void __user *)usrc;

	/* Like copy_from_user() itself, leave no stale bytes in dst. */
	if (!host_access_ok(VERIFY_READ, src, n)) {
		memset(dst, 0, n);
		return n;
	}
	return copy_from_user(dst, src, n);
}

uint32_t host_copy_to_user(unsigned long udst, const void *src, uint32_t n)
{
	void __user *dst = (void __user *)udst;

	if (!host_access_ok(VERIFY_WRITE, dst, n))
		return n;
	return copy_to_user(dst, src, n);
}

/* Log and the report's formatting */

void host_log(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

static DEFINE_RATELIMIT_STATE(host_log_rs_write, DEFAULT_RATELIMIT_INTERVAL,
			      DEFAULT_RATELIMIT_BURST);
static DEFINE_RATELIMIT_STATE(host_log_rs_ioctl, DEFAULT_RATELIMIT_INTERVAL,
			      DEFAULT_RATELIMIT_BURST);

static struct ratelimit_state *const host_log_rs[HOST_LOG_SITES] = {
	[HOST_LOG_SITE_WRITE] = &host_log_rs_write,
	[HOST_LOG_SITE_IOCTL] = &host_log_rs_ioctl,
};

void host_log_ratelimited(enum host_log_site site, const char *fmt, ...)
{
	va_list args;

	if ((unsigned int)site >= HOST_LOG_SITES ||
	    !__ratelimit(host_log_rs[site]))
		return;
	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

void host_seq_puts(struct seq_file *m, const char *s)
{
	seq_puts(m, s);
}

void host_seq_printf(struct seq_file *m, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	seq_vprintf(m, fmt, args);
	va_end(args);
}

/* The control file /proc/qv_led */

static struct proc_dir_entry *led_file;

/*
 * single_open() runs this once per open or seek to 0, into seq_file's own
 * buffer; later reads are served from that text.
 */
static int led_proc_show(struct seq_file *m, void *v)
{
	led_report_compose(m);
	return 0;
}

static int led_proc_open(struct inode *inode, struct file *file)
{
	return single_open(file, led_proc_show, NULL);
}

/* The read entry: seq_file delivers the report composed by led_proc_show(). */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 10, 0)
/* Since 5.10 the iterator form; with it splice and sendfile work too. */
static ssize_t proc_read_led_fops(struct kiocb *iocb, struct iov_iter *to)
{
	return seq_read_iter(iocb, to);
}
#else
static ssize_t proc_read_led_fops(struct file *file, char __user *buf,
				  size_t count, loff_t *ppos)
{
	return seq_read(file, buf, count, ppos);
}
#endif

static ssize_t led_proc_write(struct file *file, const char __user *buf,
			      size_t count, loff_t *ppos)
{
	return proc_write_led_fops(file, buf, count, ppos);
}

#ifdef CONFIG_COMPAT
/*
 * 32-bit programs on a 64-bit kernel.  Every record has one layout on
 * every ABI (fixed-width fields, explicit padding, an 8-byte aligned
 * pattern), so the command numbers are the same and one handler serves
 * both once the pointer is widened.
 */
static long led_ioctl_compat(struct file *file, unsigned int cmd,
			     unsigned long arg)
{
	return led_ioctl_unlocked(file, cmd, (unsigned long)compat_ptr(arg));
}
#endif

/*
 * No owning module: remove_proc_entry() waits for the calls in progress and
 * lets no new one start, which is what unload relies on.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
/* Since 5.6 proc files take a struct proc_ops. */
static const struct proc_ops led_fops = {
	.proc_open = led_proc_open,
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 10, 0)
	.proc_read_iter = proc_read_led_fops,
#else
	.proc_read = proc_read_led_fops,
#endif
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
	.proc_write = led_proc_write,
	.proc_ioctl = led_ioctl_unlocked,
#ifdef CONFIG_COMPAT
	.proc_compat_ioctl = led_ioctl_compat,
#endif
};
#else
static const struct file_operations led_fops = {
	.open = led_proc_open,
	.read = proc_read_led_fops,
	.llseek = seq_lseek,
	.release = single_release,
	.write = led_proc_write,
	.unlocked_ioctl = led_ioctl_unlocked,
#ifdef CONFIG_COMPAT
	.compat_ioctl = led_ioctl_compat,
#endif
};
#endif

/*
 * The control file's mode, a build setting (LED_DRV_PROC_MODE in Kbuild):
 * by default every user may read the report and send commands.
 */
#ifndef LED_DRV_PROC_MODE
#define LED_DRV_PROC_MODE 0666
#endif

int host_proc_create(void)
{
	led_file = proc_create_data("qv_led", LED_DRV_PROC_MODE, NULL, &led_fops,
				    NULL);
	return led_file ? 0 : -ENOMEM;
}

void host_proc_remove(void)
{
	remove_proc_entry("qv_led", NULL);
}

#ifdef LED_DRV_CLASS
/* The kernel's LED class (led_class.c) */

void host_led_class_release(uint32_t index)
{
	led_classdev_release(index);
}

void host_led_class_changed(uint32_t index, uint32_t level)
{
	led_classdev_changed(index, level);
}
#endif

/* Trace events (led_trace.h); without tracepoints host.h has them inline */

#ifndef LED_DRV_NO_TRACE
uint32_t host_trace_enabled(void)
{
	return led_trace_on();
}

void host_trace_pass(uint32_t tick, uint32_t stepped, uint32_t wake)
{
	trace_led_pass(tick, stepped, wake, 0, 0);
}

void host_trace_step(const struct host_step_event *t)
{
	trace_led_step(t->tick, t->index, t->color, t->end_color,
		       t->left | (u32)t->pos << LED_TRACE_POS_SHIFT |
		       (t->driven ? LED_TRACE_DRIVEN : 0) |
		       (u32)!!t->ended << LED_TRACE_ENDED_SHIFT);
}

void host_trace_cmd(uint32_t cmd, uint32_t index, uint32_t color,
		    int32_t result, uint32_t tick)
{
	trace_led_cmd(tick, cmd, index, color, (u32)result);
}

void host_trace_force(uint32_t mode, uint32_t was, uint32_t now, uint32_t tick)
{
	trace_led_force(tick, mode, was, now, 0);
}
#endif

/* Module entry points */

static int __init led_drv_init(void)
{
	int ret = led_init_module();

	if (!ret)
		led_classdev_add_all();
	return ret;
}

/*
 * First the class stops driving the lamps, which keep what they show, and
 * its sysfs writes end, so that no trigger can come back once unregister
 * has removed it.  The class devices go last, after the control file and
 * the timer, so that no command is still ending a class trigger.
 */
static void __exit led_drv_exit(void)
{
	led_classdev_leave();
	led_cleanup_module();
	led_classdev_remove_all();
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
module_init(led_drv_init);
module_exit(led_drv_exit);
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0) && !defined(__clang__) && \
	__GNUC__ >= 9
#pragma GCC diagnostic pop
#endif

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("led kernel module");
MODULE_VERSION(LED_DRV_VERSION);
