// SPDX-License-Identifier: GPL-2.0-only
//
// The command line shared by ledctl and ledsim: the command table, the
// argument parser, colour words, help text, the ioctl records a command
// becomes, the messages for refused commands, and the execution of one
// command against a backend (the real control file, or the simulated
// kernel).
#ifndef LEDCLI_H
#define LEDCLI_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <linux/led_drv.h>

namespace ledcli {

enum class action { help, version, set, blink, pattern, status, force, report, watch, play };
enum class output { text, json, tsv };

// One parsed command line.  Only the fields of `what` are meaningful.
struct command {
	action what = action::help;
	uint32_t index = 0;
	uint32_t color = 0;		// set
	uint32_t color_low = 0;		// blink, pattern
	uint32_t color_high = 0;
	uint32_t speed = 0;
	uint32_t end_color = 0;
	uint16_t count = 0;		// blink
	uint16_t seconds = 0;
	uint64_t pattern = 0;		// pattern
	uint8_t pattern_len = 0;
	uint16_t times = 0;		// LED_TIMES_ENDLESS for endless
	uint8_t mode = 0;		// force
	output format = output::text;	// status, report
	unsigned interval_ms = 500;	// watch
	std::string file;		// play: a script, "-" for standard input
	std::string topic;		// help: a command's name, or "" for all
};

// Parses the arguments that follow the program name.  Options may stand
// anywhere among them, and "--" ends the options.  On misuse returns
// false with `err` set to one line naming the fault (no program name, no
// newline).
bool parse(const std::vector<std::string> &args, command &cmd, std::string &err);

// The whole help text of a program that takes ledctl's commands; with
// `topic`, a command's name, only that command's usage and arguments.
std::string help_text(const std::string &prog, const std::string &topic = "");
// The project's version, "1.0.0".
const char *version();

// Colours: words joined by '+' (off, down, green, red, orange, yellow,
// blue, all) or numbers (0x.. or decimal), OR-ed together.
bool parse_color(const std::string &s, uint32_t &color, std::string &err);
// The words of a colour code, parse_color's inverse: "off", "red+blue",
// "all"; bits without a word as one hex number ("green+0x40"); 0 as "0".
std::string color_words(uint32_t color);

// A command as the control file takes it: the ioctl number and its record.
struct request {
	unsigned long nr = 0;
	size_t size = 0;
	union {
		struct led_set_req set;
		struct led_blink_req blink;
		struct led_blink_adv_req adv;
		struct led_status_req status;
		uint8_t mode;
	} rec;
};
// Builds the request of set, blink, pattern, status and force; returns
// false for every other action.
bool to_request(const command &cmd, request &req);

// "LED_ERR_INDEX" for 1103 and so on; "LED_OK" for 0; nullptr if unknown.
const char *result_name(long code);
// Why the module refused `cmd` with `code`, as one line:
// "LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]".
std::string refusal(const command &cmd, long code);

// status record in words: "LED 2: lit, green (0x2)"; as JSON an object
// with the colour's words and its code.  `empty`: the slot holds no lamp
// (as the report tells it), "LED 13: empty, no lamp" and state "empty".
std::string format_status(const struct led_status_req &st, output fmt, bool empty = false);

// Where commands go.  Each function returns 0 or an errno value.
struct backend {
	std::string path;	// named in messages
	// The whole status report, read from position 0 to end of file.
	std::function<int(std::string &text)> read_report;
	// Issues one command: `result` is the command's result code, and
	// req.rec holds what the module wrote back.
	std::function<int(request &req, long &result)> issue;
	// Waits `ms` milliseconds (watch's redraws, a script's waits): true
	// when the whole time passed.  false stops the command, with `err` 0
	// when a signal asked for that (SIGINT, SIGTERM) or the errno value of
	// a wait that failed.
	std::function<bool(unsigned ms, int &err)> pause;
};

// Exit codes.
enum exit_code { exit_ok = 0, exit_refused = 1, exit_usage = 2, exit_failed = 3 };

// Where a run's text goes: results to `out`, messages to `err`.  Each
// call carries whole lines (watch: one whole frame).  `out` returns 0, or
// the errno value of a write that failed, which fails the run.  watch
// draws in place with terminal codes only when `terminal` is set.
struct sink {
	std::function<int(const std::string &)> out;
	std::function<void(const std::string &)> err;
	bool terminal = false;
};

// Runs one parsed command (help and version included): results to
// io.out, messages prefixed with "prog: " to io.err.  Returns the exit
// code.
int run(const std::string &prog, const command &cmd, const backend &be, const sink &io);

// parse + run, with the misuse line and "try 'PROG --help'" on misuse.
int main(const std::string &prog, const std::vector<std::string> &args,
	 const backend &be, const sink &io);

} // namespace ledcli

#endif // LEDCLI_H
