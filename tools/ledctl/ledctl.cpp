// SPDX-License-Identifier: GPL-2.0-only
// ledctl: the board's LEDs from the command line, through /proc/qv_led.
#include <cstdio>
#include <string>
#include <vector>

#include "ledcli.h"
#include "procfile.h"

namespace {

void put(FILE *f, const std::string &s)
{
	std::fwrite(s.data(), 1, s.size(), f);
	std::fflush(f);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	ledcli::sink io;
	io.out = [](const std::string &s) { put(stdout, s); };
	io.err = [](const std::string &s) { put(stderr, s); };
	return ledcli::main("ledctl", args, ledctl::proc_backend(LED_CTL_PATH), io);
}
