// SPDX-License-Identifier: GPL-2.0-only
/*
 * The board's LEDs in the kernel's LED class: one class device for each
 * LED of the board table, named board:<color>:<function>, brightness 0
 * or 1.  Its operations are the core's led_class_* on the same slots and
 * locks as the control file's commands; blinks and hardware patterns that
 * fit the blink engine's step grid run from the module's one timer, and
 * the class blinks the rest with its own timer.
 *
 * The class calls brightness_set and blink_set from its timers and from
 * trigger activation, with its trigger lock held; the core's operations
 * take only spin_led_lock, so they never sleep and never wait for
 * IoctlSetLedMutex.  A command ends a trigger (led_trigger_remove) under
 * the mutex, never under the spin lock: mutex, then trigger lock, then
 * spin lock is the only order.  Unload takes each device's led_access
 * (the class's sysfs writes hold it around the trigger lock) alone.
 */
#include <linux/compiler.h>
#include <linux/device.h>
#include <linux/hardirq.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/leds.h>
#include <linux/notifier.h>
#include <linux/printk.h>
#include <linux/sysfs.h>
#include <linux/version.h>
#include <linux/workqueue.h>
#include <asm/barrier.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 14, 0)
/* Since 5.14 panic_notifier_list has a header of its own. */
#include <linux/panic_notifier.h>
#endif

#include "kernel/led_class.h"
#include "kernel/linux/led_classdev.h"
#include "led/led_table.h"

/*
 * Kernels without READ_ONCE()/WRITE_ONCE() have ACCESS_ONCE(); 3.18.140
 * has both (its stable series took them), vanilla 3.18 only the latter.
 */
#ifndef READ_ONCE
#define READ_ONCE(x) ACCESS_ONCE(x)
#endif
#ifndef WRITE_ONCE
#define WRITE_ONCE(x, val) (ACCESS_ONCE(x) = (val))
#endif

#if defined(CONFIG_LEDS_TRIGGERS) && LINUX_VERSION_CODE < KERNEL_VERSION(4, 2, 0)
/* Exported before 4.2, but declared only in drivers/leds/leds.h. */
void led_trigger_remove(struct led_classdev *led_cdev);
#endif

struct led_drv_cdev {
	struct led_classdev cdev;
	struct work_struct set_work;	/* a set made in hard IRQ context */
	u32 pending;			/* its led_class_defer() token */
	u32 index;
	int registered;			/* release/acquire (a native word) */
	char name[48];
};

static struct led_drv_cdev led_cdevs[LED_SLOTS];

/*
 * Set first at unload: the class darkens every LED when its trigger is
 * removed and at unregister, and unload leaves the lamps as they are.
 */
static bool led_cdev_leaving;

/*
 * Set when the kernel panics.  panic() turns interrupts off and stops the
 * other CPUs before it calls its blink hook (the panic trigger's, on 4.5
 * and later): no work item runs any more, and a stopped CPU may hold
 * spin_led_lock, so a class set then drives the lamp itself.  An oops that
 * does not panic leaves the work queue running, and lockdep live: the
 * deferred set still reaches the lamp, and a try of the lock from hard IRQ
 * context would be reported as misuse.
 */
static bool led_cdev_panicking;

static int led_cdev_panic(struct notifier_block *nb, unsigned long event,
			  void *unused)
{
	WRITE_ONCE(led_cdev_panicking, true);
	return NOTIFY_DONE;
}

static struct notifier_block led_cdev_panic_nb = {
	.notifier_call = led_cdev_panic,
};

static u32 led_cdev_index(struct led_classdev *cdev)
{
	return container_of(cdev, struct led_drv_cdev, cdev)->index;
}

static void led_cdev_set_work(struct work_struct *work)
{
	struct led_drv_cdev *d = container_of(work, struct led_drv_cdev,
					      set_work);

	if (!READ_ONCE(led_cdev_leaving))
		led_class_apply_deferred(d->index, READ_ONCE(d->pending));
}

static void led_cdev_brightness_set(struct led_classdev *cdev,
				    enum led_brightness value)
{
	struct led_drv_cdev *d = container_of(cdev, struct led_drv_cdev, cdev);

