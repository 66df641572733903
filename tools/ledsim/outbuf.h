// SPDX-License-Identifier: GPL-2.0-only
// Standard output through write(2) that keeps the reason of the first
// write that failed, so that ledsim can fail with it at the end.
#ifndef LEDSIM_OUTBUF_H
#define LEDSIM_OUTBUF_H

#include <unistd.h>

#include <cerrno>
#include <streambuf>

namespace ledsim {

class outbuf : public std::streambuf {
public:
	explicit outbuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof(buf_)); }
	~outbuf() override { sync(); }
	// 0, or the errno value of the first write that failed.
	int error() const { return err_; }

protected:
	int_type overflow(int_type ch) override
	{
		if (sync() != 0)
			return traits_type::eof();
		if (!traits_type::eq_int_type(ch, traits_type::eof())) {
			*pptr() = traits_type::to_char_type(ch);
			pbump(1);
		}
		return traits_type::not_eof(ch);
	}

	int sync() override
	{
		const char *p = pbase();
		while (p < pptr() && !err_) {
			const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				err_ = n < 0 ? errno : EIO;
			else
				p += n;
		}
		setp(buf_, buf_ + sizeof(buf_));
		return err_ ? -1 : 0;
	}

private:
	int fd_;
	int err_ = 0;
	char buf_[4096];
};

} // namespace ledsim

#endif // LEDSIM_OUTBUF_H
