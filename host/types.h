/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Fixed-width integer types for code shared by the core, the kernel glue
 * and user programs.  Kernel C code takes them from <linux/types.h>; the
 * core and user space take them from the compiler's own <stdint.h>, which
 * in a freestanding build needs no C library.
 */
#ifndef LED_TYPES_H
#define LED_TYPES_H

#if defined(__KERNEL__) && !defined(__cplusplus)
#include <linux/types.h>
#else
#include <stdint.h>
#include <stddef.h>
#endif

#endif /* LED_TYPES_H */
