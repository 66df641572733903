// SPDX-License-Identifier: GPL-2.0-only
// ledcli's backend on the simulated kernel, for the tools' tests.
#ifndef LED_TOOLS_SIM_BACKEND_H
#define LED_TOOLS_SIM_BACKEND_H

#include <cerrno>
#include <string>

#include "ledcli.h"
#include "sim/sim.h"

namespace tooltest {

// The page where records are handed to the module.
constexpr unsigned long record_page = 0x30000ul;

inline ledcli::backend sim_backend()
{
	ledcli::backend be;
	be.path = LED_CTL_PATH;
	be.read_report = [](std::string &text) {
		sim::ctl_file f;
		if (!f.open())
			return ENOENT;
		text = f.read_all(512);	// in pieces, as a small reader would
		return 0;
	};
	be.issue = [](ledcli::request &req, long &result) {
		sim::ctl_file f;
		if (!f.open())
			return ENOENT;
		sim::map(record_page, sim::page_size, sim::perm::read_write);
		sim::poke(record_page, &req.rec, sizeof(req.rec));
		sim::sysret r = f.ioctl(static_cast<unsigned int>(req.nr), record_page);
		sim::peek(record_page, &req.rec, sizeof(req.rec));
		if (r.value < 0)
			return r.err;
		result = r.value;
		return 0;
	};
	be.pause = [](unsigned ms, int &err) {
		sim::advance(ms / 10);
		err = 0;
		return false;
	};
	return be;
}

} // namespace tooltest

#endif // LED_TOOLS_SIM_BACKEND_H
