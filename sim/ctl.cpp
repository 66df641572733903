// SPDX-License-Identifier: GPL-2.0-only
// Simulated kernel: the control file /proc/qv_led and its open files.

#include "sim/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "kernel/led_core.h"
#include "kernel/led_report.h"

namespace sim {

using detail::s;

namespace {

sysret from_kernel(long v)
{
	if (v < 0 && v >= -4095)
		return { -1, static_cast<int>(-v) };
	return { v, 0 };
}

// Composes the report as seq_read() does for single_open(): into one
// page first, and again into a buffer twice as large while it overflows.
std::string compose()
{
	struct seq_file m;

	for (size_t size = LED_REPORT_BUF_SIZE;; size *= 2) {
		m.buf.assign(size, '\0');
		m.count = 0;
		m.composing = true;
		s.ctl.compositions++;
		led_report_compose(&m);
		m.composing = false;
		if (m.count < size)
			return std::string(m.buf.data(), m.count);
	}
}

} // namespace

uint32_t report_compositions() { return s.ctl.compositions; }

bool ctl_exists() { return s.ctl.created; }
void fail_next_proc_create() { s.ctl.fail_create = true; }

ctl_file::ctl_file() : open_(s.ctl.created) {}
ctl_file::~ctl_file() = default;

bool ctl_file::open()
{
	open_ = s.ctl.created;
	pos_ = 0;
	text_.clear();
	have_text_ = false;
	from_ = 0;
	return open_;
}

sysret ctl_file::read(unsigned long ubuf, unsigned long count)
{
	if (!open_ || !s.ctl.created)
		return { -1, EIO };
	if (count == 0)
		return { 0, 0 };
	if (!have_text_) {
		text_ = compose();
		from_ = std::min<unsigned long>(pos_, text_.size());
		have_text_ = true;
	}
	unsigned long n = std::min<unsigned long>(count, text_.size() - from_);
	if (n == 0)
		return { 0, 0 };
	unsigned long copied = n - detail::user_write(ubuf, text_.data() + from_, n);
	if (copied == 0)
		return { -1, EFAULT };
	from_ += copied;
	pos_ += copied;
	return { static_cast<long>(copied), 0 };
}

sysret ctl_file::write(unsigned long ubuf, unsigned long count)
{
	if (!open_ || !s.ctl.created)
		return { -1, EIO };
	if (!detail::access_ok(ubuf, count))
		return { -1, EFAULT };
	return from_kernel(proc_write_led_fops(
		nullptr, reinterpret_cast<const char *>(ubuf), count, &pos_));
}

sysret ctl_file::ioctl(unsigned int cmd, unsigned long arg)
{
	if (!open_ || !s.ctl.created)
		return { -1, ENOTTY };
	return from_kernel(led_ioctl_unlocked(nullptr, cmd, arg));
}

sysret ctl_file::lseek(long long off)
{
	if (off < 0)
		return { -1, EINVAL };
	pos_ = off;
	have_text_ = false;
	text_.clear();
	from_ = 0;
	return { static_cast<long>(off), 0 };
}

std::string ctl_file::read_all(unsigned long piece)
{
	// A scratch buffer high in user space, away from test records.
	const unsigned long buf = 0x7f000000ul;
	map(buf, piece, perm::read_write);
	std::string out;
	for (;;) {
		sysret r = read(buf, piece);
		if (r.value <= 0)
			break;
		std::string chunk(r.value, '\0');
		peek(buf, chunk.data(), r.value);
		out += chunk;
	}
	map(buf, piece, perm::none);
	return out;
}

} // namespace sim

using sim::detail::s;

extern "C" {

int host_proc_create(void)
{
	sim::detail::might_sleep("proc_create_data");
	if (s.ctl.fail_create) {
		s.ctl.fail_create = false;
		return -ENOMEM;
	}
	s.ctl.created = true;
	return 0;
}

namespace {

void seq_append(struct seq_file *m, const char *fmt, va_list ap)
{
	sim::detail::maybe_interleave();
	if (!m->composing)
		sim::detail::violation("seq_file output outside the report's composition");
	const size_t size = m->buf.size();
	if (m->count >= size)
		return;
	const int n = vsnprintf(m->buf.data() + m->count, size - m->count, fmt, ap);
	if (n < 0 || m->count + static_cast<size_t>(n) >= size)
		m->count = size;	// overflowed: compose again, larger
	else
		m->count += static_cast<size_t>(n);
}

void seq_appendf(struct seq_file *m, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	seq_append(m, fmt, ap);
	va_end(ap);
}

} // namespace

void host_seq_puts(struct seq_file *m, const char *str)
{
	seq_appendf(m, "%s", str);
}

void host_seq_printf(struct seq_file *m, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	seq_append(m, fmt, ap);
	va_end(ap);
}

// The kernel WARNs (and panics with panic_on_warn) when asked to remove
// an entry that does not exist.
void host_proc_remove(void)
{
	sim::detail::might_sleep("remove_proc_entry");
	if (!s.ctl.created)
		sim::detail::violation("remove_proc_entry of a missing entry 'qv_led'");
	s.ctl.created = false;
}

} // extern "C"
