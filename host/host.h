/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Host services: everything the LED core needs from its environment.
 *
 * The core (led/, blink/, kernel/) calls nothing else.  Two hosts implement
 * these functions: the Linux kernel (kernel/linux/host_linux.c) and the
 * simulated kernel used by the unit tests (sim/).  The linker picks one.
 *
 * The host owns the module's single instances of each service: the blink
 * timer led_timer, the spin lock spin_led_lock, the command mutex
 * IoctlSetLedMutex and the control file.  No handles are passed around.
 */
#ifndef LED_HOST_H
#define LED_HOST_H

#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__KERNEL__) && !defined(__cplusplus) && defined(__CHECKER__)
#define HOST_USER __user
#else
#define HOST_USER
#endif

/* Ticks: the wrapping 32-bit tick counter and its rate per second. */
uint32_t host_jiffies(void);
uint32_t host_hz(void);
uint32_t host_msecs_to_jiffies(uint32_t msecs);
/* Only the LED class needs it (LED_DRV_CLASS). */
uint32_t host_jiffies_to_msecs(uint32_t ticks);

/* True when tick a comes before tick b, by the sign of their difference. */
static inline int host_tick_before(uint32_t a, uint32_t b)
{
	return (int32_t)(a - b) < 0;
}

/*
 * The blink timer led_timer.  Its callback is timer_thread(0), run in the
 * host's timer (softirq) context.  host_timer_setup() prepares it,
 * host_timer_add() arms it for an absolute tick (also from the callback),
 * host_timer_del_sync() disarms it and waits for a running callback.
 */
void host_timer_setup(void);
void host_timer_add(uint32_t expires);
void host_timer_del_sync(void);

/*
 * spin_led_lock.  The plain form is for the timer callback only; process
 * context uses the _bh form so that the timer cannot run on the same CPU
 * while the lock is held.  host_spin_init() makes it unlocked.
 */
void host_spin_init(void);
void host_spin_lock(void);
void host_spin_unlock(void);
void host_spin_lock_bh(void);
void host_spin_unlock_bh(void);
/*
 * For code that runs with spin_led_lock held by its caller: a caller
 * without it is reported (lockdep on a kernel that has it, a recorded
 * misuse on the simulated kernel).
 */
void host_spin_assert_held(void);
/*
 * Takes spin_led_lock if it is free, without waiting: non-zero when taken
 * (release it with host_spin_unlock()).  For a kernel that panics, where
 * a stopped CPU may hold the lock for good.
 */
int host_spin_trylock(void);

/* IoctlSetLedMutex, a sleeping lock; the wait is not interruptible. */
void host_mutex_lock(void);
void host_mutex_unlock(void);

/*
 * Copies between kernel memory and the calling process's memory.  The whole
 * user range is tested first; a range outside user space copies nothing.
 * Both return the number of bytes NOT copied (0 on success).  A short
 * copy_from_user zero-fills the rest of dst.  Both may sleep.
 */
uint32_t host_copy_from_user(void *dst, unsigned long usrc, uint32_t n);
uint32_t host_copy_to_user(unsigned long udst, const void *src, uint32_t n);

/* The kernel log, with the format handed over exactly as it stands. */
void host_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/*
 * The same, rate limited per call site like printk_ratelimited(): a burst
 * of lines passes, then lines are dropped until the interval ends.
 */
