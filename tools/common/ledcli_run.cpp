// SPDX-License-Identifier: GPL-2.0-only
// Running one parsed command against a backend.
#include "ledcli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ledreport.h"
#include "ledscript.h"

namespace ledcli {

namespace {

struct context {
	const std::string &prog;
	const backend &be;
	const sink &io;

	void complain(const std::string &s) const { io.err(prog + ": " + s + "\n"); }

	// Prints a result; a failed write is the run's failure.  A reader
	// that went away (EPIPE: "ledctl watch | head -n 1", with SIGPIPE
	// ignored) ends it silently, as the core utilities end.
	int say(const std::string &s) const
	{
		const int e = io.out(s);
		if (!e)
			return exit_ok;
		if (e != EPIPE)
			complain(std::string("standard output: ") + std::strerror(e));
		return exit_failed;
	}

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

// The report's rows, as the board prints them.
int read_rows(const context &x, std::vector<ledreport::row> &rows)
{
	std::string text, why;

	int e = x.be.read_report(text);
	if (e)
		return x.system_error(e);
	if (!ledreport::parse(text, rows, why)) {
		x.complain(x.be.path + ": report not understood: " + why);
		return exit_failed;
	}
	return exit_ok;
}

// A slot without a lamp, as the board table leaves one: steady at colour
// 0 on GPIO line 0 (the module lights no lamp there and stores nothing).
bool holds_no_lamp(const ledreport::row &r, const struct led_status_req &st)
{
	return !r.blinking && st.status == LED_STATUS_LIT && st.color == 0 && r.gpio == 0;
}

// Whether the slot that answered `st` holds no lamp; only a steady colour
// 0 needs the report to tell.  `quiet`: a report that cannot be read or
// understood says nothing and leaves `empty` false.
int slot_empty(const context &x, const struct led_status_req &st, bool &empty, bool quiet)
{
	std::vector<ledreport::row> rows;
	std::string text, why;

	empty = false;
	if (st.status != LED_STATUS_LIT || st.color != 0)
		return exit_ok;
	if (quiet) {
		if (x.be.read_report(text) || !ledreport::parse(text, rows, why))
			return exit_ok;
	} else {
		const int ex = read_rows(x, rows);
		if (ex != exit_ok)
			return ex;
	}
	for (const ledreport::row &r : rows)
		if (r.index == st.index)
			empty = holds_no_lamp(r, st);
	return exit_ok;
}

// set: the module accepts a set on a slot without a lamp and changes
// nothing there; say so.  The query after it only tells: where it fails
// (an index the module took while all LEDs are forced, 19 say), the set's
// own answer stands.
int set(const context &x, const command &c)
{
	request req;
	command q;
	long rc = -1;
	bool empty = false;

	int ex = issue(x, c, req);
	if (ex != exit_ok)
		return ex;
	q.what = action::status;
	q.index = c.index;
	to_request(q, req);
	if (x.be.issue(req, rc) == 0 && rc == LED_OK)
		slot_empty(x, req.rec.status, empty, true);
	if (empty)
		x.complain("LED " + std::to_string(c.index) + ": the slot holds no LED; nothing was set");
	return exit_ok;
}

// The report's rows, with each steady row's lamp from a status query.
int rows_now(const context &x, std::vector<ledreport::row> &rows)
{
	int e = read_rows(x, rows);
	if (e != exit_ok)
		return e;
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
		r.color = req.rec.status.color;
		if (req.rec.status.status == LED_STATUS_DARK)
			r.state = ledreport::lamp::dark;
		else if (req.rec.status.status == LED_STATUS_LIT)
			r.state = holds_no_lamp(r, req.rec.status) ? ledreport::lamp::empty
								   : ledreport::lamp::lit;
	}
	return exit_ok;
}

std::string text_table(const std::vector<ledreport::row> &rows)
{
	std::string s = "LED  GPIO  PIN   STATE     COLOUR OR BLINK\n";
	char buf[256];
	for (const ledreport::row &r : rows) {
		const char *state = r.blinking				? "blinking"
				    : r.state == ledreport::lamp::lit	? "lit"
				    : r.state == ledreport::lamp::dark	? "dark"
				    : r.state == ledreport::lamp::empty ? "empty"
									: "steady";
		int n = std::snprintf(buf, sizeof(buf), "%-4u %-5d %-5d %-9s ", r.index,
				      static_cast<int>(r.gpio), r.pin, state);
		std::string line(buf, static_cast<size_t>(n));
		if (r.blinking) {
			std::snprintf(buf, sizeof(buf),
				      "%s/%s, pattern 0x%llx of %u steps, speed %u, %s",
				      ledreport::blink_color_words(r.color_low).c_str(),
				      ledreport::blink_color_words(r.color_high).c_str(),
				      static_cast<unsigned long long>(r.pattern), r.pattern_len,
				      r.speed,
				      r.times == LED_TIMES_ENDLESS
					      ? "endless"
					      : (std::to_string(r.times) + " steps left").c_str());
			line += buf;
		} else if (r.state == ledreport::lamp::empty) {
			line += "no lamp";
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
		       ledreport::blink_color_words(r.color_low) + "/" +
		       ledreport::blink_color_words(r.color_high) + ", speed " +
		       std::to_string(r.speed);
	if (r.state == ledreport::lamp::lit)
		return dot(r.color, true) + "  lit " + color_words(r.color);
	if (r.state == ledreport::lamp::dark)
		return dot(LED_COLOR_DOWN, false) + "  dark";
	if (r.state == ledreport::lamp::empty)
		return "   no lamp";
	return "?  steady";
}

// A frame as one line, for a pipe or a file: IDX=STATE[:COLOUR] per slot,
// "blinking:LOW/HIGH" for a blink.
std::string frame_line(const std::vector<ledreport::row> &rows)
{
	std::string s;
	for (const ledreport::row &r : rows) {
		s += (s.empty() ? "" : " ") + std::to_string(r.index) + "=";
		if (r.blinking)
			s += "blinking:" + ledreport::blink_color_words(r.color_low) + "/" +
			     ledreport::blink_color_words(r.color_high);
		else if (r.state == ledreport::lamp::lit || r.state == ledreport::lamp::dark)
			s += std::string(r.state == ledreport::lamp::lit ? "lit:" : "dark:") +
			     color_words(r.color);
		else
			s += r.state == ledreport::lamp::empty ? "empty" : "steady";
	}
	return s + "\n";
}

int watch(const context &x, const command &c)
{
	bool first = true;
	int ex = exit_ok, err = 0;

	do {
		std::vector<ledreport::row> rows;
		ex = rows_now(x, rows);
		if (ex != exit_ok)
			break;
		if (!x.io.terminal) {
			ex = x.say(frame_line(rows));
			if (ex != exit_ok)
				return ex;
			continue;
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
		first = false;
		ex = x.say(frame);
		if (ex != exit_ok)
			break;
	} while (x.be.pause(c.interval_ms, err));
	if (x.io.terminal && !first)
		x.io.out("\033[?25h");
	if (err) {
		x.complain(std::string("cannot wait between redraws: ") + std::strerror(err));
		return exit_failed;
	}
	return ex;
}

// The whole of a script file, or of standard input for "-"; 0 or errno.
int read_script(const std::string &path, std::string &text)
{
	FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "r");
	char buf[4096];
	size_t n;

	if (!f)
		return errno;
	text.clear();
	while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
		text.append(buf, n);
	const int e = std::ferror(f) ? (errno ? errno : EIO) : 0;
	if (f != stdin)
		std::fclose(f);
	return e;
}

// A script's commands in order, with its waits between them.  Every line
// is checked before the first runs, and each bad one is reported in the
// order of the lines; the first command that fails stops the script with
// its exit code, its message naming FILE:LINE.
int play(const context &x, const command &c)
{
	const std::string name = script_name(c.file);
	std::vector<script_step> steps;
	std::vector<command> cmds;
	std::string text, bad_wait;

	int e = read_script(c.file, text);
	if (e) {
		x.complain("cannot read " + name + ": " + std::strerror(e));
		return exit_usage;
	}
	// A bad wait line ends the parse; the steps before it still are
	// checked first, as they come first.
	const bool waits_ok = parse_script(text, steps, bad_wait);
	bool ok = waits_ok;
	for (const script_step &st : steps) {
		command one;
		std::string why;
		if (st.wait) {
			cmds.push_back(one);
			continue;
		}
		const std::string at = name + ":" + std::to_string(st.line) + ": ";
		if (!parse(st.args, one, why)) {
			x.complain(at + why);
			ok = false;
		} else if (one.what == action::play || one.what == action::watch) {
			x.complain(at + st.args[0] + ": not inside a script");
			ok = false;
		}
		cmds.push_back(one);
	}
	if (!waits_ok)
		x.complain(name + ":" + bad_wait);
	if (!ok)
		return exit_usage;
	for (size_t i = 0; i < steps.size(); i++) {
		const std::string at = name + ":" + std::to_string(steps[i].line);
		if (steps[i].wait) {
			int err = 0;
			if (!x.be.pause(static_cast<unsigned>(std::min<uint64_t>(steps[i].ms, ~0u)),
					err)) {
				x.complain(at + (err ? std::string(": cannot wait: ") + std::strerror(err)
						     : std::string(": interrupted")));
				return exit_failed;
			}
			continue;
		}
		const int ex = run(x.prog + ": " + at, cmds[i], x.be, x.io);
		if (ex != exit_ok)
			return ex;
	}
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
		return x.say(help_text(prog, c.topic));
	case action::version:
		return x.say(prog + " " + version() + "\n");
	case action::set:
		return set(x, c);
	case action::blink:
	case action::pattern:
	case action::force:
		return issue(x, c, req);
	case action::status: {
		bool empty = false;
		ex = issue(x, c, req);
		if (ex == exit_ok)
			ex = slot_empty(x, req.rec.status, empty, false);
		if (ex == exit_ok)
			ex = x.say(format_status(req.rec.status, c.format, empty) + "\n");
		return ex;
	}
	case action::report: {
		std::vector<ledreport::row> rows;
		ex = rows_now(x, rows);
		if (ex != exit_ok)
			return ex;
		return x.say(c.format == output::json  ? ledreport::to_json(rows)
			     : c.format == output::tsv ? ledreport::to_tsv(rows)
						       : text_table(rows));
	}
	case action::watch:
		return watch(x, c);
	case action::play:
		return play(x, c);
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
