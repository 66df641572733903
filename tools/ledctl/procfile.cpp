// SPDX-License-Identifier: GPL-2.0-only
// ledctl's backend: read(2) and ioctl(2) on the control file.
#include "procfile.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace ledctl {

namespace {

volatile sig_atomic_t stop;

void on_signal(int)
{
	stop = 1;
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

bool pause_ms(unsigned ms)
{
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	struct timespec ts = { static_cast<time_t>(ms / 1000),
			       static_cast<long>(ms % 1000) * 1000000L };
	if (!stop)
		nanosleep(&ts, nullptr);	// a signal cuts it short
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
