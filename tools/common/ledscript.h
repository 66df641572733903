// SPDX-License-Identifier: GPL-2.0-only
//
// Scripts of ledctl commands, as `ledctl play` and ledsim run them: one
// command a line, "wait MS" lines ("wait 2s" too) and "# comments".  The
// commands themselves are parsed by ledctl's parser.
#ifndef LEDSCRIPT_H
#define LEDSCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

namespace ledcli {

struct script_step {
	int line;			// 1-based line number in the script
	bool wait;			// a wait (ms) or a command (args)
	uint64_t ms;
	std::vector<std::string> args;	// the command's words
	std::string text;		// the command as written, comment dropped
};

// How messages name a script: "stdin" for "-", else the path.
std::string script_name(const std::string &path);

// Parses a duration: a number of milliseconds, or a number with the unit
// ms or s ("250", "250ms", "10s"), up to some 10^12 ms.  False for anything
// else.
bool parse_duration(const std::string &s, uint64_t &ms);

// Splits one line into words at blanks and tabs; a word starting with '#'
// begins a comment.
std::vector<std::string> split_words(const std::string &line);

// Parses a whole script.  Blank and comment lines give no step.  Only the
// wait lines are checked here; on a bad one returns false with `err` as
// "N: ..." (N the line), for the caller to put its file name before, and
// `steps` holding the lines before it.
bool parse_script(const std::string &text, std::vector<script_step> &steps, std::string &err);

} // namespace ledcli

#endif // LEDSCRIPT_H
