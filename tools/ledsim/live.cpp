// SPDX-License-Identifier: GPL-2.0-only
// Live mode with plain ANSI escapes: the panel sits in the top rows, a
// scroll region below it holds the prompt and the commands' output, and
// the terminal's own line editing (canonical mode) reads the commands.

#include "tools/ledsim/live.h"
#include "tools/ledsim/look.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace ledsim {
namespace {

constexpr int lamp_cols = 5;	// the columns of one lamp in the panel

// Set by SIGINT and SIGTERM: leave, giving the terminal its whole screen back.
volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int)
{
	stop_asked = 1;
}

// The terminal's size, 24 rows of 80 columns when it does not say.
struct term_size {
	int rows = 24, cols = 80;
};

term_size term_size_now()
{
	struct winsize ws = {};
	term_size t;
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
		t.rows = ws.ws_row;
		t.cols = ws.ws_col;
	}
	return t;
}

// The panel's layout in a terminal of `cols` columns: lamps per row, and
// its rows (title, blank, a pair of lines per row of lamps, blank, rule).
struct layout {
	size_t per_row;
	int rows;
	int width;	// of the title and the rule
};

layout layout_for(const machine &m, int cols)
{
	const size_t lamps = m.rec().lamps.size();
	size_t per = cols >= lamp_cols ? static_cast<size_t>(cols / lamp_cols) : 1;
	per = std::min(per, lamps ? lamps : 1);
	const int groups = static_cast<int>((lamps + per - 1) / per);
	return { per, 2 + 2 * groups + 2, std::min(cols, 60) };
}

void draw(const machine &m, const layout &lay, int cols)
{
	std::ostringstream o;
	const uint32_t t = m.now();
	char head[128];

	// The hint goes first when the line is too long for the terminal.
	std::snprintf(head, sizeof(head), "ledsim  %u Hz  t %8.2f s  tick %-8u", m.hz(),
		      static_cast<double>(t) / m.hz(), t);
	std::string title = head;
	if (static_cast<int>(title.size()) + 25 <= cols)
		title += "  (ledctl commands; quit)";
	title = title.substr(0, static_cast<size_t>(std::max(cols, 1)));
	o << "\0337\033[1;1H\033[2K" << title;
	const std::vector<std::string> lines = panel_lines(m, true, lay.per_row);
	for (size_t i = 0; i < lines.size(); i++)
		o << "\033[" << i + 3 << ";1H\033[2K" << lines[i];
	o << "\0338";
	std::cout << o.str() << std::flush;
}

void prompt()
{
	std::cout << "ledsim> " << std::flush;
}

} // namespace

std::vector<std::string> panel_lines(const machine &m, bool ansi, size_t per_row)
{
	std::vector<std::string> out;
	std::string nums, cells;
	char buf[16];
	size_t in_row = 0;

	for (const lamp &l : m.rec().lamps) {
		if (per_row && in_row == per_row) {
			out.push_back(nums);
			out.push_back(cells);
			nums.clear();
			cells.clear();
			in_row = 0;
		}
		in_row++;
		std::snprintf(buf, sizeof(buf), " %3u ", l.slot);
		nums += buf;
		if (m.lit(l)) {
			const look lk = look_of(l.color);
			cells += " ";
			if (ansi)
				cells += lk.sgr;
			cells += std::string("[") + lk.letter + "]";
			if (ansi)
				cells += "\033[0m";
			cells += " ";
		} else {
			cells += ansi ? " \033[2m[ ]\033[0m " : " [ ] ";
		}
	}
	out.push_back(nums);
	out.push_back(cells);
	return out;
}

int run_live(session &s, const std::vector<script_step> &steps)
{
	machine &m = s.board();
	const term_size term = term_size_now();
	const layout lay = layout_for(m, term.cols);
	const int rows = std::max(term.rows, lay.rows + 2);
	const auto t0 = std::chrono::steady_clock::now();
	const uint32_t hz = m.hz();
	std::string pending;		// typed input not yet a whole line
	std::vector<std::string> last;
	bool done = false;
	bool input = true;	// standard input still open

	// The panel above a scroll region that holds everything else.
	std::cout << "\033[2J\033[" << lay.rows + 1 << ";" << rows << "r\033["
		  << lay.rows << ";1H";
	std::cout << std::string(static_cast<size_t>(lay.width), '-') << "\033[" << rows
		  << ";1H";
	draw(m, lay, term.cols);
	prompt();
	s.load(steps);
	s.set_echo(true);
	std::signal(SIGINT, ask_stop);
	std::signal(SIGTERM, ask_stop);

	while (!done && !stop_asked && (input || !s.script_done())) {
		const auto elapsed = std::chrono::steady_clock::now() - t0;
		const uint64_t ns = static_cast<uint64_t>(
			std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
		const uint64_t due = ns * hz / 1000000000ull;

		bool redraw = false;
		while (m.now() < due) {
			// Script steps due now run before the tick moves on.
			const size_t before = m.rec().commands.size();
			s.run_due();
			redraw |= m.rec().commands.size() != before;
			s.reach(m.now() + 1);
			if (m.now() % 10 == 0)
				redraw = true;
		}
		const std::vector<std::string> now_lines = panel_lines(m, false, lay.per_row);
		if (redraw || now_lines != last) {
			draw(m, lay, term.cols);
			last = now_lines;
		}

		// Sleep until the next tick, or until input comes.
		const uint64_t next_ns = (m.now() + 1) * 1000000000ull / hz;
		const int wait_ms = next_ns > ns ? static_cast<int>((next_ns - ns) / 1000000) : 0;
		// At the end of input a script still plays to its end.
		struct pollfd pfd = { input ? STDIN_FILENO : -1, POLLIN, 0 };
		if (poll(&pfd, 1, wait_ms) <= 0 || !(pfd.revents & (POLLIN | POLLHUP)))
			continue;
		char buf[512];
		const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
		if (n <= 0) {
			input = false;
			continue;
		}
		pending.append(buf, static_cast<size_t>(n));
		size_t eol;
		while ((eol = pending.find('\n')) != std::string::npos) {
			const std::string line = pending.substr(0, eol);
			pending.erase(0, eol + 1);
			const std::vector<std::string> words = split_words(line);
			if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) {
				done = true;
				break;
			}
			if (!words.empty()) {
				std::string text;
				for (const std::string &w : words)
					text += (text.empty() ? "" : " ") + w;
				s.command(words, text);
				draw(m, lay, term.cols);
			}
			prompt();
		}
	}
	std::cout << "\033[r\033[" << rows << ";1H\n" << std::flush;
	return s.status();
}

} // namespace ledsim
