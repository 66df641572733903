// SPDX-License-Identifier: GPL-2.0-only
// The board's status report: a strict parser and a normalised view.
//
// The board's format, line by line:
//   "Output: "
//   "LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\tpattern_len\t"
//       "color_low\tcolor_high\t\tspeed\ttimes"
//   one row per slot 1-18: "%-9d\t%-10d\t%-4d\t%-6d", and on a blinking
//   row "\t0x%-5llu\t%-11x\t%-9s\t%-10s\t\t%-2d HZ\t0x%-x".
// The pattern is decimal behind its "0x"; length and budget are hex.
#include "ledreport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ledcli.h"

namespace ledreport {

namespace {

const char title[] = "Output: ";
const char header[] = "LED_Index\tGPIO_INDEX\tGPIO\tStatus\tpattern\tpattern_len\t"
		      "color_low\tcolor_high\t\tspeed\ttimes";

const struct {
	const char *name;
	uint32_t bit;
} color_names[] = {
	{ "down", 0x01 }, { "green", 0x02 }, { "red", 0x04 },
	{ "orange", 0x08 }, { "yellow", 0x10 }, { "blue", 0x20 },
};

std::vector<std::string> split(const std::string &s, char sep)
{
	std::vector<std::string> out;
	size_t at = 0;
	for (;;) {
		size_t next = s.find(sep, at);
		out.push_back(s.substr(at, next == std::string::npos ? std::string::npos
								     : next - at));
		if (next == std::string::npos)
			return out;
		at = next + 1;
	}
}

// A left-justified field: the text, then blanks up to `width` and no
// further.  Returns the text without its blanks, or "" if the padding is
// wrong.
std::string unpad(const std::string &f, size_t width)
{
	size_t end = f.find_last_not_of(' ');
	std::string v = end == std::string::npos ? "" : f.substr(0, end + 1);
	if (v.empty() || v.find(' ') != std::string::npos)
		return "";
	if (f.size() != (v.size() < width ? width : v.size()))
		return "";
	return v;
}

bool digits(const std::string &s, size_t from, bool hex)
{
	if (from >= s.size())
		return false;
	for (size_t i = from; i < s.size(); i++) {
		char ch = s[i];
		if (!((ch >= '0' && ch <= '9') || (hex && ch >= 'a' && ch <= 'f')))
			return false;
	}
	return true;
}

// Unsigned decimal or lower-case hex, at most `max`, no leading zeros
// beyond a lone 0 (the board's printf never writes them).
bool unsigned_value(const std::string &s, bool hex, uint64_t max, uint64_t &v)
{
	if (!digits(s, 0, hex) || (s.size() > 1 && s[0] == '0'))
		return false;
	uint64_t x = 0, base = hex ? 16 : 10;
	for (char ch : s) {
		uint64_t d = ch <= '9' ? uint64_t(ch - '0') : uint64_t(ch - 'a' + 10);
		if (x > (max - d) / base)
			return false;
		x = x * base + d;
	}
	v = x;
	return true;
}

// Signed 32-bit decimal, as "%d" prints it.
bool signed_value(const std::string &s, int32_t &v)
{
	bool neg = !s.empty() && s[0] == '-';
	uint64_t mag;
	if (!unsigned_value(neg ? s.substr(1) : s, false, neg ? 0x80000000ull : 0x7FFFFFFFull,
			    mag) || (neg && mag == 0))
		return false;
	v = neg ? static_cast<int32_t>(0 - mag) : static_cast<int32_t>(mag);
	return true;
}

// "[ down red ]": the names in the board's order, each with its blank.
bool colors(const std::string &f, size_t width, uint32_t &code)
{
	std::string v = f;
	size_t end = f.find_last_not_of(' ');
	if (end == std::string::npos || f[end] != ']')
		return false;
	v = f.substr(0, end + 1);
	if (f.size() != (v.size() < width ? width : v.size()))
		return false;
	if (v.compare(0, 2, "[ ") != 0)
		return false;
	std::vector<std::string> words = split(v.substr(2, v.size() - 3), ' ');
	// The list ends with a blank before "]", so the last piece is empty.
	if (words.back().empty())
		words.pop_back();
	else
		return false;
	uint32_t c = 0;
	size_t next = 0;
	bool all = false;
	for (const std::string &w : words) {
		if (all)
			return false;	// nothing follows "all"
		if (w == "all") {
			if (c != 0x3F)
				return false;	// the board prints it only for 0xFFFF
			all = true;
			continue;
		}
		while (next < 6 && w != color_names[next].name)
			next++;
		if (next == 6)
			return false;	// unknown, repeated or out of order
		c |= color_names[next++].bit;
	}
	code = all ? LED_COLOR_ALL : c;
	return true;
}

bool fail(std::string &err, size_t line, const std::string &what)
{
	err = "line " + std::to_string(line) + ": " + what;
	return false;
}

bool parse_row(const std::string &line, size_t no, uint32_t want, row &r, std::string &err)
{
	std::vector<std::string> f = split(line, '\t');
	int32_t gpio, speed;
	uint64_t v;
	std::string s;

	if (f.size() != 4 && f.size() != 11)
		return fail(err, no, std::to_string(f.size()) +
				     " fields, a row has 4 (steady) or 11 (blinking)");
	s = unpad(f[0], 9);
	if (!unsigned_value(s, false, 0xFFFFFFFFu, v) || v != want)
		return fail(err, no, "LED_Index '" + f[0] + "', expected " + std::to_string(want));
	r.index = want;
	s = unpad(f[1], 10);
	if (!signed_value(s, gpio))
		return fail(err, no, "GPIO_INDEX '" + f[1] + "' is not a number");
	r.gpio = static_cast<uint32_t>(gpio);
	s = unpad(f[2], 4);
	if (!signed_value(s, r.pin))
		return fail(err, no, "GPIO '" + f[2] + "' is not a number");
	s = unpad(f[3], 6);
	if (s != "0" && s != "1")
		return fail(err, no, "Status '" + f[3] + "' is neither 0 nor 1");
	r.blinking = s == "1";
	if (!r.blinking) {
		if (f.size() != 4)
			return fail(err, no, "steady row with blink fields");
		return true;
	}
	if (f.size() != 11)
		return fail(err, no, "blinking row without its blink fields");
	s = f[4].compare(0, 2, "0x") == 0 ? unpad(f[4].substr(2), 5) : "";
	if (!unsigned_value(s, false, ~0ull, r.pattern))
		return fail(err, no, "pattern '" + f[4] + "' is not 0x and a decimal number");
	s = unpad(f[5], 11);
	if (!unsigned_value(s, true, 0xFF, v))
		return fail(err, no, "pattern_len '" + f[5] + "' is not a hex byte");
	r.pattern_len = static_cast<uint8_t>(v);
	if (!colors(f[6], 9, r.color_low))
		return fail(err, no, "color_low '" + f[6] + "' is not a colour list");
	if (!colors(f[7], 10, r.color_high))
		return fail(err, no, "color_high '" + f[7] + "' is not a colour list");
	if (!f[8].empty())
		return fail(err, no, "'" + f[8] + "' where the empty column stands");
	const std::string hz = " HZ";
	if (f[9].size() < hz.size() ||
	    f[9].compare(f[9].size() - hz.size(), hz.size(), hz) != 0 ||
	    !signed_value(s = unpad(f[9].substr(0, f[9].size() - hz.size()), 2), speed))
		return fail(err, no, "speed '" + f[9] + "' is not a number and ' HZ'");
	r.speed = static_cast<uint32_t>(speed);
	if (f[10].compare(0, 2, "0x") != 0 ||
	    !unsigned_value(f[10].substr(2), true, 0xFFFF, v))
		return fail(err, no, "times '" + f[10] + "' is not 0x and a hex number");
	r.times = static_cast<uint16_t>(v);
	return true;
}

std::string json_string(const std::string &s)
{
	return "\"" + s + "\"";	// colour words and states need no escapes
}

std::string hex(uint64_t v)
{
	char buf[24];
	std::snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(v));
	return buf;
}

const char *state_word(const row &r)
{
	if (r.blinking)
		return "blinking";
	return r.state == lamp::lit ? "lit" : r.state == lamp::dark ? "dark"
	       : r.state == lamp::empty ? "empty" : "steady";
}

std::string budget(const row &r)
{
	return r.times == LED_TIMES_ENDLESS ? "endless" : std::to_string(r.times);
}

// "name":"words","name_code":N, or null for both when the report names
// no bit of a blink colour.
std::string json_color(const char *name, uint32_t code, bool from_report)
{
	const std::string n = std::string("\"") + name;
	if (from_report && code == 0)
		return "," + n + "\":null," + n + "_code\":null";
	return "," + n + "\":" + json_string(ledcli::color_words(code)) + "," + n +
	       "_code\":" + std::to_string(code);
}

} // namespace

