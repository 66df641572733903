// SPDX-License-Identifier: GPL-2.0-only
//
// The board build's C++ runtime (tools/ledctl/Makefile): libstdc++ and
// libgcc are linked in statically, and ledctl is compiled without
// exceptions, so that only the C library is needed on the board.  What
// can still end it from inside the library (memory exhausted, a broken
// invariant) reaches std::terminate.  libstdc++'s default handler for it
// prints the exception's demangled type, which links the demangler, a
// quarter of the program; this one says what happened in a fixed line.
#include <cstdlib>

#include <unistd.h>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
	static const char msg[] = "ledctl: out of memory or internal error, aborted\n";

	if (write(STDERR_FILENO, msg, sizeof(msg) - 1) < 0) {
		// Nothing left to tell it to.
	}
	std::abort();
}

} // namespace __gnu_cxx
