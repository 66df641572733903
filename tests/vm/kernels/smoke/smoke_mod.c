// SPDX-License-Identifier: GPL-2.0-only
/*
 * Module for the kernel smoke boot. Loading it proves the KDIR matches the
 * running kernel; its init also runs a timer round trip so the tick and
 * timer softirq are seen working. fault= provokes one report from a
 * checker so a boot can prove the checker is live:
 *   kasan    - slab out-of-bounds read
 *   lockdep  - AB-BA lock order
 *   kcsan    - plain writes racing from two threads
 * passes=N re-arms a timer N times from its own callback, 50 ticks after
 * the tick it ran at (as a blink timer does), and logs how many ticks
 * after its expiry each run came.
 */
#include <linux/completion.h>
#include <linux/cpumask.h>
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timer.h>

static char *fault = "";
module_param(fault, charp, 0444);
static unsigned int passes;
module_param(passes, uint, 0444);

static struct timer_list tick_timer;
static DECLARE_COMPLETION(tick_done);
static unsigned long tick_armed;

static void tick_fn(struct timer_list *t)
{
	complete(&tick_done);
}

#define PASS_TICKS 50

static struct timer_list pass_timer;
static DECLARE_COMPLETION(passes_done);
static unsigned int pass_count, pass_late[4];

static void pass_fn(struct timer_list *t)
{
	unsigned long late = jiffies - t->expires;

	pass_late[min(late, 3UL)]++;
	if (++pass_count < passes)
		mod_timer(t, jiffies + PASS_TICKS);
	else
		complete(&passes_done);
}

static int run_passes(void)
{
	unsigned long wait = (unsigned long)passes * (PASS_TICKS + 10) + 5 * HZ;

	timer_setup(&pass_timer, pass_fn, 0);
	mod_timer(&pass_timer, jiffies + PASS_TICKS);
	if (!wait_for_completion_timeout(&passes_done, wait)) {
		del_timer_sync(&pass_timer);
		pr_err("smoke_mod: only %u of %u timer passes\n", pass_count, passes);
		return -ETIME;
	}
	pr_info("smoke_mod: %u passes %d ticks apart, late by 0/1/2/3+ ticks: %u %u %u %u\n",
		passes, PASS_TICKS, pass_late[0], pass_late[1], pass_late[2], pass_late[3]);
	return 0;
}

static noinline int provoke_kasan(void)
{
	char *p = kmalloc(13, GFP_KERNEL);
	volatile char *q = p;
	int v;

	if (!p)
		return -ENOMEM;
	v = q[13 + 8];
	kfree(p);
	return v & 0;
}

static DEFINE_SPINLOCK(lock_a);
static DEFINE_SPINLOCK(lock_b);

static void provoke_lockdep(void)
{
	spin_lock(&lock_a);
	spin_lock(&lock_b);
	spin_unlock(&lock_b);
	spin_unlock(&lock_a);

	spin_lock(&lock_b);
	spin_lock(&lock_a);
	spin_unlock(&lock_a);
	spin_unlock(&lock_b);
}

static int racy;

static int race_fn(void *arg)
{
	while (!kthread_should_stop())
		racy++;
	return 0;
}

static void provoke_kcsan(void)
{
	struct task_struct *t[2];
	int i;

	for (i = 0; i < 2; i++)
		t[i] = kthread_run(race_fn, NULL, "smoke_race%d", i);
	msleep(500);
	for (i = 0; i < 2; i++)
		if (!IS_ERR(t[i]))
			kthread_stop(t[i]);
}

static int __init smoke_init(void)
{
	int ret = 0;

	timer_setup(&tick_timer, tick_fn, 0);
	tick_armed = jiffies;
	mod_timer(&tick_timer, jiffies + 2);
	if (!wait_for_completion_timeout(&tick_done, 5 * HZ)) {
		pr_err("smoke_mod: timer did not fire\n");
		del_timer_sync(&tick_timer);
		return -ETIME;
	}
	pr_info("smoke_mod: loaded, HZ=%d, %u cpus online, timer after %lu jiffies\n",
		HZ, num_online_cpus(), jiffies - tick_armed);
	if (passes) {
		ret = run_passes();
		if (ret)
			return ret;
	}

	if (!strcmp(fault, "kasan"))
		ret = provoke_kasan();
	else if (!strcmp(fault, "lockdep"))
		provoke_lockdep();
	else if (!strcmp(fault, "kcsan"))
		provoke_kcsan();
	else if (fault[0])
		ret = -EINVAL;
	return ret;
}

static void __exit smoke_exit(void)
{
	del_timer_sync(&tick_timer);
	pr_info("smoke_mod: unloaded\n");
}

module_init(smoke_init);
module_exit(smoke_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Kernel smoke boot module");
