// SPDX-License-Identifier: GPL-2.0-only
// The shared command line: parsing, colour words, help, records, messages.
#include "ledcli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef LED_DRV_VERSION
#error "LED_DRV_VERSION must be defined (from the top-level VERSION file)"
#endif

namespace ledcli {

namespace {

struct color_word {
	const char *word;
	uint32_t code;
};

// The word printed for a code comes first; "down" is the board's name.
const color_word color_table[] = {
	{ "off", LED_COLOR_DOWN },	{ "down", LED_COLOR_DOWN },
	{ "green", LED_COLOR_GREEN },	{ "red", LED_COLOR_RED },
	{ "orange", LED_COLOR_ORANGE }, { "yellow", LED_COLOR_YELLOW },
	{ "blue", LED_COLOR_BLUE },	{ "all", LED_COLOR_ALL },
};

const char color_list[] = "off|down|green|red|orange|yellow|blue|all";

struct force_word {
	const char *word;
	uint8_t mode;
};

const force_word force_table[] = {
	{ "dark", LED_FORCE_DARK },
	{ "lit", LED_FORCE_LIT },
	{ "resume", LED_FORCE_RESUME },
};

// A numeric argument: decimal or 0x hexadecimal, at most `max`.  A
// leading 0 before more digits is refused rather than read as octal.
bool number(const std::string &s, uint64_t max, uint64_t &v, const char *what,
	    std::string &err)
{
	const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
	const char *p = s.c_str() + (hex ? 2 : 0);
	char *end = nullptr;

	if (s.empty() || s.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789",
					     hex ? 2 : 0) != std::string::npos ||
	    (!hex && s.size() > 1 && s[0] == '0')) {
		err = std::string(what) + ": '" + s +
		      "' is not a number (decimal without leading zeros, or 0x and hex digits)";
		return false;
	}
	errno = 0;
	unsigned long long x = std::strtoull(p, &end, hex ? 16 : 10);
	if (errno == ERANGE || x > max) {
		char buf[64];
		std::snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(max));
		err = std::string(what) + ": '" + s + "' is too large (at most " + buf + ")";
		return false;
	}
	v = x;
	return true;
}

// A number that fits T (uint8_t, uint16_t or uint32_t) whole.
template <class T> bool fits(const std::string &s, T &out, const char *what, std::string &err)
{
	uint64_t v;
	if (!number(s, static_cast<T>(~T(0)), v, what, err))
		return false;
	out = static_cast<T>(v);
	return true;
}

bool color_arg(const std::string &s, uint32_t &out, const char *what, std::string &err)
{
	std::string why;
	if (parse_color(s, out, why))
		return true;
	err = std::string(what) + ": " + why;
	return false;
}

// ---- The command table ----------------------------------------------------

using parser = bool (*)(const std::vector<std::string> &a, command &c, std::string &err);

bool parse_set(const std::vector<std::string> &a, command &c, std::string &err)
{
	return fits(a[0], c.index, "IDX", err) && color_arg(a[1], c.color, "COLOR", err);
}

bool parse_blink(const std::vector<std::string> &a, command &c, std::string &err)
{
	return fits(a[0], c.index, "IDX", err) &&
	       color_arg(a[1], c.color_low, "LOW", err) &&
	       color_arg(a[2], c.color_high, "HIGH", err) &&
	       fits(a[3], c.speed, "SPEED", err) && fits(a[4], c.count, "COUNT", err) &&
	       fits(a[5], c.seconds, "SECONDS", err) &&
	       color_arg(a[6], c.end_color, "END", err);
}

bool parse_pattern(const std::vector<std::string> &a, command &c, std::string &err)
{
	if (!fits(a[0], c.index, "IDX", err) ||
	    !number(a[1], ~0ull, c.pattern, "PATTERN", err) ||
	    !fits(a[2], c.pattern_len, "LEN", err))
		return false;
	if (!color_arg(a[3], c.color_low, "LOW", err) ||
	    !color_arg(a[4], c.color_high, "HIGH", err) ||
	    !fits(a[5], c.speed, "SPEED", err))
		return false;
	if (a[6] == "endless")
		c.times = LED_TIMES_ENDLESS;
	else if (!fits(a[6], c.times, "TIMES", err))
		return false;
	return color_arg(a[7], c.end_color, "END", err);
}

bool parse_index(const std::vector<std::string> &a, command &c, std::string &err)
{
	return fits(a[0], c.index, "IDX", err);
}

