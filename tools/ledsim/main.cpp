// SPDX-License-Identifier: GPL-2.0-only
// ledsim: the board's LEDs on the simulated kernel, live in a terminal or
// in virtual time with a waveform, a timing diagram and status reports.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/ledcli.h"
#include "tools/ledsim/from_trace.h"
#include "tools/ledsim/live.h"
#include "tools/ledsim/outbuf.h"
#include "tools/ledsim/script.h"
#include "tools/ledsim/session.h"
#include "tools/ledsim/svg.h"
#include "tools/ledsim/vcd.h"

namespace {

const char usage[] =
	"usage: ledsim [OPTIONS] [COMMAND ARGS...]\n"
	"\n"
	"Runs the LED module's own code on a simulated kernel.  Without a script\n"
	"or a command, on a terminal, it shows the board's 12 lamps live, in real\n"
	"time, with a prompt for ledctl's commands (\"quit\" leaves).  With\n"
	"--script or a command it runs in virtual time, as fast as it can; a\n"
	"command given here runs first, at the load.  Each command's result line\n"
	"(\"[ TIME s] COMMAND -> CODE\") goes to standard output, or to standard\n"
	"error when the command asks for --json or --tsv, so that the output holds\n"
	"the data alone.  Options stand anywhere, before or after the command;\n"
	"\"--\" ends them.\n"
	"\n"
	"  --script FILE    ledctl commands, one a line, with \"wait MS\" lines and\n"
	"                   \"# comments\"; - reads standard input\n"
	"  --until TIME     end of the run (default: the script's end); TIME in\n"
	"                   ms, or with the unit ms or s (10s)\n"
	"  --hz N           the kernel's tick rate (default 100, the board's)\n"
	"  --timers MODEL   exact: timers run at their expiry, as on the board's\n"
	"                   3.18 kernel (default); wheel: as Linux 4.8+ rounds them\n"
	"  --load-tick N    the kernel's tick counter at load (default: 300 s of\n"
	"                   ticks before the 32-bit wrap, as Linux starts it)\n"
	"  --vcd FILE       value change dump: a wire per GPIO line, the colour\n"
	"                   code last driven per LED; its time unit is the tick\n"
	"                   where that is a power of ten of seconds (10 ms at\n"
	"                   100 Hz), else the largest such unit that divides it\n"
	"                   (1 ms at 250 Hz)\n"
	"  --svg FILE       timing diagram of every lamp, time in ms\n"
	"  --png FILE       the same diagram as PNG (through rsvg-convert)\n"
	"  --trace FILE     the GPIO calls that took effect, one a line:\n"
	"                   TICK LINE LEVEL, ticks counted from the load\n"
	"  --title TEXT     the diagram's title (default: the script's name)\n"
	"  --report-at TIME print the status report at TIME (repeatable)\n"
	"  --keep-going     a refused command neither stops the script nor fails\n"
	"                   the run\n"
	"  --live           live mode, playing the script (if any) in real time\n"
	"  --from-trace FILE  draw a board's lamps from its led_drv trace events\n"
	"                   (tracefs's trace file or trace-cmd report) instead of\n"
	"                   running a script: --vcd, --svg or --trace; ticks from\n"
	"                   --load-tick or the first event, --hz or the trace's own\n"
	"  --lost-events    draw a trace that lost events (\"[LOST N EVENTS]\",\n"
	"                   \"[N EVENTS DROPPED]\"), marking where, instead of\n"
	"                   refusing it\n"
	"  -q, --quiet      no result lines (a command's own output still prints)\n"
	"  -h, --help       this help; -v, --version the version\n"
	"\n"
	"Exit status: as ledctl's for the first command that failed (1 refused,\n"
	"2 misuse, 3 failed), else 0; 2 for a bad option or script.\n"
	"\n"
	"The commands:\n";

int misuse(const std::string &what)
{
	std::cerr << "ledsim: " << what << "\ntry 'ledsim --help'\n";
	return ledcli::exit_usage;
}

bool write_file(const std::string &path, const std::string &text)
{
	std::ofstream f(path, std::ios::binary);
	if (f)
		f << text;
	if (f)
		f.close();
	if (!f) {
		std::cerr << "ledsim: cannot write " << path << ": " << std::strerror(errno) << "\n";
		return false;
	}
	return true;
}

bool parse_u32(const std::string &s, uint32_t lo, uint32_t hi, uint32_t &out)
{
	char *end = nullptr;
	errno = 0;
	const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
	if (s.empty() || s[0] == '-' || *end || errno || v < lo || v > hi)
		return false;
	out = static_cast<uint32_t>(v);
	return true;
}

std::string trace_text(const ledsim::recording &rec)
{
	std::ostringstream o;
	for (const ledsim::drive &d : rec.drives)
		o << d.tick << ' ' << d.line << ' ' << d.level << '\n';
	return o.str();
}

std::string shell_quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

} // namespace

