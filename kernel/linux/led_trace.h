/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The module's trace events, system led_drv.  led_trace.c creates them;
 * host_linux.c fires them for the core.  Ticks are jiffies in 32 bits, as
 * the core counts them; colours are the module's colour codes.
 */
#undef TRACE_SYSTEM
#define TRACE_SYSTEM led_drv

#if !defined(LED_TRACE_H) || defined(TRACE_HEADER_MULTI_READ)
#define LED_TRACE_H

#include <linux/tracepoint.h>
#include <linux/types.h>

#include "include/uapi/linux/led_drv.h"

TRACE_EVENT(led_pass,
	TP_PROTO(u32 tick, u32 stepped, u32 wake),
	TP_ARGS(tick, stepped, wake),
	TP_STRUCT__entry(
		__field(u32, tick)
		__field(u32, stepped)
		__field(u32, wake)
	),
	TP_fast_assign(
		__entry->tick = tick;
		__entry->stepped = stepped;
		__entry->wake = wake;
	),
	TP_printk("tick=%u stepped=0x%05x wake=%u",
		  __entry->tick, __entry->stepped, __entry->wake)
);

TRACE_EVENT(led_step,
	TP_PROTO(u32 led, u32 tick, u32 color, u8 driven, u8 pos, u16 left,
		 u8 ended, u32 end_color),
	TP_ARGS(led, tick, color, driven, pos, left, ended, end_color),
	TP_STRUCT__entry(
		__field(u32, led)
		__field(u32, tick)
		__field(u32, color)
		__field(u32, end_color)
		__field(u16, left)
		__field(u8, pos)
		__field(u8, driven)
		__field(u8, ended)
	),
	TP_fast_assign(
		__entry->led = led;
		__entry->tick = tick;
		__entry->color = color;
		__entry->end_color = end_color;
		__entry->left = left;
		__entry->pos = pos;
		__entry->driven = driven;
		__entry->ended = ended;
	),
	TP_printk("led=%u tick=%u color=0x%x %s pos=%u left=%u ended=%u end_color=0x%x",
		  __entry->led, __entry->tick, __entry->color,
		  __print_symbolic(__entry->driven,
				   { 0, "suppressed" }, { 1, "driven" }),
		  __entry->pos, __entry->left, __entry->ended,
		  __entry->end_color)
);

TRACE_EVENT(led_cmd,
	TP_PROTO(u32 cmd, u32 led, u32 color, s32 result, u32 tick),
	TP_ARGS(cmd, led, color, result, tick),
	TP_STRUCT__entry(
		__field(u32, cmd)
		__field(u32, led)
		__field(u32, color)
		__field(s32, result)
		__field(u32, tick)
	),
	TP_fast_assign(
		__entry->cmd = cmd;
		__entry->led = led;
		__entry->color = color;
		__entry->result = result;
		__entry->tick = tick;
	),
	TP_printk("cmd=%s led=%u color=0x%x result=%d tick=%u",
		  __print_symbolic(__entry->cmd,
				   { LED_IOC_SET, "set" },
				   { LED_IOC_BLINK, "blink" },
				   { LED_IOC_BLINK_ADV, "pattern" },
				   { LED_IOC_GET_STATUS, "status" },
				   { LED_IOC_FORCE_ALL, "force" }),
		  __entry->led, __entry->color, __entry->result,
		  __entry->tick)
);

TRACE_EVENT(led_force,
	TP_PROTO(u32 mode, u32 was, u32 now, u32 tick),
	TP_ARGS(mode, was, now, tick),
	TP_STRUCT__entry(
		__field(u32, mode)
		__field(u32, was)
		__field(u32, now)
		__field(u32, tick)
	),
	TP_fast_assign(
		__entry->mode = mode;
		__entry->was = was;
		__entry->now = now;
		__entry->tick = tick;
	),
	TP_printk("mode=%s sw_ctl=%u->%u tick=%u",
		  __print_symbolic(__entry->mode,
				   { LED_FORCE_DARK, "dark" },
				   { LED_FORCE_LIT, "lit" },
				   { LED_FORCE_RESUME, "resume" }),
		  __entry->was, __entry->now, __entry->tick)
);

#endif /* LED_TRACE_H */

/* define_trace.h finds this file again through the include path. */
#undef TRACE_INCLUDE_PATH
#define TRACE_INCLUDE_PATH .
#undef TRACE_INCLUDE_FILE
#define TRACE_INCLUDE_FILE led_trace
#include <trace/define_trace.h>
