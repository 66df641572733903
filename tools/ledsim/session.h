// SPDX-License-Identifier: GPL-2.0-only
// A ledsim run: the machine, ledctl's commands executed on it, a script
// played against virtual time, and the reports asked for on the way.
#ifndef LEDSIM_SESSION_H
#define LEDSIM_SESSION_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/ledcli.h"
#include "tools/ledsim/machine.h"
#include "tools/ledsim/script.h"

namespace ledsim {

struct options {
	uint32_t hz = 100;
	timer_model timers = timer_model::exact;
	bool have_load_tick = false;	// else machine::linux_start(hz)
	uint32_t load_tick = 0;		// the tick counter at load
	bool keep_going = false;	// a refused command neither stops nor fails the run
	bool quiet = false;		// no result lines (commands' own output stays)
	std::vector<uint64_t> report_at;	// ms
	std::string source = "ledsim";	// names the script in messages
};

// A command's result code with ledctl's name for it: "0 LED_OK",
// "1103 LED_ERR_INDEX"; "(unknown code)" after a code without a name.
std::string result_text(long value);

class session {
public:
	session(const options &opt, std::ostream &out, std::ostream &err);

	machine &board() { return m_; }

	// Runs one command (ledctl's words) now: prints what ledctl prints,
	// after a line with the virtual time and the command's result code
	// (on the error stream when the command asks for --json or --tsv).
	// Returns ledctl's exit code.  `line` (0: none) names the script line
	// in messages.
	int command(const std::vector<std::string> &args, const std::string &text, int line = 0);

	// Moves virtual time on to tick `t`, printing the reports due on the
	// way (each at its tick, before that tick's commands).
	void reach(uint32_t t);

	// The script, played from the current tick on: commands at once,
	// waits as time.  run_due() runs the steps due now; the script stops
	// at the first command that fails, unless keep_going.
	void load(const std::vector<script_step> &steps);
	void run_due();
	bool script_done() const { return next_ >= steps_.size() || stopped_; }
	uint32_t script_next() const { return at_; }	// tick of the next step
	// 0, or the exit code of the first command that failed.
	int status() const { return status_; }

	// Batch mode: plays the script up to and including tick `until`.
	int play(uint32_t until);

	// Checks every command of the script with ledctl's parser before
	// anything runs; prints each misuse.  False if there was any.
	bool check(const std::vector<script_step> &steps);

	// Prints "ledsim> " after each script command (live mode).
	void set_echo(bool on) { echo_ = on; }

private:
	std::string where(int line) const;
	static bool parse(const std::vector<std::string> &args, ledcli::command &cmd,
			  std::string &why);

	options opt_;
	std::ostream &out_;
	std::ostream &err_;
	machine m_;
	ledcli::backend be_;
	// What the command being run got from the module: the last call's
	// value and errno, and whether it reached the module at all.
	long value_ = 0;
	int errno_ = 0;
	bool reached_ = false;
	std::vector<uint32_t> reports_;	// ticks still to report at, ascending
	std::vector<script_step> steps_;
	size_t next_ = 0;	// next script step
	uint32_t at_ = 0;	// and the tick it runs at
	bool stopped_ = false;
	int status_ = 0;
	bool echo_ = false;
};

} // namespace ledsim

#endif // LEDSIM_SESSION_H
