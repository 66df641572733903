// SPDX-License-Identifier: GPL-2.0-only
// The stream forms of run and main (library ledcli_stream).
#include "ledcli_stream.h"

#include <cerrno>
#include <ostream>

namespace ledcli {

namespace {

sink streams(std::ostream &out, std::ostream &err)
{
	sink io;
	io.out = [&out](const std::string &s) {
		errno = 0;
		out << s << std::flush;
		return out ? 0 : errno ? errno : EIO;
	};
	io.err = [&err](const std::string &s) { err << s << std::flush; };
	return io;
}

} // namespace

int run(const std::string &prog, const command &cmd, const backend &be, std::ostream &out,
	std::ostream &err)
{
	return run(prog, cmd, be, streams(out, err));
}

int main(const std::string &prog, const std::vector<std::string> &args, const backend &be,
	 std::ostream &out, std::ostream &err)
{
	return main(prog, args, be, streams(out, err));
}

} // namespace ledcli