	if (READ_ONCE(led_cdev_leaving))
		return;
	if (READ_ONCE(led_cdev_panicking)) {
		led_class_panic_set(d->index, value);
		return;
	}
	/*
	 * The class may call this from any context.  spin_led_lock is taken
	 * with bottom halves off, which hard IRQ context and disabled
	 * interrupts do not allow: an event trigger firing there has its
	 * set made from a work item, unless a later set or command has
	 * taken the LED by then.
	 */
	if (hardirq_count() || irqs_disabled()) {
		WRITE_ONCE(d->pending, led_class_defer(d->index, value));
		schedule_work(&d->set_work);
		return;
	}
	led_class_brightness_set(d->index, value);
}

static enum led_brightness led_cdev_brightness_get(struct led_classdev *cdev)
{
	return led_class_brightness_get(led_cdev_index(cdev)) ? 1 : LED_OFF;
}

static int led_cdev_blink_set(struct led_classdev *cdev,
			      unsigned long *delay_on, unsigned long *delay_off)
{
	u32 on, off;

	if (READ_ONCE(led_cdev_leaving) || *delay_on > U32_MAX ||
	    *delay_off > U32_MAX)
		return -EINVAL;
	on = *delay_on;
	off = *delay_off;
	if (led_class_blink_set(led_cdev_index(cdev), &on, &off))
		return -EINVAL;
	*delay_on = on;
	*delay_off = off;
	return 0;
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 19, 0)
/* 4.19 added hardware patterns: the pattern trigger's hw_pattern file. */
static int led_cdev_pattern_set(struct led_classdev *cdev,
				struct led_pattern *pattern, u32 len,
				int repeat)
{
	u8 lit[LED_CLASS_PATTERN_MAX];
	u32 ms[LED_CLASS_PATTERN_MAX];
	u32 i;

	if (READ_ONCE(led_cdev_leaving) || len > LED_CLASS_PATTERN_MAX)
		return -EINVAL;
	for (i = 0; i < len; i++) {
		lit[i] = pattern[i].brightness > 0;
		ms[i] = pattern[i].delta_t;
	}
	/*
	 * The pattern trigger asks with repeat 0 until its repeat file is
	 * written, and shows that as -1: both are endless.
	 */
	if (led_class_pattern_set(led_cdev_index(cdev), lit, ms, len,
				  repeat <= 0 ? LED_CLASS_REPEAT_ENDLESS : repeat))
		return -EINVAL;
	return 0;
}

static int led_cdev_pattern_clear(struct led_classdev *cdev)
{
	if (!READ_ONCE(led_cdev_leaving))
		led_class_pattern_clear(led_cdev_index(cdev));
	return 0;
}
#endif

static int led_cdev_register(struct led_drv_cdev *d)
{
	const struct led_name *n = &led_names[d->index];

	/*
	 * Registration gives the LED this trigger if one by that name is
	 * registered, else the first that registers by it later.
	 */
	d->cdev.default_trigger = n->trigger;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 4, 0)
	/* Since 5.4 the class composes device:color:function from init data. */
	struct led_init_data init = {
		.devicename = "board",
		.default_label = d->name,
		.devname_mandatory = true,
	};

	snprintf(d->name, sizeof(d->name), "%s:%s", n->color, n->function);
	return led_classdev_register_ext(NULL, &d->cdev, &init);
#else
	snprintf(d->name, sizeof(d->name), "board:%s:%s", n->color,
		 n->function);
	d->cdev.name = d->name;
	return led_classdev_register(NULL, &d->cdev);
#endif
}

void led_classdev_add_all(void)
{
	u32 i;
	int err;

	for (i = LED_FIRST; i <= LED_LAST; i++) {
		struct led_drv_cdev *d = &led_cdevs[i];

		if (!led_data[i].led_color)
			continue;
		d->index = i;
		INIT_WORK(&d->set_work, led_cdev_set_work);
		d->cdev.max_brightness = 1;
		d->cdev.brightness = led_class_brightness_get(i);
		d->cdev.brightness_set = led_cdev_brightness_set;
		d->cdev.brightness_get = led_cdev_brightness_get;
		d->cdev.blink_set = led_cdev_blink_set;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 19, 0)
		d->cdev.pattern_set = led_cdev_pattern_set;
		d->cdev.pattern_clear = led_cdev_pattern_clear;
#endif
#ifdef LED_RETAIN_AT_SHUTDOWN
		/*
		 * Since 4.3 the class leaves the LED as it is at unregister.
		 * Older kernels set LED_OFF there; led_cdev_leaving drops
		 * that call.
		 */
		d->cdev.flags |= LED_RETAIN_AT_SHUTDOWN;
#endif
#ifdef CONFIG_LEDS_BRIGHTNESS_HW_CHANGED
		/* Since 4.11: brightness_hw_changed, for led_classdev_changed(). */
		d->cdev.flags |= LED_BRIGHT_HW_CHANGED;
#endif
		err = led_cdev_register(d);
		if (err) {
			pr_warn("led_drv: no class LED for slot %u (%d)\n", i,
				err);
			continue;
		}
		/* Pairs with the acquire in led_classdev_release(). */
		smp_store_release(&d->registered, 1);
	}
	atomic_notifier_chain_register(&panic_notifier_list,
				       &led_cdev_panic_nb);
}