bool parse_force(const std::vector<std::string> &a, command &c, std::string &err)
{
	for (const auto &f : force_table) {
		if (a[0] == f.word) {
			c.mode = f.mode;
			return true;
		}
	}
	// A number reaches the module as it is: it tells modes 3-255 apart.
	if (a[0].empty() || a[0][0] < '0' || a[0][0] > '9') {
		err = "force: '" + a[0] + "' is not a mode (dark|lit|resume)";
		return false;
	}
	return fits(a[0], c.mode, "force", err);
}

bool parse_none(const std::vector<std::string> &, command &, std::string &)
{
	return true;
}

bool parse_file(const std::vector<std::string> &a, command &c, std::string &)
{
	c.file = a[0];
	return true;
}

struct command_def {
	const char *name;
	action what;
	const char *args;	// synopsis of the positional arguments
	size_t nargs;
	parser parse;
	const char *options;	// the options it takes, or nullptr
	const char *summary;
};

const command_def commands[] = {
	{ "set", action::set, "IDX COLOR", 2, parse_set, nullptr,
	  "show a steady colour" },
	{ "blink", action::blink, "IDX LOW HIGH SPEED COUNT SECONDS END", 7, parse_blink,
	  nullptr, "alternate two colours, LOW then HIGH" },
	{ "pattern", action::pattern, "IDX PATTERN LEN LOW HIGH SPEED TIMES END", 8,
	  parse_pattern, nullptr, "blink a bit pattern" },
	{ "status", action::status, "IDX", 1, parse_index, "[--json]",
	  "say whether an LED is lit, dark or blinking" },
	{ "force", action::force, "dark|lit|resume", 1, parse_force, nullptr,
	  "force every LED dark or lit, or resume control" },
	{ "report", action::report, "", 0, parse_none, "[--json|--tsv]",
	  "one normalised row per LED slot" },
	{ "watch", action::watch, "", 0, parse_none, "[--interval MS]",
	  "draw the lamps until interrupted" },
	{ "play", action::play, "FILE|-", 1, parse_file, nullptr,
	  "run a script of these commands and waits" },
};

// The arguments' descriptions; a command's help shows those it names.
const struct {
	const char *names;	// as the synopses spell them, blank-separated
	const char *text;
} arg_docs[] = {
	{ "IDX", "  IDX      LED index, 1-18 (the board fills 1-12)\n" },
	{ "COLOR LOW HIGH",
	  "  COLOR, LOW, HIGH, END\n"
	  "           colour words joined by '+': off (or down) darkens the lamp;\n"
	  "           green, red, orange, yellow, blue and all light it; or a number\n"
	  "           (decimal or 0x..; any code but 0x1 lights, 0 included)\n" },
	{ "SPEED", "  SPEED    blink cycles per second, 1 or more; each step lasts\n"
		   "           HZ/(2*SPEED) ticks of the kernel, remainder dropped, and\n"
		   "           speeds above HZ/2 step at every tick.  The first step is\n"
		   "           due one step after the request and comes at the module's\n"
		   "           first timer pass from then on, up to a second away when\n"
		   "           no other LED blinks\n" },
	{ "COUNT", "  COUNT    lamp changes, halved into cycles of two: an odd count loses\n"
		   "           its last change and 1 is refused\n" },
	{ "SECONDS", "  SECONDS  length of the blink; when not 0 it wins over COUNT, giving\n"
		     "           SECONDS*SPEED cycles; COUNT 0 and SECONDS 0 blink endlessly\n" },
	{ "PATTERN", "  PATTERN  64 bits (decimal or 0x..), bit 0 first: a 0 bit shows LOW,\n"
		     "           a 1 bit HIGH; positions past 63 wrap to bit 0\n" },
	{ "LEN", "  LEN      steps per cycle, 0-255\n" },
	{ "TIMES", "  TIMES    cycles to run, or 'endless' (65535 is endless too); a finite\n"
		   "           budget of TIMES*LEN steps must be 1-65534\n" },
	{ "END", "  END      colour shown when a finite blink has run its budget: the\n"
		 "           last step and END are driven in the same pass, so that\n"
		 "           step is never seen\n" },
	{ "MS", "  MS       milliseconds between redraws (default 500)\n" },
	{ "FILE|-", "  FILE     one command a line, 'wait MS' lines ('wait 2s' too) and\n"
		    "           '# comments'; - reads standard input.  Every line is checked\n"
		    "           before the first runs; the first refused command stops it\n" },
};

std::string synopsis(const command_def &d)
{
	std::string s = d.name;
	if (*d.args)
		s += std::string(" ") + d.args;
	if (d.options)
		s += std::string(" ") + d.options;
	return s;
}

const command_def *find_command(const std::string &name)
{
	for (const auto &d : commands)
		if (name == d.name)
			return &d;
	return nullptr;
}

