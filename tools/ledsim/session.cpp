// SPDX-License-Identifier: GPL-2.0-only
// Commands, scripts and reports on the simulated board.

#include "tools/ledsim/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "tools/common/ledcli_stream.h"

namespace ledsim {

std::string result_text(long value)
{
	const char *name = ledcli::result_name(value);
	return std::to_string(value) + " " + (name ? name : "(unknown code)");
}

session::session(const options &opt, std::ostream &out, std::ostream &err)
	: opt_(opt), out_(out), err_(err), m_(opt.hz, opt.timers,
	     opt.have_load_tick ? opt.load_tick : machine::linux_start(opt.hz))
{
	be_.path = "simulated " LED_CTL_PATH;
	be_.read_report = [this](std::string &text) {
		text = m_.report();
		reached_ = true;
		return 0;
	};
	be_.issue = [this](ledcli::request &req, long &result) {
		const sim::sysret r = m_.ioctl(static_cast<unsigned int>(req.nr), &req.rec,
					       req.size);
		reached_ = true;
		value_ = r.value;
		errno_ = r.err;
		if (r.err)
			return r.err;
		result = r.value;
		return 0;
	};
	be_.pause = [](unsigned, int &why) {
		why = 0;
		return false;
	};
	for (uint64_t ms : opt.report_at)
		reports_.push_back(m_.ticks_for_ms(ms));
	std::sort(reports_.begin(), reports_.end());
}

std::string session::where(int line) const
{
	return line ? "ledsim: " + opt_.source + ":" + std::to_string(line) : "ledsim";
}

int session::command(const std::vector<std::string> &args, const std::string &text, int line)
{
	ledcli::command cmd;
	std::string why;

	reach(m_.now());
	if (!parse(args, cmd, why)) {
		err_ << where(line) << ": " << why << "; try 'ledsim --help'\n";
		return ledcli::exit_usage;
	}
	value_ = 0;
	errno_ = 0;
	reached_ = false;
	std::ostringstream said;
	const int rc = ledcli::run(where(line), cmd, be_, said, err_);
	if (reached_)
		m_.mark(text, value_, errno_);
	// The result line, unless quiet or the command never reached the
	// module (help); on standard error when the command's output is data
	// (--json, --tsv), so that standard output holds the data alone.
	if (reached_ && !opt_.quiet) {
		std::ostream &log = cmd.format == ledcli::output::text ? out_ : err_;
		char head[64];
		std::snprintf(head, sizeof(head), "[%9.2f s] ",
			      static_cast<double>(m_.now()) / m_.hz());
		log << head << text << " -> ";
		if (errno_)
			log << "failed: " << std::strerror(errno_) << "\n";
		else
			log << result_text(value_) << "\n";
		log << std::flush;
	}
	out_ << said.str() << std::flush;
	return rc;
}

void session::reach(uint32_t t)
{
	for (;;) {
		while (!reports_.empty() && reports_.front() <= m_.now()) {
			if (reports_.front() == m_.now())
				out_ << m_.report();
			reports_.erase(reports_.begin());
		}
		if (m_.now() >= t)
			break;
		m_.tick();
	}
}

// ledctl's parser, less play and watch: on virtual time it would never end, and
// live mode is the moving picture.
bool session::parse(const std::vector<std::string> &args, ledcli::command &cmd, std::string &why)
{
	if (!ledcli::parse(args, cmd, why))
		return false;
	if (cmd.what == ledcli::action::play) {
		why = "play: ledsim plays a script with --script FILE";
		return false;
	}
	if (cmd.what != ledcli::action::watch)
		return true;
	why = "watch: ledsim's live mode (on a terminal) shows the lamps";
	return false;
}

bool session::check(const std::vector<script_step> &steps)
{
	bool ok = true;

	for (const script_step &st : steps) {
		ledcli::command cmd;
		std::string why;
		if (st.wait || parse(st.args, cmd, why))
			continue;
		err_ << where(st.line) << ": " << why << "\n";
		ok = false;
	}
	return ok;
}

void session::load(const std::vector<script_step> &steps)
{
	steps_ = steps;
	next_ = 0;
	at_ = m_.now();
	stopped_ = false;
}

void session::run_due()
{
	while (!script_done() && at_ <= m_.now()) {
		const script_step &st = steps_[next_++];
		if (st.wait) {
			at_ = m_.now() + m_.ticks_for_ms(st.ms);
			continue;
		}
		if (echo_)
			out_ << st.text << "\n";
		const int rc = command(st.args, st.text, st.line);
		if (echo_)
			out_ << "ledsim> " << std::flush;
		if (!rc || (rc == ledcli::exit_refused && opt_.keep_going))
			continue;
		if (!status_)
			status_ = rc;
		if (!opt_.keep_going)
			stopped_ = true;
	}
}

int session::play(uint32_t until)
{
	for (;;) {
		run_due();
		if (script_done() || at_ > until)
			break;
		reach(at_);
	}
	reach(until);
	return status_;
}

} // namespace ledsim
