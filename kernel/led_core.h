/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Entry points of the LED core that its host calls: module load and unload,
 * the control file's operations and the blink timer's callback.
 */
#ifndef LED_CORE_H
#define LED_CORE_H

#include "host/host.h"
#include "blink/blink.h"
#include "kernel/led_report.h"

#ifdef __cplusplus
extern "C" {
#endif

struct file;

/* Load: log, lock init, control file, initial LED state, first timer add. */
int led_init_module(void);
/* Unload: control file away, timer deleted synchronously, usb_led_blink 0. */
void led_cleanup_module(void);

/*
 * The command operation.  Returns the LED operation's result code, -1 for
 * an unknown command, or -EFAULT (negative) when the record is unreadable.
 */
long led_ioctl_unlocked(struct file *file, unsigned int cmd, unsigned long arg);

/* The write operation: logs one line and reports every byte as written. */
long proc_write_led_fops(struct file *file, const char HOST_USER *buf,
			 size_t count, long long *ppos);

#ifdef __cplusplus
}
#endif

#endif /* LED_CORE_H */
