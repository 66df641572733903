// SPDX-License-Identifier: GPL-2.0-only
// ledsim's scripts are ledctl's (tools/common/ledscript.h).
#ifndef LEDSIM_SCRIPT_H
#define LEDSIM_SCRIPT_H

#include "tools/common/ledscript.h"

namespace ledsim {

using ledcli::parse_duration;
using ledcli::parse_script;
using ledcli::script_step;
using ledcli::split_words;

} // namespace ledsim

#endif // LEDSIM_SCRIPT_H