enum host_log_site {
	HOST_LOG_SITE_WRITE,
	HOST_LOG_SITE_IOCTL,
	HOST_LOG_SITES
};
void host_log_ratelimited(enum host_log_site site, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/*
 * Formatting straight into the control file's read buffer, a seq_file.
 * Text that does not fit is not stored and marks the buffer overflowed;
 * seq_file then composes the report again into a larger buffer.  Only
 * the report's composition (led_report_compose) calls these.
 */
struct seq_file;
void host_seq_puts(struct seq_file *m, const char *s);
void host_seq_printf(struct seq_file *m, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/*
 * The control file /proc/qv_led, mode 0666.  Its operations end in
 * led_ioctl_unlocked(), proc_write_led_fops() and, for reads, the report
 * that led_report_compose() writes into the file's seq_file buffer, once
 * per open or seek to 0.  Removal waits for calls in progress.
 * Creation may fail (non-zero); load goes on without the file, and unload
 * then does not remove it.
 */
int host_proc_create(void);
void host_proc_remove(void);

/*
 * The kernel's LED class, where the module registers the board's LEDs
 * there: ends the class trigger of LED index (1..18), if it has one,
 * through the class's own call.  The class then darkens the LED through
 * led_class_brightness_set().  Called in process context under
 * IoctlSetLedMutex, never under spin_led_lock; may sleep.  Without the
 * class (LED_DRV_CLASS unset) it is nothing, and the module carries no
 * code for it.
 */
/*
 * A command changed what LED index shows to level (0 dark, 1 lit): the
 * class wakes programs that poll the LED's brightness_hw_changed file, on
 * kernels that have it.  Called under IoctlSetLedMutex, never under
 * spin_led_lock.
 */
#ifdef LED_DRV_CLASS
void host_led_class_release(uint32_t index);
void host_led_class_changed(uint32_t index, uint32_t level);
#else
static inline void host_led_class_release(uint32_t index)
{
	(void)index;
}
static inline void host_led_class_changed(uint32_t index, uint32_t level)
{
	(void)index;
	(void)level;
}
#endif

/*
 * Trace events of the module (the kernel's led_drv:* events).
 * host_trace_enabled() gives the HOST_TRACE_* bits of the events that are
 * on now; the core builds an event's fields and calls its function only
 * when the bit is set, so events that are off cost one call per command
 * and change nothing.  The pass asks nothing: the host's timer runs
 * timer_thread_traced instead of timer_thread while the pass's events are
 * on (blink/blink.h).  The event functions only record; they may
 * be called under spin_led_lock and in timer context, and never sleep.
 */
enum host_trace_bits {
	HOST_TRACE_PASS = 1u << 0,
	HOST_TRACE_STEP = 1u << 1,
	HOST_TRACE_CMD = 1u << 2,
	HOST_TRACE_FORCE = 1u << 3
};

/*
 * One blink step of a slot: the colour of pattern bit pos, driven unless
 * software control was off; left is the budget after the step (0xFFFF:
 * endless); ended when the step ended the blink, with end_color driven.
 */
struct host_step_event {
	uint32_t index;
	uint32_t tick;
	uint32_t color;
	uint32_t end_color;
	uint16_t left;
	uint8_t pos;
	uint8_t driven;
	uint8_t ended;
};

/*
 * The events:
 * - host_trace_pass: a timer pass, its tick, a bit per slot stepped, the
 *   expiry it set;
 * - host_trace_step: a step (above);
 * - host_trace_cmd: a command, its number, the LED index of its record (0
 *   for none or an unread record), the colour a SET asks for (0 for other
 *   commands), the result returned and the tick it started at (its effect
 *   comes then or later);
 * - host_trace_force: an accepted force command, its mode, SW_CTL_LED
 *   before and after, and the tick the switch changed at (the drives may
 *   spread over later ones).
 *
 * LED_DRV_NO_TRACE (a kernel without tracepoints, which has no events to
 * fire): every event is off for good, and the core is built without their
 * code.
 */
#ifndef LED_DRV_NO_TRACE
uint32_t host_trace_enabled(void);
void host_trace_pass(uint32_t tick, uint32_t stepped, uint32_t wake);
void host_trace_step(const struct host_step_event *step);
void host_trace_cmd(uint32_t cmd, uint32_t index, uint32_t color,
		    int32_t result, uint32_t tick);
void host_trace_force(uint32_t mode, uint32_t was, uint32_t now,
		      uint32_t tick);
#else
static inline uint32_t host_trace_enabled(void)
{
	return 0;
}

static inline void host_trace_pass(uint32_t tick, uint32_t stepped, uint32_t wake)
{
	(void)tick;
	(void)stepped;
	(void)wake;
}

static inline void host_trace_step(const struct host_step_event *step)
{
	(void)step;
}

static inline void host_trace_cmd(uint32_t cmd, uint32_t index, uint32_t color,
				  int32_t result, uint32_t tick)
{
	(void)cmd;
	(void)index;
	(void)color;
	(void)result;
	(void)tick;
}

static inline void host_trace_force(uint32_t mode, uint32_t was, uint32_t now,
				    uint32_t tick)
{
	(void)mode;
	(void)was;
	(void)now;
	(void)tick;
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* LED_HOST_H */
