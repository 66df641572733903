// SPDX-License-Identifier: GPL-2.0-only
// Script lines and durations.  No iostreams: the static ledctl links this.

#include "ledscript.h"

namespace ledcli {

std::string script_name(const std::string &path)
{
	return path == "-" ? "stdin" : path;
}

bool parse_duration(const std::string &s, uint64_t &ms)
{
	size_t i = 0;
	uint64_t v = 0;

	// At most some 10^12 ms (31 years), so that ms * hz cannot overflow.
	while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
		if (v > 1000000000000ull / 10 / 1000)
			return false;
		v = v * 10 + static_cast<uint64_t>(s[i] - '0');
		i++;
	}
	if (i == 0)
		return false;
	const std::string unit = s.substr(i);
	if (unit.empty() || unit == "ms")
		ms = v;
	else if (unit == "s")
		ms = v * 1000;
	else
		return false;
	return true;
}

std::vector<std::string> split_words(const std::string &line)
{
	static const char blanks[] = " \t\r\v\f";
	std::vector<std::string> words;
	size_t at = line.find_first_not_of(blanks);

	while (at != std::string::npos && line[at] != '#') {
		const size_t end = line.find_first_of(blanks, at);
		words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
		at = line.find_first_not_of(blanks, end);
	}
	return words;
}

bool parse_script(const std::string &text, std::vector<script_step> &steps, std::string &err)
{
	size_t at = 0;

	for (int n = 1; at < text.size(); n++) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			nl = text.size();
		std::vector<std::string> words = split_words(text.substr(at, nl - at));
		at = nl + 1;
		if (words.empty())
			continue;
		script_step st{ n, false, 0, {}, {} };
		for (const std::string &w : words)
			st.text += (st.text.empty() ? "" : " ") + w;
		if (words[0] == "wait") {
			if (words.size() != 2 || !parse_duration(words[1], st.ms)) {
				err = std::to_string(n) + ": wait takes one duration (MS, or with ms or s)";
				return false;
			}
			st.wait = true;
		} else {
			st.args = std::move(words);
		}
		steps.push_back(std::move(st));
	}
	return true;
}

} // namespace ledcli
