// SPDX-License-Identifier: GPL-2.0-only
// Live mode: the lamps in a terminal, in real time, with a command prompt.
#ifndef LEDSIM_LIVE_H
#define LEDSIM_LIVE_H

#include <string>
#include <vector>

#include "tools/ledsim/script.h"
#include "tools/ledsim/session.h"

namespace ledsim {

// The panel's text for the lamps as they are now: a line of LED numbers
// and a line of cells, "[G]" for a lit green lamp (R red, O orange,
// Y yellow, B blue, W any other colour) and "[ ]" for a dark one, five
// columns a lamp; with `ansi`, lit cells are drawn in their colour.  The
// lamps go `per_row` to a pair of lines (all of them when 0), so that the
// panel fits a narrow terminal.
std::vector<std::string> panel_lines(const machine &m, bool ansi, size_t per_row = 0);

// Runs in the terminal on stdin/stdout until "quit", "exit", Ctrl-C, or
// the end of input once the script is done, advancing the board one tick
// per 1/HZ second and redrawing at every change; plays `steps` (if any) at
// their times.  Returns 0, or the
// first failing exit code of the script unless keep_going.
int run_live(session &s, const std::vector<script_step> &steps);

} // namespace ledsim

#endif // LEDSIM_LIVE_H