std::string command_names()
{
	std::string names;
	for (const auto &d : commands)
		names += std::string(names.empty() ? "" : "|") + d.name;
	return names;
}

// Whether `word` is one of the blank-separated words of `list`.
bool among(const std::string &list, const std::string &word)
{
	for (size_t at = 0; at <= list.size();) {
		size_t end = list.find(' ', at);
		if (end == std::string::npos)
			end = list.size();
		if (list.compare(at, end - at, word) == 0)
			return true;
		at = end + 1;
	}
	return false;
}

// The options of one command line, in the order given.
struct given_option {
	std::string name;	// "--json", "--tsv", "--interval"
	std::string value;	// --interval's
};

// Whether command `d` takes option `o`, and its effect on `c` when it does.
bool apply_option(const command_def &d, const given_option &o, command &c, std::string &err)
{
	if (d.what == action::status && o.name == "--json") {
		c.format = output::json;
	} else if (d.what == action::report && (o.name == "--json" || o.name == "--tsv")) {
		const output f = o.name == "--json" ? output::json : output::tsv;
		if (c.format != output::text && c.format != f) {
			err = "report: --json and --tsv are two formats; give one";
			return false;
		}
		c.format = f;
	} else if (d.what == action::watch && o.name == "--interval") {
		uint64_t v;
		if (!number(o.value, 3600000, v, "--interval", err))
			return false;
		if (v < 10) {
			err = "--interval: at least 10 ms";
			return false;
		}
		c.interval_ms = static_cast<unsigned>(v);
	} else {
		err = std::string(d.name) + ": unknown option '" + o.name + "' (" +
		      (d.options ? d.options : "it takes none") + ")";
		return false;
	}
	return true;
}

// The fields that both blink records have.
template <class R> void blink_fields(const command &c, R &rec)
{
	rec.index = c.index;
	rec.color_low = c.color_low;
	rec.color_high = c.color_high;
	rec.speed = c.speed;
	rec.end_color = c.end_color;
}

} // namespace

const char *version()
{
	return LED_DRV_VERSION;
}

bool parse_color(const std::string &s, uint32_t &color, std::string &err)
{
	uint32_t c = 0;
	size_t at = 0;

	if (s.empty()) {
		err = std::string("empty colour (") + color_list + " or a number)";
		return false;
	}
	for (;;) {
		size_t plus = s.find('+', at);
		std::string tok = s.substr(at, plus == std::string::npos ? std::string::npos
									: plus - at);
		bool found = false;

		for (const auto &w : color_table) {
			if (tok == w.word) {
				c |= w.code;
				found = true;
				break;
			}
		}
		if (tok.empty()) {
			err = "'" + s + "' has an empty word (words are joined by one '+')";
			return false;
		}
		if (!found && tok[0] >= '0' && tok[0] <= '9') {
			uint64_t v;
			std::string why;
			if (!number(tok, 0xFFFFFFFFu, v, "", why)) {
				err = why.substr(2);	// without the empty name's ": "
				return false;
			}
			c |= static_cast<uint32_t>(v);
			found = true;
		}
		if (!found) {
			err = "unknown colour '" + tok + "' (" + color_list + " or a number)";
			return false;
		}
		if (plus == std::string::npos)
			break;
		at = plus + 1;
	}
	color = c;
	return true;
}

std::string color_words(uint32_t color)
{
	std::string s;
	uint32_t left = color;

	if (color == LED_COLOR_ALL)
		return "all";
	for (const auto &w : color_table) {
		if (w.code == LED_COLOR_ALL || !(left & w.code))
			continue;
		if (!s.empty())
			s += '+';
		s += w.word;
		left &= ~w.code;
	}
	if (left || s.empty()) {
		char buf[16];
		std::snprintf(buf, sizeof(buf), left ? "0x%x" : "0", left);
		if (!s.empty())
			s += '+';
		s += buf;
	}
	return s;
}

