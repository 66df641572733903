/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The control file's command interface: command numbers, argument records,
 * result codes and colour codes.  Shared by the module and by user programs
 * (C or C++) that open /proc/qv_led.
 *
 * Records are in the processor's native byte order and use the kernel's
 * user-space types (<linux/types.h>), so that the module, the core and
 * user programs in C or C++ read the same header without a C library.
 *
 * The command numbers are literal and identical on every processor: they
 * are the board's numbers (MIPS ioctl encoding: direction in bits 29-31,
 * size in bits 16-28), so a program built for another processor sends
 * exactly what the board expects.
 */
#ifndef LED_IOCTL_H
#define LED_IOCTL_H

#include <linux/types.h>
#ifdef __mips__
#include <linux/ioctl.h>
#endif

#ifdef __cplusplus
#define LED_STATIC_ASSERT(e, msg) static_assert(e, msg)
#else
#define LED_STATIC_ASSERT(e, msg) _Static_assert(e, msg)
#endif
/* The compiler's own, so that no C library header is needed. */
#define LED_OFFSETOF(type, member) __builtin_offsetof(type, member)

#define LED_CTL_PATH		"/proc/qv_led"

#define LED_IOC_SET		0x80084C01u
#define LED_IOC_BLINK		0x80184C02u
#define LED_IOC_BLINK_ADV	0x80284C03u
#define LED_IOC_GET_STATUS	0x400C4C04u
#define LED_IOC_FORCE_ALL	0x80014C05u

/* Colour codes; a code may hold several bits. */
#define LED_COLOR_NONE		0x00u
#define LED_COLOR_DOWN		0x01u	/* dark */
#define LED_COLOR_GREEN		0x02u
#define LED_COLOR_RED		0x04u
#define LED_COLOR_ORANGE	0x08u
#define LED_COLOR_YELLOW	0x10u
#define LED_COLOR_BLUE		0x20u
#define LED_COLOR_ALL		0xFFFFu

/* Result codes, returned as the command's (non-negative) result. */
#define LED_OK			0
#define LED_ERR_COPY_OUT	1000
#define LED_ERR_INDEX		1103
#define LED_ERR_UNSUPPORTED	1104
#define LED_ERR_FORCE_MODE	1105
#define LED_ERR_PARAM		1300

/* Status values of led_status_req.status. */
#define LED_STATUS_LIT		0
#define LED_STATUS_DARK		1
#define LED_STATUS_BLINKING	2

/* Force modes of LED_IOC_FORCE_ALL (a single byte). */
#define LED_FORCE_DARK		0
#define LED_FORCE_LIT		1
#define LED_FORCE_RESUME	2

/* Endless blink marker for times. */
#define LED_TIMES_ENDLESS	0xFFFFu

struct led_set_req {
	__u32 index;
	__u32 color;
};

struct led_blink_req {
	__u32 index;
	__u32 color_low;
	__u32 color_high;
	__u32 speed;
	__u16 count;
	__u16 seconds;
	__u32 end_color;
};

struct led_blink_adv_req {
	__aligned_u64 pattern;	/* 8-byte aligned on every processor */
	__u32 index;
	__u8 pattern_len;
	__u8 pad0[3];
	__u32 color_low;
	__u32 color_high;
	__u32 speed;
	__u16 times;
	__u8 pad1[2];
	__u32 end_color;
	__u8 pad2[4];
};

struct led_status_req {
	__u32 index;
	__u32 status;
	__u32 color;
};

LED_STATIC_ASSERT(sizeof(struct led_set_req) == 8, "led_set_req size");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_set_req, index) == 0, "index");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_set_req, color) == 4, "color");

LED_STATIC_ASSERT(sizeof(struct led_blink_req) == 24, "led_blink_req size");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, index) == 0, "index");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, color_low) == 4, "color_low");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, color_high) == 8, "color_high");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, speed) == 12, "speed");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, count) == 16, "count");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, seconds) == 18, "seconds");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_req, end_color) == 20, "end_color");

LED_STATIC_ASSERT(sizeof(struct led_blink_adv_req) == 40, "led_blink_adv_req size");
LED_STATIC_ASSERT(__alignof__(struct led_blink_adv_req) == 8, "led_blink_adv_req alignment");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, pattern) == 0, "pattern");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, index) == 8, "index");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, pattern_len) == 12, "pattern_len");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, color_low) == 16, "color_low");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, color_high) == 20, "color_high");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, speed) == 24, "speed");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, times) == 28, "times");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_blink_adv_req, end_color) == 32, "end_color");

LED_STATIC_ASSERT(sizeof(struct led_status_req) == 12, "led_status_req size");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_status_req, index) == 0, "index");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_status_req, status) == 4, "status");
LED_STATIC_ASSERT(LED_OFFSETOF(struct led_status_req, color) == 8, "color");

/* Each number carries its record's size in bits 16-28. */
#define LED_IOC_SIZE(nr)	(((nr) >> 16) & 0x1FFFu)
LED_STATIC_ASSERT(LED_IOC_SIZE(LED_IOC_SET) == sizeof(struct led_set_req), "SET size");
LED_STATIC_ASSERT(LED_IOC_SIZE(LED_IOC_BLINK) == sizeof(struct led_blink_req), "BLINK size");
LED_STATIC_ASSERT(LED_IOC_SIZE(LED_IOC_BLINK_ADV) == sizeof(struct led_blink_adv_req),
		  "BLINK_ADV size");
LED_STATIC_ASSERT(LED_IOC_SIZE(LED_IOC_GET_STATUS) == sizeof(struct led_status_req),
		  "GET_STATUS size");
LED_STATIC_ASSERT(LED_IOC_SIZE(LED_IOC_FORCE_ALL) == 1, "FORCE_ALL size");

#ifdef __mips__
/* On the board's processor the literals are what the ioctl macros give. */
LED_STATIC_ASSERT(LED_IOC_SET == _IOW('L', 1, struct led_set_req), "SET");
LED_STATIC_ASSERT(LED_IOC_BLINK == _IOW('L', 2, struct led_blink_req), "BLINK");
LED_STATIC_ASSERT(LED_IOC_BLINK_ADV == _IOW('L', 3, struct led_blink_adv_req),
		  "BLINK_ADV");
LED_STATIC_ASSERT(LED_IOC_GET_STATUS == _IOR('L', 4, struct led_status_req),
		  "GET_STATUS");
LED_STATIC_ASSERT(LED_IOC_FORCE_ALL == _IOW('L', 5, __u8), "FORCE_ALL");
#endif

#endif /* LED_IOCTL_H */
