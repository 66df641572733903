// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: the captured log and its rate limit.

#include "sim/state.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

using detail::s;

namespace {

// Like the kernel's printk_ratelimited(): 10 lines per 5 seconds.
constexpr uint32_t rl_burst = 10;
constexpr uint32_t rl_interval_s = 5;

void vlog(const char *fmt, va_list ap)
{
	char buf[1024];
	vsnprintf(buf, sizeof(buf), fmt, ap);
	s.log.lines.push_back(buf);
}

} // namespace

const std::vector<std::string> &log() { return s.log.lines; }
void clear_log() { s.log.lines.clear(); }

} // namespace sim

using sim::detail::s;

extern "C" {

void host_log(const char *fmt, ...)
{
	sim::detail::maybe_interleave();
	va_list ap;
	va_start(ap, fmt);
	sim::vlog(fmt, ap);
	va_end(ap);
}

void host_log_ratelimited(enum host_log_site site, const char *fmt, ...)
{
	sim::detail::maybe_interleave();
	sim::detail::ratelimit &rl = s.log.rl[site];
	const uint32_t interval = sim::rl_interval_s * s.clock.hz;

	if (!rl.started || !host_tick_before(s.clock.now, rl.begin + interval)) {
		rl.started = true;
		rl.begin = s.clock.now;
		rl.printed = 0;
	}
	if (rl.printed >= sim::rl_burst)
		return;
	rl.printed++;
	va_list ap;
	va_start(ap, fmt);
	sim::vlog(fmt, ap);
	va_end(ap);
}

} // extern "C"