static int run_ledsim(int argc, char **argv)
{
	ledsim::options opt;
	std::string script_path, vcd, svg, png, title, trace, from_trace;
	uint64_t until_ms = 0;
	bool have_until = false, live = false;
	std::vector<std::string> cmd;
	const std::map<std::string, std::string *> files = {
		{ "--script", &script_path }, { "--vcd", &vcd }, { "--svg", &svg },
		{ "--png", &png }, { "--title", &title }, { "--trace", &trace },
		{ "--from-trace", &from_trace },
	};
	bool have_hz = false, have_timers = false, lost_ok = false;

	// ledsim's options stand anywhere, as ledctl's do; "--" ends them.  The
	// command's own options (--json, --tsv, --interval, and --help and
	// --version after a command) go with its words to ledctl's parser.
	bool help = false, version = false, ended = false, have_words = false;
	for (int i = 1; i < argc; i++) {
		const std::string a = argv[i];
		auto value = [&](std::string &v) {
			if (i + 1 >= argc)
				return false;
			v = argv[++i];
			return true;
		};
		std::string v;
		if (ended || a.size() < 2 || a[0] != '-') {
			cmd.push_back(a);
			have_words = true;
		} else if (a == "--") {
			cmd.push_back(a);
			ended = true;
		} else if (a == "-h" || a == "--help") {
			help = true;
			cmd.push_back(a);
		} else if (a == "-v" || a == "--version") {
			version = true;
			cmd.push_back(a);
		} else if (a == "--json" || a == "--tsv" || a.compare(0, 10, "--interval") == 0) {
			cmd.push_back(a);
			if (a == "--interval" && value(v))
				cmd.push_back(v);
		} else if (files.count(a)) {
			if (!value(*files.at(a)))
				return misuse(a + " needs a " + (a == "--title" ? "text" : "file"));
		} else if (a == "--until") {
			if (!value(v) || !ledsim::parse_duration(v, until_ms))
				return misuse("--until needs a time (ms, or with ms or s)");
			have_until = true;
		} else if (a == "--hz") {
			if (!value(v) || !parse_u32(v, 1, 10000, opt.hz))
				return misuse("--hz needs a tick rate from 1 to 10000");
			have_hz = true;
		} else if (a == "--timers") {
			if (!value(v) || (v != "exact" && v != "wheel"))
				return misuse("--timers takes exact|wheel");
			opt.timers = v == "wheel" ? ledsim::timer_model::wheel : ledsim::timer_model::exact;
			have_timers = true;
		} else if (a == "--load-tick") {
			if (!value(v) || !parse_u32(v, 0, UINT32_MAX, opt.load_tick))
				return misuse("--load-tick needs a tick counter value (0 to 4294967295)");
			opt.have_load_tick = true;
		} else if (a == "--report-at") {
			uint64_t ms;
			if (!value(v) || !ledsim::parse_duration(v, ms))
				return misuse("--report-at needs a time (ms, or with ms or s)");
			opt.report_at.push_back(ms);
		} else if (a == "--lost-events") {
			lost_ok = true;
		} else if (a == "--keep-going") {
			opt.keep_going = true;
		} else if (a == "--live") {
			live = true;
		} else if (a == "-q" || a == "--quiet") {
			opt.quiet = true;
		} else {
			return misuse("unknown option '" + a + "'");
		}
	}

	// "ledsim --help" and "ledsim help": the whole help; "ledsim help set"
	// and "ledsim set --help" run as commands, giving that command's.
	if ((help && !have_words) || (cmd.size() == 1 && cmd[0] == "help")) {
		std::cout << usage << ledcli::help_text("ledsim");
		return 0;
	}
	if (version && !have_words) {
		std::cout << "ledsim " << ledcli::version() << "\n";
		return 0;
	}
	if (!have_words && !cmd.empty() && cmd[0] != "--")
		return misuse("'" + cmd[0] + "' is a command's option, and no command was given");
	if (!have_words)
		cmd.clear();

	if (!from_trace.empty()) {
		if (!png.empty() || !script_path.empty() || !cmd.empty() || live ||
		    !opt.report_at.empty() || have_until || have_timers || opt.keep_going)
			return misuse("--from-trace draws a trace: it takes --vcd, --svg, --trace, "
				      "--title, --hz, --load-tick and --lost-events only");
		if (vcd.empty() && svg.empty() && trace.empty())
			return misuse("--from-trace needs --vcd, --svg or --trace to write");
		return ledsim::draw_trace(from_trace, have_hz ? opt.hz : 0,
					  opt.have_load_tick ? &opt.load_tick : nullptr, lost_ok,
					  { vcd, svg, trace, title.empty() ? from_trace : title },
					  std::cerr);
	}
	if (lost_ok)
		return misuse("--lost-events is for --from-trace");

	// The script: a file, standard input, or the one command given.
	std::string text;
	if (!script_path.empty()) {
		std::ostringstream s;
		if (script_path == "-") {
			s << std::cin.rdbuf();
		} else {
			std::ifstream f(script_path);
			if (!f)
				return misuse("cannot read script " + script_path + ": " +
					      std::strerror(errno));
			s << f.rdbuf();
		}
		text = s.str();
		opt.source = ledcli::script_name(script_path);
		if (title.empty())
			title = script_path.substr(script_path.find_last_of('/') + 1);
	}
	std::vector<ledsim::script_step> steps;
	std::string err;
	if (!ledsim::parse_script(text, steps, err)) {
		std::cerr << "ledsim: " << opt.source << ":" << err << "\n";
		return ledcli::exit_usage;
	}
	if (!cmd.empty()) {
		std::string t;
		bool dashes = false;	// the first "--" is no word of the command
		for (const std::string &w : cmd) {
			if (w == "--" && !dashes) {
				dashes = true;
				continue;
			}
			t += (t.empty() ? "" : " ") + w;
		}
		steps.insert(steps.begin(), { 0, false, 0, cmd, t });
	}
	if (title.empty())
		title = steps.empty() ? "ledsim" : steps.back().text;
	if (!live && steps.empty() && !isatty(STDIN_FILENO))
		return misuse("no script and no terminal: give --script FILE or a command");
	live |= steps.empty();

	// The run's end in ticks: --until, or the script's waits added up.
	uint64_t end = ledsim::machine::ticks_for(until_ms, opt.hz);
	if (!have_until) {
		end = 0;
		for (const ledsim::script_step &st : steps)
			end += st.wait ? ledsim::machine::ticks_for(st.ms, opt.hz) : 0;
	}
	if (end >= INT32_MAX)
		return misuse("the run is too long: at most 2^31 - 2 ticks");

	ledsim::session s(opt, std::cout, std::cerr);
	if (!s.check(steps))
		return ledcli::exit_usage;
	int status;
	if (live) {
		status = ledsim::run_live(s, steps);
	} else {
		s.load(steps);
		status = s.play(static_cast<uint32_t>(end));
	}

	const ledsim::recording &rec = s.board().rec();
	if (!vcd.empty() && !write_file(vcd, ledsim::vcd_text(rec)))
		return ledcli::exit_failed;
	if (!trace.empty() && !write_file(trace, trace_text(rec)))
		return ledcli::exit_failed;
	if (!svg.empty() || !png.empty()) {
		const std::string drawing = ledsim::svg_text(rec, title);
		if (!svg.empty() && !write_file(svg, drawing))
			return ledcli::exit_failed;
		if (!png.empty()) {
			const std::string tmp = png + ".svg.tmp";
			if (!write_file(tmp, drawing))
				return ledcli::exit_failed;
			const std::string conv = "rsvg-convert -o " + shell_quote(png) + " " + shell_quote(tmp);
			const int rc = std::system(conv.c_str());
			std::remove(tmp.c_str());
			if (rc != 0) {
				std::cerr << "ledsim: rsvg-convert failed for " << png
					  << " (Debian's librsvg2-bin has it)\n";
				return ledcli::exit_failed;
			}
		}
	}
	return status;
}

// What ledsim prints is its result: a write that fails fails the run.
int main(int argc, char **argv)
{
	ledsim::outbuf out(STDOUT_FILENO);
	std::streambuf *const was = std::cout.rdbuf(&out);
	int status = run_ledsim(argc, argv);
	std::cout.flush();
	std::cout.rdbuf(was);
	if (out.error()) {
		std::cerr << "ledsim: standard output: " << std::strerror(out.error()) << "\n";
		status = ledcli::exit_failed;
	}
	return status;
}
