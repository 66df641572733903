// SPDX-License-Identifier: GPL-2.0-only
// ledctl: the board's LEDs from the command line, through /proc/qv_led.
#include <iostream>
#include <string>
#include <vector>

#include "ledcli.h"
#include "procfile.h"

int main(int argc, char **argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	return ledcli::main("ledctl", args, ledctl::proc_backend(LED_CTL_PATH), std::cout,
			    std::cerr);
}
