// SPDX-License-Identifier: GPL-2.0-only
// ledctl: the board's LEDs from the command line, through /proc/qv_led.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "ledcli.h"
#include "procfile.h"

#include <unistd.h>

namespace {

// 0, or the errno value of a write that failed.
int put(FILE *f, const std::string &s)
{
	errno = 0;
	if (std::fwrite(s.data(), 1, s.size(), f) == s.size() && std::fflush(f) == 0)
		return 0;
	return errno ? errno : EIO;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	ledcli::sink io;
	io.out = [](const std::string &s) { return put(stdout, s); };
	io.err = [](const std::string &s) { put(stderr, s); };
	io.terminal = isatty(STDOUT_FILENO) == 1;
	return ledcli::main("ledctl", args, ledctl::proc_backend(LED_CTL_PATH), io);
}
