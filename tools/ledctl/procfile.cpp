// SPDX-License-Identifier: GPL-2.0-only
// ledctl's backend: read(2) and ioctl(2) on the control file.
#include "procfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace ledctl {

namespace {

volatile sig_atomic_t stop;
// A pipe that the signal handler writes to, so that a signal ends a wait
// even when it comes just before the wait begins.
int wake[2] = { -1, -1 };

void on_signal(int)
{
	const int saved = errno;

	stop = 1;
	if (write(wake[1], "", 1) < 0) {
		// Full: a wake-up is already waiting.
	}
	errno = saved;
}

// Opens the file, runs `fn` on it, closes it; 0 or an errno value.
template <class F> int with_file(const std::string &path, F fn)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int e = fn(fd);
	close(fd);
	return e;
}

int read_report(const std::string &path, std::string &text)
{
	text.clear();
	return with_file(path, [&](int fd) {
		char buf[4096];
		for (;;) {
			ssize_t n = read(fd, buf, sizeof(buf));
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0)
				return errno;
			if (n == 0)
				return 0;
			text.append(buf, static_cast<size_t>(n));
		}
	});
}

int issue(const std::string &path, ledcli::request &req, long &result)
{
	return with_file(path, [&](int fd) {
		int rc = ioctl(fd, req.nr, &req.rec);
		if (rc < 0)
			return errno;
		result = rc;
		return 0;
	});
}

// CLOCK_MONOTONIC in nanoseconds; false when it cannot be read.
bool now_ns(uint64_t &ns)
{
	struct timespec ts;

	if (clock_gettime(CLOCK_MONOTONIC, &ts))
		return false;
	ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
	return true;
}

// Waits with poll(2), whose timeout is a number of milliseconds, until
// the clock says the time has passed.  Not nanosleep(2): a 32-bit kernel
// built without COMPAT_32BIT_TIME answers it with ENOSYS, and a wait that
// returns at once would run a script's lines back to back.  SIGINT and
// SIGTERM end the wait (watch then draws no more; play stops).
bool pause_ms(unsigned ms, int &err)
{
	uint64_t now, end;

	err = 0;
	if (wake[0] < 0) {
		if (pipe2(wake, O_CLOEXEC | O_NONBLOCK)) {
			err = errno;
			return false;
		}
		struct sigaction sa = {};
		sa.sa_handler = on_signal;
		sigaction(SIGINT, &sa, nullptr);
		sigaction(SIGTERM, &sa, nullptr);
	}
	if (!now_ns(now)) {
		err = errno;
		return false;
	}
	end = now + static_cast<uint64_t>(ms) * 1000000u;
	while (!stop && now < end) {
		struct pollfd p = { wake[0], POLLIN, 0 };
		const uint64_t left_ms = (end - now + 999999) / 1000000;
		if (poll(&p, 1, static_cast<int>(std::min<uint64_t>(left_ms, INT_MAX))) < 0 &&
		    errno != EINTR) {
			err = errno;
			return false;
		}
		if (!now_ns(now)) {
			err = errno;
			return false;
		}
	}
	return !stop;
}

} // namespace

ledcli::backend proc_backend(const std::string &path)
{
	ledcli::backend be;
	be.path = path;
	be.read_report = [path](std::string &text) { return read_report(path, text); };
	be.issue = [path](ledcli::request &req, long &result) {
		return issue(path, req, result);
	};
	be.pause = pause_ms;
	return be;
}

} // namespace ledctl