bool parse(const std::vector<std::string> &args, command &cmd, std::string &err)
{
	std::vector<std::string> pos;
	std::vector<given_option> opts;
	const char *alone = nullptr;	// --help or --version, as spelled
	bool help = false;

	cmd = command();
	err.clear();
	// Options anywhere, as getopt permutes them; "--" ends them.
	for (size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a == "--") {
			pos.insert(pos.end(), args.begin() + static_cast<long>(i) + 1, args.end());
			break;
		}
		if (a.size() < 2 || a[0] != '-') {
			pos.push_back(a);
		} else if (a == "-h" || a == "--help") {
			help = true;
		} else if (a == "-v" || a == "--version") {
			alone = a == "-v" ? "-v" : "--version";
		} else if (a == "--json" || a == "--tsv") {
			opts.push_back({ a, "" });
		} else if (a == "--interval" || a.compare(0, 11, "--interval=") == 0) {
			if (a.size() == 10 && i + 1 == args.size()) {
				err = "--interval needs a number of milliseconds";
				return false;
			}
			opts.push_back({ "--interval", a.size() > 10 ? a.substr(11) : args[++i] });
		} else {
			err = "unknown option '" + a + "'";
			return false;
		}
	}
	if (!pos.empty() && pos[0] == "help") {
		help = true;
		pos.erase(pos.begin());
	}
	if (help) {
		// "ledctl set --help", "ledctl help set": that command's usage.
		cmd.what = action::help;
		if (pos.empty())
			return true;
		if (!find_command(pos[0])) {
			err = "unknown command '" + pos[0] + "' (" + command_names() + ")";
			return false;
		}
		cmd.topic = pos[0];
		return true;
	}
	if (alone) {
		cmd.what = action::version;
		if (!pos.empty() || !opts.empty()) {
			err = std::string("'") + alone + "' takes no arguments";
			return false;
		}
		return true;
	}
	if (pos.empty()) {
		err = "no command given";
		return false;
	}
	const command_def *d = find_command(pos[0]);
	if (!d) {
		err = "unknown command '" + pos[0] + "' (" + command_names() + ")";
		return false;
	}
	cmd.what = d->what;
	if (pos.size() - 1 != d->nargs) {
		err = std::string(d->name) + (pos.size() - 1 < d->nargs ? ": missing argument ("
									   : ": too many arguments (") +
		      synopsis(*d) + ")";
		return false;
	}
	if (!d->parse(std::vector<std::string>(pos.begin() + 1, pos.end()), cmd, err))
		return false;
	for (const given_option &o : opts)
		if (!apply_option(*d, o, cmd, err))
			return false;
	return true;
}

std::string help_text(const std::string &prog, const std::string &topic)
{
	const command_def *one = topic.empty() ? nullptr : find_command(topic);
	std::string s;

	if (one) {
		std::string what = one->summary;
		what[0] = static_cast<char>(what[0] - 'a' + 'A');
		s = "Usage: " + prog + " " + synopsis(*one) + "\n" + what + ".\n\n";
		std::string words = std::string(one->args) + " " + (one->options ? one->options : "");
		for (char &ch : words)
			ch = ch == '[' || ch == ']' ? ' ' : ch;
		std::string list;
		for (const auto &a : arg_docs) {
			bool named = false;
			const std::string names = a.names;
			for (size_t at = 0; at < names.size() && !named;) {
				size_t end = names.find(' ', at);
				if (end == std::string::npos)
					end = names.size();
				named = among(words, names.substr(at, end - at));
				at = end + 1;
			}
			if (named)
				list += a.text;
		}
		if (!list.empty())
			s += "Arguments:\n" + list + "\n";
		return s + "See '" + prog + " --help' for the output and the exit status.\n";
	}
	s = "Usage: " + prog + " COMMAND [ARG...]\n"
		"       " + prog + " -h|--help [COMMAND] | -v|--version\n"
		"Drive the board's status LEDs through " LED_CTL_PATH " (led_drv).\n"
		"Options may stand anywhere; '--' ends them.\n"
		"\nCommands:\n";
	for (const auto &d : commands) {
		std::string syn = "  " + synopsis(d);
		if (syn.size() > 36)
			s += syn + "\n" + std::string(38, ' ');
		else
			s += syn + std::string(38 - syn.size(), ' ');
		s += std::string(d.summary) + "\n";
	}
	s += "\nArguments:\n";
	for (const auto &a : arg_docs)
		s += a.text;
	s += "\n"
		"Output: status and report print text, or JSON with --json, or\n"
		"tab-separated fields with a header with --tsv (one of the two);\n"
		"other commands print nothing when the module accepts them, but set\n"
		"says when the slot holds no LED.  watch redraws in place on a\n"
		"terminal, and elsewhere prints one line per redraw.\n"
		"\n"
		"Exit status:\n"
		"  0  done\n"
		"  1  the module refused the command (the message names its result code)\n"
		"  2  usage error, or a script that cannot be read or has a bad line\n"
		"  3  the control file could not be used, its report was not understood,\n"
		"     standard output could not be written, or a wait failed\n";
	return s;
}

