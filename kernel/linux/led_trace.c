// SPDX-License-Identifier: GPL-2.0-only
/*
 * The module's trace events, created here once; host_linux.c fires them.
 * Without CONFIG_TRACEPOINTS this object is empty and every event is off.
 */
#define CREATE_TRACE_POINTS
#include "led_trace.h"
