// SPDX-License-Identifier: GPL-2.0-only
// Running one parsed command against a backend.
#include "ledcli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ledreport.h"

namespace ledcli {

namespace {

struct context {
	const std::string &prog;
	const backend &be;
	const sink &io;

	void say(const std::string &s) const { io.out(s); }
	void complain(const std::string &s) const { io.err(prog + ": " + s + "\n"); }

	int system_error(int e) const
	{
		if (e == ENOENT)
			complain(be.path + ": not found (is led_drv loaded?)");
		else
			complain(be.path + ": " + std::strerror(e));
		return exit_failed;
	}
};

// Issues `c`; on success `req` holds what the module wrote back.
int issue(const context &x, const command &c, request &req)
{
	long rc = 0;

	to_request(c, req);
	int e = x.be.issue(req, rc);
	if (e)
		return x.system_error(e);
	if (rc != LED_OK) {
		x.complain(refusal(c, rc));
		return exit_refused;
	}
	return exit_ok;
}

// The report's rows, with each steady row's lamp from a status query.
int rows_now(const context &x, std::vector<ledreport::row> &rows)
{
	std::string text, why;

	int e = x.be.read_report(text);
	if (e)
		return x.system_error(e);
	if (!ledreport::parse(text, rows, why)) {
		x.complain(x.be.path + ": report not understood: " + why);
		return exit_failed;
	}
	for (ledreport::row &r : rows) {
		command q;
		request req;
		q.what = action::status;
		q.index = r.index;
		int ex = issue(x, q, req);
		if (ex != exit_ok)
			return ex;
		if (r.blinking)
			continue;
		if (req.rec.status.status == LED_STATUS_LIT)
			r.state = ledreport::lamp::lit;
		else if (req.rec.status.status == LED_STATUS_DARK)
			r.state = ledreport::lamp::dark;
		r.color = req.rec.status.color;
	}
	return exit_ok;
}

std::string text_table(const std::vector<ledreport::row> &rows)
{
	std::string s = "LED  GPIO  PIN   STATE     COLOUR OR BLINK\n";
	char buf[256];
	for (const ledreport::row &r : rows) {
		const char *state = r.blinking			       ? "blinking"
				    : r.state == ledreport::lamp::lit  ? "lit"
				    : r.state == ledreport::lamp::dark ? "dark"
								       : "steady";
		int n = std::snprintf(buf, sizeof(buf), "%-4u %-5d %-5d %-9s ", r.index,
				      static_cast<int>(r.gpio), r.pin, state);
		std::string line(buf, static_cast<size_t>(n));
		if (r.blinking) {
			std::snprintf(buf, sizeof(buf),
				      "%s/%s, pattern 0x%llx of %u steps, speed %u, %s",
				      color_words(r.color_low).c_str(),
				      color_words(r.color_high).c_str(),
				      static_cast<unsigned long long>(r.pattern), r.pattern_len,
				      r.speed,
				      r.times == LED_TIMES_ENDLESS
					      ? "endless"
					      : (std::to_string(r.times) + " steps left").c_str());
			line += buf;
		} else if (r.state != ledreport::lamp::unknown) {
			line += color_words(r.color);
		}
		s += line + "\n";
	}
	return s;
}

// ANSI colour of a lamp colour code: the lowest named bit wins.
const char *sgr(uint32_t color)
{
	if (color == LED_COLOR_DOWN)
		return "2";
	if (color & LED_COLOR_GREEN)
		return "1;32";
	if (color & LED_COLOR_RED)
		return "1;31";
	if (color & LED_COLOR_ORANGE)
		return "1;38;5;208";
	if (color & LED_COLOR_YELLOW)
		return "1;33";
	if (color & LED_COLOR_BLUE)
		return "1;34";
	return "1;37";
}

std::string lamp_of(const ledreport::row &r)
{
	std::string s;
	auto dot = [](uint32_t color, bool lit) {
		return std::string("\033[") + sgr(lit ? color : LED_COLOR_DOWN) + "m" +
		       (lit ? "\u25cf" : "\u25cb") + "\033[0m";
	};
	if (r.blinking)
		return dot(r.color_low, r.color_low != LED_COLOR_DOWN) +
		       dot(r.color_high, r.color_high != LED_COLOR_DOWN) + " blinking " +
		       color_words(r.color_low) + "/" + color_words(r.color_high) +
		       ", speed " + std::to_string(r.speed);
	if (r.state == ledreport::lamp::lit)
		return dot(r.color, true) + "  lit " + color_words(r.color);
	if (r.state == ledreport::lamp::dark)
		return dot(LED_COLOR_DOWN, false) + "  dark";
	return "?  steady";
}

int watch(const context &x, const command &c)
{
	bool first = true;

	do {
		std::vector<ledreport::row> rows;
		int ex = rows_now(x, rows);
		if (ex != exit_ok) {
			if (!first)
				x.say("\033[?25h");
			return ex;
		}
		// Home and clear to the end of each line: redraws in place.
		std::string frame = first ? "\033[?25l\033[2J\033[H" : "\033[H";
		frame += x.be.path + " every " + std::to_string(c.interval_ms) +
			 " ms, Ctrl-C ends\033[K\n\033[K\n";
		for (const ledreport::row &r : rows) {
			char head[32];
			std::snprintf(head, sizeof(head), "LED %2u  ", r.index);
			frame += head + lamp_of(r) + "\033[K\n";
		}
		x.say(frame);
		first = false;
	} while (x.be.pause(c.interval_ms));
	x.say("\033[?25h");
	return exit_ok;
}

} // namespace

int run(const std::string &prog, const command &c, const backend &be, const sink &io)
{
	context x = { prog, be, io };
	request req;
	int ex;

	switch (c.what) {
	case action::help:
		x.say(help_text(prog));
		return exit_ok;
	case action::version:
		x.say(prog + " " + version() + "\n");
		return exit_ok;
	case action::set:
	case action::blink:
	case action::pattern:
	case action::force:
		return issue(x, c, req);
	case action::status:
		ex = issue(x, c, req);
		if (ex == exit_ok)
			x.say(format_status(req.rec.status, c.format) + "\n");
		return ex;
	case action::report: {
		std::vector<ledreport::row> rows;
		ex = rows_now(x, rows);
		if (ex != exit_ok)
			return ex;
		x.say(c.format == output::json ? ledreport::to_json(rows)
		      : c.format == output::tsv ? ledreport::to_tsv(rows)
		      : text_table(rows));
		return exit_ok;
	}
	case action::watch:
		return watch(x, c);
	}
	return exit_usage;
}

int main(const std::string &prog, const std::vector<std::string> &args, const backend &be,
	 const sink &io)
{
	command c;
	std::string why;

	if (!parse(args, c, why)) {
		io.err(prog + ": " + why + "; try '" + prog + " --help'\n");
		return exit_usage;
	}
	return run(prog, c, be, io);
}

} // namespace ledcli