bool to_request(const command &c, request &req)
{
	std::memset(&req.rec, 0, sizeof(req.rec));
	switch (c.what) {
	case action::set:
		req.nr = LED_IOC_SET;
		req.size = sizeof(req.rec.set);
		req.rec.set.index = c.index;
		req.rec.set.color = c.color;
		return true;
	case action::blink:
		req.nr = LED_IOC_BLINK;
		req.size = sizeof(req.rec.blink);
		blink_fields(c, req.rec.blink);
		req.rec.blink.count = c.count;
		req.rec.blink.seconds = c.seconds;
		return true;
	case action::pattern:
		req.nr = LED_IOC_BLINK_ADV;
		req.size = sizeof(req.rec.adv);
		blink_fields(c, req.rec.adv);
		req.rec.adv.pattern = c.pattern;
		req.rec.adv.pattern_len = c.pattern_len;
		req.rec.adv.times = c.times;
		return true;
	case action::status:
		req.nr = LED_IOC_GET_STATUS;
		req.size = sizeof(req.rec.status);
		req.rec.status.index = c.index;
		return true;
	case action::force:
		req.nr = LED_IOC_FORCE_ALL;
		req.size = 1;
		req.rec.mode = c.mode;
		return true;
	default:
		return false;
	}
}

const char *result_name(long code)
{
	switch (code) {
	case LED_OK: return "LED_OK";
	case LED_ERR_COPY_OUT: return "LED_ERR_COPY_OUT";
	case LED_ERR_INDEX: return "LED_ERR_INDEX";
	case LED_ERR_UNSUPPORTED: return "LED_ERR_UNSUPPORTED";
	case LED_ERR_FORCE_MODE: return "LED_ERR_FORCE_MODE";
	case LED_ERR_PARAM: return "LED_ERR_PARAM";
	default: return nullptr;
	}
}

std::string refusal(const command &c, long code)
{
	char buf[160];
	const char *name = result_name(code);

	switch (code) {
	case LED_ERR_INDEX:
		std::snprintf(buf, sizeof(buf), "LED %u: no such LED (1-18)", c.index);
		break;
	case LED_ERR_UNSUPPORTED:
		std::snprintf(buf, sizeof(buf), "LED %u: cannot blink (%s)", c.index,
			      c.color_low && c.color_high ? "the slot holds no lamp"
							  : "LOW and HIGH must not be 0");
		break;
	case LED_ERR_PARAM:
		if (c.speed == 0)
			std::snprintf(buf, sizeof(buf), "LED %u: speed 0 is refused", c.index);
		else
			std::snprintf(buf, sizeof(buf),
				      "LED %u: the blink's budget must be 1-65534 steps", c.index);
		break;
	case LED_ERR_FORCE_MODE:
		std::snprintf(buf, sizeof(buf), "force mode %u: no such mode (dark|lit|resume)",
			      c.mode);
		break;
	case LED_ERR_COPY_OUT:
		std::snprintf(buf, sizeof(buf), "LED %u: the status record was not copied",
			      c.index);
		break;
	default:
		std::snprintf(buf, sizeof(buf), "unknown result");
		break;
	}
	std::string s = buf;
	std::snprintf(buf, sizeof(buf), " [%s %ld]", name ? name : "result", code);
	return s + buf;
}

std::string format_status(const struct led_status_req &st, output fmt, bool empty)
{
	const char *state = empty				? "empty"
			    : st.status == LED_STATUS_BLINKING ? "blinking"
			    : st.status == LED_STATUS_DARK   ? "dark"
			    : st.status == LED_STATUS_LIT    ? "lit"
							     : "unknown";
	char buf[160];
	uint32_t index = st.index, color = st.color, status = st.status;

	if (fmt == output::json) {
		if (empty || st.status == LED_STATUS_BLINKING)
			std::snprintf(buf, sizeof(buf), "{\"index\":%u,\"state\":\"%s\"}",
				      index, state);
		else
			std::snprintf(buf, sizeof(buf),
				      "{\"index\":%u,\"state\":\"%s\",\"color\":\"%s\","
				      "\"color_code\":%u}",
				      index, state, color_words(color).c_str(), color);
		return buf;
	}
	if (empty)
		std::snprintf(buf, sizeof(buf), "LED %u: empty, no lamp", index);
	else if (st.status == LED_STATUS_BLINKING)
		std::snprintf(buf, sizeof(buf), "LED %u: blinking", index);
	else if (st.status == LED_STATUS_LIT || st.status == LED_STATUS_DARK)
		std::snprintf(buf, sizeof(buf), "LED %u: %s, %s (0x%x)", index, state,
			      color_words(color).c_str(), color);
	else
		std::snprintf(buf, sizeof(buf), "LED %u: status %u, colour 0x%x", index,
			      status, color);
	return buf;
}

} // namespace ledcli