std::string blink_color_words(uint32_t color)
{
	return color ? ledcli::color_words(color) : "unnamed";
}

bool parse(const std::string &text, std::vector<row> &rows, std::string &err)
{
	rows.clear();
	if (text.empty())
		return fail(err, 1, "the report is empty");
	if (text.back() != '\n')
		return fail(err, 1 + static_cast<size_t>(
					  std::count(text.begin(), text.end(), '\n')),
			    "the report ends in the middle of a line");
	std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
	if (lines[0] != title)
		return fail(err, 1, "'" + lines[0] + "', expected '" + title + "'");
	if (lines.size() < 2 || lines[1] != header)
		return fail(err, 2, "not the report's header line");
	if (lines.size() != 2 + slots)
		return fail(err, lines.size() < 2 + slots ? lines.size() + 1 : 2 + slots + 1,
			    std::to_string(lines.size() - 2) + " rows, expected " +
				    std::to_string(slots));
	std::vector<row> out(slots);
	for (uint32_t i = 0; i < slots; i++)
		if (!parse_row(lines[2 + i], 3 + i, i + 1, out[i], err))
			return false;
	rows = out;
	return true;
}

std::string to_tsv(const std::vector<row> &rows)
{
	std::string s = "index\tgpio\tpin\tstate\tcolor\tpattern\tpattern_len\t"
			"color_low\tcolor_high\tspeed\tbudget\n";
	for (const row &r : rows) {
		s += std::to_string(r.index) + "\t" + std::to_string(r.gpio) + "\t" +
		     std::to_string(r.pin) + "\t" + state_word(r) + "\t";
		if (r.blinking)
			s += "-\t" + hex(r.pattern) + "\t" + std::to_string(r.pattern_len) + "\t" +
			     blink_color_words(r.color_low) + "\t" +
			     blink_color_words(r.color_high) + "\t" + std::to_string(r.speed) +
			     "\t" + budget(r) + "\n";
		else
			s += (r.state == lamp::unknown || r.state == lamp::empty
				      ? "-" : ledcli::color_words(r.color)) +
			     "\t-\t-\t-\t-\t-\t-\n";
	}
	return s;
}

std::string to_json(const std::vector<row> &rows)
{
	std::string s = "[\n";
	for (size_t i = 0; i < rows.size(); i++) {
		const row &r = rows[i];
		s += "  {\"index\":" + std::to_string(r.index) +
		     ",\"gpio\":" + std::to_string(r.gpio) + ",\"pin\":" + std::to_string(r.pin) +
		     ",\"state\":" + json_string(state_word(r));
		if (r.blinking)
			s += ",\"pattern\":" + json_string(hex(r.pattern)) +
			     ",\"pattern_len\":" + std::to_string(r.pattern_len) +
			     json_color("color_low", r.color_low, true) +
			     json_color("color_high", r.color_high, true) +
			     ",\"speed\":" + std::to_string(r.speed) + ",\"budget\":" +
			     (r.times == LED_TIMES_ENDLESS ? "null,\"endless\":true"
							   : std::to_string(r.times) +
								     ",\"endless\":false");
		else if (r.state == lamp::lit || r.state == lamp::dark)
			s += json_color("color", r.color, false);
		s += i + 1 < rows.size() ? "},\n" : "}\n";
	}
	return s + "]\n";
}

} // namespace ledreport
