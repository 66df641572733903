/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The module's trace events, system led_drv.  led_trace.c creates them;
 * host_linux.c fires them for the core.  Ticks are jiffies in 32 bits, as
 * the core counts them; colours are the module's colour codes.
 *
 * The four events share one record, and so one event class: the tick and
 * four 32-bit values, v1 to v4, whose meaning each event's own format
 * gives.  A class brings the kernel's code to fill, print and hand over
 * its record (the trace buffer's, perf's and BPF's); one class for all
 * four events keeps that code once in the module.  What the values hold:
 *
 *   led_pass   v1 stepped (bit n: LED n stepped), v2 wake
 *   led_step   v1 led, v2 color, v3 end_color,
 *              v4 left (bits 0-15), pos (16-23), driven (24), ended (25)
 *   led_cmd    v1 cmd, v2 led, v3 color, v4 result (signed)
 *   led_force  v1 mode, v2 sw_ctl before, v3 sw_ctl after
 */
#undef TRACE_SYSTEM
#define TRACE_SYSTEM led_drv

#if !defined(LED_TRACE_H) || defined(TRACE_HEADER_MULTI_READ)
#define LED_TRACE_H

#include <linux/tracepoint.h>
#include <linux/types.h>

#include "include/uapi/linux/led_drv.h"

/* led_step's v4 */
#define LED_TRACE_POS_SHIFT 16
#define LED_TRACE_DRIVEN (1 << 24)
#define LED_TRACE_ENDED_SHIFT 25

#define LED_TRACE_PROTO TP_PROTO(u32 tick, u32 v1, u32 v2, u32 v3, u32 v4)
#define LED_TRACE_ARGS TP_ARGS(tick, v1, v2, v3, v4)

/* The class's own format is led_pass's. */
DECLARE_EVENT_CLASS(led_event,
	LED_TRACE_PROTO,
	LED_TRACE_ARGS,
	TP_STRUCT__entry(
		__field(u32, tick)
		__field(u32, v1)
		__field(u32, v2)
		__field(u32, v3)
		__field(u32, v4)
	),
	TP_fast_assign(
		__entry->tick = tick;
		__entry->v1 = v1;
		__entry->v2 = v2;
		__entry->v3 = v3;
		__entry->v4 = v4;
	),
	TP_printk("tick=%u stepped=0x%05x wake=%u",
		  __entry->tick, __entry->v1, __entry->v2)
);

DEFINE_EVENT(led_event, led_pass, LED_TRACE_PROTO, LED_TRACE_ARGS);

DEFINE_EVENT_PRINT(led_event, led_step, LED_TRACE_PROTO, LED_TRACE_ARGS,
	TP_printk("led=%u tick=%u color=0x%x %s pos=%u left=%u ended=%u end_color=0x%x",
		  __entry->v1, __entry->tick, __entry->v2,
		  __entry->v4 & LED_TRACE_DRIVEN ? "driven" : "suppressed",
		  (__entry->v4 >> LED_TRACE_POS_SHIFT) & 0xff,
		  __entry->v4 & 0xffff,
		  (__entry->v4 >> LED_TRACE_ENDED_SHIFT) & 1,
		  __entry->v3)
);

DEFINE_EVENT_PRINT(led_event, led_cmd, LED_TRACE_PROTO, LED_TRACE_ARGS,
	TP_printk("cmd=%s led=%u color=0x%x result=%d tick=%u",
		  __print_symbolic(__entry->v1,
				   { LED_IOC_SET, "set" },
				   { LED_IOC_BLINK, "blink" },
				   { LED_IOC_BLINK_ADV, "pattern" },
				   { LED_IOC_GET_STATUS, "status" },
				   { LED_IOC_FORCE_ALL, "force" }),
		  __entry->v2, __entry->v3, (int)__entry->v4,
		  __entry->tick)
);

/* The inner conditional in parentheses: user space's format parsers want them. */
DEFINE_EVENT_PRINT(led_event, led_force, LED_TRACE_PROTO, LED_TRACE_ARGS,
	TP_printk("mode=%s sw_ctl=%u->%u tick=%u",
		  __entry->v1 == LED_FORCE_DARK ? "dark" :
		  (__entry->v1 == LED_FORCE_LIT ? "lit" : "resume"),
		  __entry->v2, __entry->v3, __entry->tick)
);

#endif /* LED_TRACE_H */

/* define_trace.h finds this file again through the include path. */
#undef TRACE_INCLUDE_PATH
#define TRACE_INCLUDE_PATH .
#undef TRACE_INCLUDE_FILE
#define TRACE_INCLUDE_FILE led_trace
#include <trace/define_trace.h>