/*
 * Ends sysfs writes to the class device: one in progress finishes first,
 * and none starts after.  Unregister removes the trigger and stops the
 * class's own blink, but its trigger and brightness files work until it
 * deletes the device: a trigger written in that gap would stay on the
 * trigger's list, with its timers armed, after the module is gone.
 */
static void led_cdev_close_sysfs(struct led_classdev *cdev)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 19, 0)
	/* Since 3.19 the class's writes take led_access and test the flag. */
	mutex_lock(&cdev->led_access);
	led_sysfs_disable(cdev);
	mutex_unlock(&cdev->led_access);
#else
	/*
	 * 3.18's trigger and brightness writes take no lock and test no
	 * flag.  Removing the two files waits for a write in progress and
	 * fails later ones (ENODEV); unregister finds them gone and removes
	 * the rest.  Files of a trigger go with the trigger.
	 */
	static const struct attribute trigger = { .name = "trigger" };
	static const struct attribute brightness = { .name = "brightness" };

	sysfs_remove_file(&cdev->dev->kobj, &trigger);
	sysfs_remove_file(&cdev->dev->kobj, &brightness);
#endif
}

void led_classdev_leave(void)
{
	u32 i;

	WRITE_ONCE(led_cdev_leaving, true);
	/* Not registered when load failed: then it only finds it missing. */
	atomic_notifier_chain_unregister(&panic_notifier_list,
					 &led_cdev_panic_nb);
	for (i = LED_FIRST; i <= LED_LAST; i++)
		if (led_cdevs[i].registered)
			led_cdev_close_sysfs(&led_cdevs[i].cdev);
}

/*
 * After this nothing of the class refers to the module: the device is
 * deleted, off every trigger's list, its blink timer stopped, and the
 * work item of a deferred set done.
 */
void led_classdev_remove_all(void)
{
	u32 i;

	for (i = LED_FIRST; i <= LED_LAST; i++) {
		if (!led_cdevs[i].registered)
			continue;
		led_classdev_unregister(&led_cdevs[i].cdev);
		cancel_work_sync(&led_cdevs[i].set_work);
		WRITE_ONCE(led_cdevs[i].registered, 0);
	}
}

/*
 * A command, not the class, changed the lamp: the class's
 * brightness_hw_changed file shows the new level and wakes its pollers.
 * A command may run while load registers: see the device whole.  Unload
 * removes the control file, ending every command, before the devices.
 */
void led_classdev_changed(u32 index, u32 level)
{
#ifdef CONFIG_LEDS_BRIGHTNESS_HW_CHANGED
	if (index >= LED_SLOTS)
		return;
	/* Pairs with the release in led_classdev_add_all(). */
	if (!smp_load_acquire(&led_cdevs[index].registered))
		return;
	led_classdev_notify_brightness_hw_changed(&led_cdevs[index].cdev,
						  level ? 1 : LED_OFF);
#endif
}

void led_classdev_release(u32 index)
{
#ifdef CONFIG_LEDS_TRIGGERS
	struct led_classdev *cdev;
	bool triggered;
#endif

	if (index >= LED_SLOTS)
		return;
	/* A command may run while load registers: see the device whole. */
	if (!smp_load_acquire(&led_cdevs[index].registered))
		return;
	/*
	 * The command is the last request: a set deferred from interrupt
	 * context before it is void.  Ending a trigger would void it too, but
	 * a driver holding the class device sets the LED with none.
	 */
	led_class_supersede(index);
#ifdef CONFIG_LEDS_TRIGGERS
	cdev = &led_cdevs[index].cdev;
	down_read(&cdev->trigger_lock);
	triggered = cdev->trigger;
	up_read(&cdev->trigger_lock);
	if (triggered)
		led_trigger_remove(cdev);
#endif
}
