// SPDX-License-Identifier: GPL-2.0-only
// ledcli's run and main onto streams, for ledsim and the tests.  ledctl
// uses the sink forms of ledcli.h and links no iostreams: on a board they
// would be most of its size.
#ifndef LEDCLI_STREAM_H
#define LEDCLI_STREAM_H

#include <ostream>

#include "ledcli.h"

namespace ledcli {

// run and main of ledcli.h, each write flushed.
int run(const std::string &prog, const command &cmd, const backend &be, std::ostream &out,
	std::ostream &err);
int main(const std::string &prog, const std::vector<std::string> &args, const backend &be,
	 std::ostream &out, std::ostream &err);

} // namespace ledcli

#endif // LEDCLI_STREAM_H
