// SPDX-License-Identifier: GPL-2.0-only
// ledctl's backend: the real control file.
#ifndef LEDCTL_PROCFILE_H
#define LEDCTL_PROCFILE_H

#include "ledcli.h"

namespace ledctl {

// Commands and reads on the control file at `path`; a pause (watch's,
// a script's wait) ends at SIGINT or SIGTERM.
ledcli::backend proc_backend(const std::string &path);

} // namespace ledctl

#endif // LEDCTL_PROCFILE_H
