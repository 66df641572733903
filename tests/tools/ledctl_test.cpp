// SPDX-License-Identifier: GPL-2.0-only
// ledctl's command line, run against the simulated kernel: arguments,
// messages, exit codes and what reaches the module.

#include <algorithm>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "ledcli_stream.h"
#include "tests/unit/fixture.h"
#include "sim_backend.h"
#include "led/led_table.h"
#include "../../tools/ledctl/procfile.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one command line left behind. The tests below pin the exit code by cause: 0 for done, 1 for
// a refusal by the module, 2 for misuse or an unreadable or malformed script, 3 when the control
// file, the output or a wait fails.
struct outcome {
	int code;
	std::string out, err;
};

// Runs ledctl's main in this process with both streams captured; `args` leaves out the program
// name. The simulated module outlives the call, so within one test a later call sees what an
// earlier one set.
outcome ledctl(const std::vector<std::string> &args,
	       const ledcli::backend &be = tooltest::sim_backend())
{
	std::ostringstream out, err;
	int code = ledcli::main("ledctl", args, be, out, err);
	return { code, out.str(), err.str() };
}

using Ledctl = LoadedTest;

// How a refused number explains itself.
#define NUMBERS " (decimal without leading zeros, or 0x and hex digits)"

// Each case must fail in the argument parser: exit code 2, nothing on standard output and exactly
// one message. The GPIO trace is checked once after the loop, so no case may set a lamp.
TEST_F(Ledctl, Misuse)
{
	// Every misuse message ends alike, so the table holds only the part between "ledctl: " and
	// this tail.
	const char try_help[] = "; try 'ledctl --help'\n";
	// Several rows sit one step past a limit: 4294967296 is 2^32, 65536 is 2^16, 256 is 2^8, and
	// 0x1ffffffffffffffff needs 65 bits. The "-1" rows differ by the "--" alone: before it the
	// word is taken for an option, after it for an index that is not a number.
	struct {
		std::vector<std::string> args;
		const char *why;
	} cases[] = {
		{ {}, "no command given" },
		{ { "frob" }, "unknown command 'frob' (set|blink|pattern|status|force|report|watch|play)" },
		{ { "--help", "frob" }, "unknown command 'frob' (set|blink|pattern|status|force|report|watch|play)" },
		{ { "-x" }, "unknown option '-x'" },
		{ { "--version", "set" }, "'--version' takes no arguments" },
		{ { "set", "2" }, "set: missing argument (set IDX COLOR)" },
		{ { "set", "2", "green", "red" }, "set: too many arguments (set IDX COLOR)" },
		{ { "set", "two", "green" }, "IDX: 'two' is not a number" NUMBERS },
		{ { "--", "set", "-1", "green" }, "IDX: '-1' is not a number" NUMBERS },
		{ { "set", "-1", "green" }, "unknown option '-1'" },
		{ { "set", "2", "08" }, "COLOR: '08' is not a number" NUMBERS },
		{ { "set", "010", "red" }, "IDX: '010' is not a number" NUMBERS },
		{ { "set", "2", "0x" }, "COLOR: '0x' is not a number" NUMBERS },
		{ { "set", "4294967296", "green" }, "IDX: '4294967296' is too large (at most 4294967295)" },
		{ { "set", "2", "none" },
		  "COLOR: unknown colour 'none' (off|down|green|red|orange|yellow|blue|all or a number)" },
		{ { "set", "2", "red+" }, "COLOR: 'red+' has an empty word (words are joined by one '+')" },
		{ { "set", "2", "red++blue" },
		  "COLOR: 'red++blue' has an empty word (words are joined by one '+')" },
		{ { "blink", "1", "off", "red", "1", "1" },
		  "blink: missing argument (blink IDX LOW HIGH SPEED COUNT SECONDS END)" },
		{ { "blink", "1", "off", "red", "1", "65536", "0", "off" },
		  "COUNT: '65536' is too large (at most 65535)" },
		{ { "pattern", "1", "0x2d", "256", "off", "red", "1", "endless", "off" },
		  "LEN: '256' is too large (at most 255)" },
		{ { "pattern", "1", "0x1ffffffffffffffff", "6", "off", "red", "1", "3", "off" },
		  "PATTERN: '0x1ffffffffffffffff' is too large (at most 18446744073709551615)" },
		{ { "pattern", "1", "0x2d", "6", "off", "red", "1", "forever", "off" },
		  "TIMES: 'forever' is not a number" NUMBERS },
		{ { "force", "off" }, "force: 'off' is not a mode (dark|lit|resume)" },
		{ { "force", "256" }, "force: '256' is too large (at most 255)" },
		{ { "status", "2", "--tsv" }, "status: unknown option '--tsv' ([--json])" },
		{ { "report", "--xml" }, "unknown option '--xml'" },
		{ { "set", "2", "green", "--json" }, "set: unknown option '--json' (it takes none)" },
		{ { "--tsv", "status", "2" }, "status: unknown option '--tsv' ([--json])" },
		{ { "report", "--json", "--tsv" }, "report: --json and --tsv are two formats; give one" },
		{ { "--tsv", "report", "--json" }, "report: --json and --tsv are two formats; give one" },
		{ { "watch", "--interval" }, "--interval needs a number of milliseconds" },
		{ { "play" }, "play: missing argument (play FILE|-)" },
		{ { "watch", "--interval", "5" }, "--interval: at least 10 ms" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		outcome o = ledctl(c.args);
		EXPECT_EQ(o.code, 2);
		EXPECT_EQ(o.out, "");
		EXPECT_EQ(o.err, "ledctl: " + std::string(c.why) + try_help);
	}
	// Nothing reached the module.
	EXPECT_TRUE(sim::gpio_trace().empty());
}

TEST_F(Ledctl, HelpAndVersion)
{
	for (const char *opt : { "-h", "--help" }) {
		outcome o = ledctl({ opt });
		EXPECT_EQ(o.code, 0);
		EXPECT_EQ(o.err, "");
		EXPECT_THAT(o.out, StartsWith("Usage: ledctl COMMAND"));
		EXPECT_THAT(o.out, HasSubstr("blink cycles per second"));
		EXPECT_THAT(o.out, HasSubstr("Exit status:\n  0  done\n  1  the module refused"));
	}
	// The version comes from the driver's own header, so tool and module report the same string.
	for (const char *opt : { "-v", "--version" })
		EXPECT_EQ(ledctl({ opt }).out, "ledctl " LED_DRV_VERSION "\n");
}

// A command's own help: its usage and only the arguments it takes.
TEST_F(Ledctl, CommandHelp)
{
	// In the last spelling COLOR is missing, yet the help is printed with exit code 0: a request
	// for help wins over the count of arguments.
	for (const auto &args : std::vector<std::vector<std::string>>{
		     { "set", "--help" }, { "--help", "set" }, { "help", "set" }, { "set", "2", "-h" } }) {
		SCOPED_TRACE(::testing::PrintToString(args));
		outcome o = ledctl(args);
		EXPECT_EQ(o.code, 0);
		EXPECT_EQ(o.err, "");
		EXPECT_THAT(o.out, StartsWith("Usage: ledctl set IDX COLOR\nShow a steady colour.\n"));
		EXPECT_THAT(o.out, HasSubstr("  IDX      LED index"));
		EXPECT_THAT(o.out, ::testing::Not(HasSubstr("SPEED")));
	}
	outcome o = ledctl({ "watch", "--help" });
	EXPECT_THAT(o.out, StartsWith("Usage: ledctl watch [--interval MS]\n"));
	EXPECT_THAT(o.out, HasSubstr("  MS       milliseconds between redraws"));
	o = ledctl({ "play", "--help" });
	EXPECT_THAT(o.out, StartsWith("Usage: ledctl play FILE|-\n"));
	EXPECT_THAT(o.out, HasSubstr("  FILE     one command a line, 'wait MS' lines"));
	EXPECT_THAT(o.out, ::testing::Not(HasSubstr("IDX")));
}

// Options stand anywhere and "--" ends them, as with getopt.
TEST_F(Ledctl, OptionsAnywhere)
{
	EXPECT_EQ(ledctl({ "--", "set", "2", "red" }).code, 0);
	// Read from the driver's table, not from ledctl's output, so this shows that the words after
	// "--" were still run as a command.
	EXPECT_EQ(led_data[2].cur_color, LED_COLOR_RED);
	const std::string json = ledctl({ "report", "--json" }).out;
	ASSERT_THAT(json, StartsWith("[\n"));
	EXPECT_EQ(ledctl({ "--json", "report" }).out, json);
	EXPECT_EQ(ledctl({ "--json", "report", "--json" }).out, json);	// one format, twice
	// The expected colour is the red set at the top of this test; its code 4 is the single bit
	// that red stands for.
	const std::string want = "{\"index\":2,\"state\":\"lit\",\"color\":\"red\",\"color_code\":4}\n";
	EXPECT_EQ(ledctl({ "status", "--json", "2" }).out, want);
	EXPECT_EQ(ledctl({ "--json", "status", "2" }).out, want);
	// After "--" an option is a word: here an argument too many.
	outcome o = ledctl({ "status", "2", "--", "--json" });
	// The same option that chose JSON two calls earlier is now counted as a second argument to
	// status, which takes one index.
	EXPECT_EQ(o.code, 2);
	EXPECT_THAT(o.err, StartsWith("ledctl: status: too many arguments (status IDX [--json])"));
}

// Commands the module takes or refuses, with the exact lines printed.
TEST_F(Ledctl, ResultsAndRefusals)
{
	// The rows run in order against one module, and many depend on an earlier one: each "status 2"
	// shows what the "set 2" before it left. Adding, dropping or moving a row can change what
	// later rows must print. LED 3 blinks without any row starting it, from the state the load
	// leaves.
	struct {
		std::vector<std::string> args;
		int code;
		const char *out;
		// A message here does not imply a failure: setting the empty slot 13 warns on standard
		// error but still ends with 0, because the module accepted the request.
		const char *err;
	} cases[] = {
		{ { "set", "2", "green" }, 0, "", "" },
		{ { "status", "2" }, 0, "LED 2: lit, green (0x2)\n", "" },
		{ { "status", "2", "--json" }, 0,
		  "{\"index\":2,\"state\":\"lit\",\"color\":\"green\",\"color_code\":2}\n", "" },
		{ { "set", "2", "off" }, 0, "", "" },
		{ { "status", "2" }, 0, "LED 2: dark, off (0x1)\n", "" },
		{ { "set", "2", "0" }, 0, "", "" },	// the number 0 lights
		{ { "status", "2" }, 0, "LED 2: lit, 0 (0x0)\n", "" },
		{ { "set", "2", "0x40" }, 0, "", "" },
		{ { "status", "2", "--json" }, 0,
		  "{\"index\":2,\"state\":\"lit\",\"color\":\"0x40\",\"color_code\":64}\n", "" },
		{ { "status", "3" }, 0, "LED 3: blinking\n", "" },
		// A slot without a lamp: the module takes a set and changes nothing.
		{ { "status", "13" }, 0, "LED 13: empty, no lamp\n", "" },
		{ { "status", "13", "--json" }, 0, "{\"index\":13,\"state\":\"empty\"}\n", "" },
		{ { "set", "13", "red" }, 0, "",
		  "ledctl: LED 13: the slot holds no LED; nothing was set\n" },
		{ { "status", "13" }, 0, "LED 13: empty, no lamp\n", "" },
		{ { "status", "3", "--json" }, 0, "{\"index\":3,\"state\":\"blinking\"}\n", "" },
		{ { "set", "19", "down+red" }, 1, "",
		  "ledctl: LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]\n" },
		{ { "status", "0" }, 1, "", "ledctl: LED 0: no such LED (1-18) [LED_ERR_INDEX 1103]\n" },
		{ { "blink", "13", "off", "red", "1", "0", "0", "off" }, 1, "",
		  "ledctl: LED 13: cannot blink (the slot holds no lamp) [LED_ERR_UNSUPPORTED 1104]\n" },
		{ { "blink", "4", "0", "red", "1", "0", "0", "off" }, 1, "",
		  "ledctl: LED 4: cannot blink (LOW and HIGH must not be 0) [LED_ERR_UNSUPPORTED 1104]\n" },
		{ { "blink", "4", "off", "red", "0", "0", "0", "off" }, 1, "",
		  "ledctl: LED 4: speed 0 is refused [LED_ERR_PARAM 1300]\n" },
		{ { "blink", "4", "off", "red", "5", "1", "0", "off" }, 1, "",
		  "ledctl: LED 4: the blink's budget must be 1-65534 steps [LED_ERR_PARAM 1300]\n" },
		{ { "pattern", "4", "0x2d", "6", "off", "green", "5", "endless", "off" }, 0, "", "" },
		{ { "status", "4" }, 0, "LED 4: blinking\n", "" },
		{ { "force", "7" }, 1, "",
		  "ledctl: force mode 7: no such mode (dark|lit|resume) [LED_ERR_FORCE_MODE 1105]\n" },
		{ { "force", "dark" }, 0, "", "" },
		// Forced, the module takes a set for any index and does nothing;
		// ledctl gives its answer, and still tells a slot without a lamp.
		{ { "set", "19", "red" }, 0, "", "" },
		{ { "set", "13", "red" }, 0, "",
		  "ledctl: LED 13: the slot holds no LED; nothing was set\n" },
		{ { "force", "resume" }, 0, "", "" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		outcome o = ledctl(c.args);
		EXPECT_EQ(o.code, c.code);
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.err, c.err);
	}
	// The records carried every field: slot 4 holds the pattern blink.
	const led_entry &e = led_data[4];
	// The refused blinks on LED 4 came before the pattern row, and forcing the lamps dark and
	// resuming came after it. The slot must therefore still hold the pattern's values exactly.
	EXPECT_EQ(e.pattern, 0x2du);
	EXPECT_EQ(e.pattern_len, 6);
	EXPECT_EQ(e.color_low, LED_COLOR_DOWN);
	EXPECT_EQ(e.color_high, LED_COLOR_GREEN);
	EXPECT_EQ(e.speed, 5u);
	EXPECT_EQ(e.times, LED_TIMES_ENDLESS);
	// Read after "force resume", the last force command in the table, so it is the value that
	// resuming leaves behind.
	EXPECT_EQ(SW_CTL_LED, 1u);
}

// Gives each argument a different value, so that two swapped fields would show, and then takes the
// pattern's numeric fields to the top of their ranges.
TEST_F(Ledctl, BlinkRecordFields)
{
	ASSERT_EQ(ledctl({ "blink", "5", "red+blue", "0x42", "2", "9", "3", "yellow" }).code, 0);
	const led_entry &e = led_data[5];
	EXPECT_EQ(e.color_low, LED_COLOR_RED | LED_COLOR_BLUE);
	EXPECT_EQ(e.color_high, 0x42u);
	EXPECT_EQ(e.speed, 2u);
	// The count of 9 leaves no mark: with a duration of 3 seconds at speed 2 the budget is 3 x 2 =
	// 6 cycles, or 12 steps, where the count alone would have given 18.
	EXPECT_EQ(e.times, 3u * 2u * 2u);	// seconds x speed cycles, two steps each
	EXPECT_EQ(e.end_color, LED_COLOR_YELLOW);
	// The arguments are index, pattern, length, LOW, HIGH, speed, times and end colour. Pattern,
	// length and speed are the largest values their fields accept, and the end colour is the
	// number 0, which is refused only as LOW or HIGH.
	ASSERT_EQ(ledctl({ "pattern", "6", "18446744073709551615", "255", "all", "1", "4294967295",
			   "2", "0" }).code, 0);
	EXPECT_EQ(led_data[6].pattern, ~0ull);
	EXPECT_EQ(led_data[6].pattern_len, 255);
	EXPECT_EQ(led_data[6].color_low, LED_COLOR_ALL);
	EXPECT_EQ(led_data[6].speed, 0xFFFFFFFFu);
	// A pattern's budget is its length times its repeats: 255 x 2 = 510 steps.
	EXPECT_EQ(led_data[6].times, 510u);
}

// Parses a text to a code, prints the code as words and parses those words again; both parses must
// give the same code, or a printed colour could not be typed back in.
TEST_F(Ledctl, ColourWordsRoundTrip)
{
	// The words need not equal the text: synonyms collapse ("down" prints as "off") and the order
	// is fixed ("blue+red" prints as "red+blue"). Bits without a name stay as one hex word: 0x42
	// is green 0x02 plus 0x40, and 0xFFFFFFFF less the six named bits 0x3f leaves 0xffffffc0.
	struct {
		const char *text;
		uint32_t code;
		const char *words;
	} cases[] = {
		{ "off", 0x01, "off" },		{ "down", 0x01, "off" },
		{ "green", 0x02, "green" },	{ "red+blue", 0x24, "red+blue" },
		{ "blue+red", 0x24, "red+blue" }, { "all", 0xFFFF, "all" },
		{ "0", 0, "0" },		{ "0x42", 0x42, "green+0x40" },
		{ "green+0x40", 0x42, "green+0x40" }, { "4294967295", 0xFFFFFFFF,
		  "off+green+red+orange+yellow+blue+0xffffffc0" },
	};
	for (const auto &c : cases) {
		// Starts at a value that is no case's code, so a parser that reported success without
		// storing a result would be caught.
		uint32_t code = 0xdead;
		std::string err;
		ASSERT_TRUE(ledcli::parse_color(c.text, code, err)) << c.text << ": " << err;
		EXPECT_EQ(code, c.code) << c.text;
		EXPECT_EQ(ledcli::color_words(c.code), c.words);
		ASSERT_TRUE(ledcli::parse_color(ledcli::color_words(c.code), code, err));
		EXPECT_EQ(code, c.code) << c.words;
	}
}

// Covers three ways the control file can fail: the simulated one gone after an unload, a real path
// that does not exist, and a file that opens but does not behave like the driver's. All of them
// end with 3, apart from the 1 of a refusal by a loaded module.
TEST_F(Ledctl, ControlFileMissing)
{
	sim::unload();
	outcome o = ledctl({ "set", "2", "green" });
	EXPECT_EQ(o.code, 3);
	EXPECT_EQ(o.err, "ledctl: /proc/qv_led: not found (is led_drv loaded?)\n");
	// The real file backend says the same for a path that is not there.
	o = ledctl({ "report" }, ledctl::proc_backend("/nonexistent/qv_led"));
	EXPECT_EQ(o.code, 3);
	EXPECT_EQ(o.err, "ledctl: /nonexistent/qv_led: not found (is led_drv loaded?)\n");
	// A file that is no control file: the report reads, its query fails.
	o = ledctl({ "status", "1" }, ledctl::proc_backend("/dev/null"));
	EXPECT_EQ(o.code, 3);
	// Only the start is compared, because the rest is the reason the failed query gives on
	// /dev/null.
	EXPECT_THAT(o.err, StartsWith("ledctl: /dev/null: "));
	o = ledctl({ "report" }, ledctl::proc_backend("/dev/null"));
	EXPECT_EQ(o.code, 3);
	// Reading /dev/null succeeds with no bytes, so the report command fails in its parser and not
	// on opening the file.
	EXPECT_EQ(o.err, "ledctl: /dev/null: report not understood: line 1: the report is empty\n");
}

// One state of the board, read in each of the three formats. It has a lit, a dark, an endlessly
// blinking, a finitely blinking and an empty slot, so each kind of row appears.
TEST_F(Ledctl, ReportViews)
{
	ASSERT_EQ(ledctl({ "set", "2", "off" }).code, 0);
	// Six steps played three times make a budget of 18, the number every view below must show for
	// LED 4.
	ASSERT_EQ(ledctl({ "pattern", "4", "0x2d", "6", "off", "green+red", "5", "3", "off" }).code, 0);
	sim::gpio_set_pin(10, -3);

	outcome o = ledctl({ "report", "--json" });
	ASSERT_EQ(o.code, 0) << o.err;
	std::istringstream lines(o.out);
	std::vector<std::string> rows;
	for (std::string l; std::getline(lines, l);)
		rows.push_back(l);
	// Eighteen slots, one to a row, between an opening and a closing bracket. This makes rows[i]
	// the row of LED i, which the indices below rely on.
	ASSERT_EQ(rows.size(), 20u);
	EXPECT_EQ(rows[0], "[");
	// One type per field: colours with their codes, the budget a number
	// or null beside "endless", and empty slots as such.
	EXPECT_EQ(rows[1], "  {\"index\":1,\"gpio\":32,\"pin\":132,\"state\":\"lit\",\"color\":\"green\","
			   "\"color_code\":2},");
	EXPECT_EQ(rows[2], "  {\"index\":2,\"gpio\":8,\"pin\":108,\"state\":\"dark\",\"color\":\"off\","
			   "\"color_code\":1},");
	// LED 3 blinks since the load. It is endless, so its budget is null and the flag beside it is
	// true; LED 4 has a number and false.
	EXPECT_EQ(rows[3], "  {\"index\":3,\"gpio\":9,\"pin\":109,\"state\":\"blinking\",\"pattern\":\"0x2\","
			   "\"pattern_len\":2,\"color_low\":\"off\",\"color_low_code\":1,\"color_high\":\"red\","
			   "\"color_high_code\":4,\"speed\":1,\"budget\":null,\"endless\":true},");
	EXPECT_EQ(rows[4], "  {\"index\":4,\"gpio\":10,\"pin\":-3,\"state\":\"blinking\",\"pattern\":\"0x2d\","
			   "\"pattern_len\":6,\"color_low\":\"off\",\"color_low_code\":1,\"color_high\":"
			   "\"green+red\",\"color_high_code\":6,\"speed\":5,\"budget\":18,\"endless\":false},");
	// The last row has no comma after it, which keeps the array valid JSON. An empty slot still
	// has its line and pin but no colour fields.
	EXPECT_EQ(rows[18], "  {\"index\":18,\"gpio\":0,\"pin\":100,\"state\":\"empty\"}");
	EXPECT_EQ(rows[19], "]");

	o = ledctl({ "report", "--tsv" });
	ASSERT_EQ(o.code, 0) << o.err;
	// Each row fills all eleven columns, with "-" where one does not apply: a lit slot has no
	// pattern fields, and a blinking one has no steady colour.
	EXPECT_THAT(o.out, StartsWith("index\tgpio\tpin\tstate\tcolor\tpattern\tpattern_len\t"
				      "color_low\tcolor_high\tspeed\tbudget\n"
				      "1\t32\t132\tlit\tgreen\t-\t-\t-\t-\t-\t-\n"));
	EXPECT_THAT(o.out, HasSubstr("\n4\t10\t-3\tblinking\t-\t0x2d\t6\toff\tgreen+red\t5\t18\n"));
	EXPECT_THAT(o.out, HasSubstr("\n18\t0\t100\tempty\t-\t-\t-\t-\t-\t-\t-\n"));

	o = ledctl({ "report" });
	ASSERT_EQ(o.code, 0) << o.err;
	EXPECT_THAT(o.out, StartsWith("LED  GPIO  PIN   STATE     COLOUR OR BLINK\n"
				      "1    32    132   lit       green\n"));
	EXPECT_THAT(o.out, HasSubstr("\n4    10    -3    blinking  off/green+red, pattern 0x2d of 6 "
				     "steps, speed 5, 18 steps left\n"));
	EXPECT_THAT(o.out, ::testing::EndsWith("\n18   0     100   empty     no lamp\n"));
}

// A blink colour whose bits the board's report does not name is never
// shown as 0, a code the module refuses for a blink.
TEST_F(Ledctl, UnnamedBlinkColour)
{
	// LOW has only a bit without a name, while HIGH mixes red with one. The views below therefore
	// show "unnamed" for LOW but plain red, code 4 and not 0x84, for HIGH: the unnamed bits do not
	// come back from the report.
	ASSERT_EQ(ledctl({ "blink", "5", "0x40", "red+0x80", "1", "0", "0", "off" }).code, 0);
	outcome o = ledctl({ "report" });
	EXPECT_THAT(o.out, HasSubstr("\n5    13    113   blinking  unnamed/red, pattern 0x2 of 2 steps"));
	o = ledctl({ "report", "--json" });
	// JSON uses null for both the word and the code, so a consumer cannot take the missing colour
	// for the number 0.
	EXPECT_THAT(o.out, HasSubstr("\"color_low\":null,\"color_low_code\":null,\"color_high\":\"red\","
				     "\"color_high_code\":4,"));
	o = ledctl({ "report", "--tsv" });
	EXPECT_THAT(o.out, HasSubstr("\n5\t13\t113\tblinking\t-\t0x2\t2\tunnamed\tred\t"));
}

// A result that cannot be written fails the command, with the reason; a
// reader that went away (EPIPE) ends it silently.
TEST_F(Ledctl, FailedWriteFails)
{
	for (int e : { ENOSPC, EPIPE }) {
		for (const auto &args : std::vector<std::vector<std::string>>{
			     { "report" }, { "--help" }, { "status", "2" }, { "--version" }, { "watch" } }) {
			SCOPED_TRACE(::testing::PrintToString(args) + " " + std::strerror(e));
			std::string err;
			int writes = 0;
			ledcli::sink io;
			// The sink returns an errno value, 0 meaning written. Here every write fails with the
			// error under test.
			io.out = [&](const std::string &) { writes++; return e; };
			io.err = [&](const std::string &s) { err += s; };
			ledcli::backend be = tooltest::sim_backend();
			int pauses = 0;	// watch would go on; it must end at the failed write
			be.pause = [&](unsigned, int &) { return ++pauses < 3; };
			// A closed pipe silences the message only; the exit code is 3 for both errors.
			EXPECT_EQ(ledcli::main("ledctl", args, be, io), 3);
			// One attempt and no more: no command may try again or go on to a second piece of
			// output after the failure.
			EXPECT_EQ(writes, 1);
			EXPECT_EQ(err, e == EPIPE ? "" : "ledctl: standard output: No space left on device\n");
		}
	}
}

TEST_F(Ledctl, WatchDrawsEveryLampThenStops)
{
	ledcli::backend be = tooltest::sim_backend();
	int pauses = 0;
	// Stands in for the wait between frames. A tick is 10 ms here, so 200 ms advance the simulated
	// time by 20 ticks. The third call returns false and leaves the error untouched, which ends
	// watch normally with 0; FailedWaitFails sets the error and gets 3.
	be.pause = [&](unsigned ms, int &) {
		EXPECT_EQ(ms, 200u);
		sim::advance(ms / 10);
		return ++pauses < 3;
	};
	for (bool terminal : { true, false }) {
		SCOPED_TRACE(terminal ? "on a terminal" : "into a pipe");
		std::string out, err;
		ledcli::sink io;
		io.out = [&](const std::string &s) { out += s; return 0; };
		io.err = [&](const std::string &s) { err += s; };
		io.terminal = terminal;
		// Both passes share the lambda and its counter. Without this reset the second pass would
		// stop after a single frame.
		pauses = 0;
		EXPECT_EQ(ledcli::main("ledctl", { "watch", "--interval", "200" }, be, io), 0);
		EXPECT_EQ(pauses, 3);
		EXPECT_EQ(err, "");
		if (!terminal) {
			// One plain line a frame, no terminal codes.
			const std::string line =
				"1=lit:green 2=dark:off 3=blinking:off/red 4=dark:off 5=dark:off "
				"6=dark:off 7=dark:off 8=dark:off 9=dark:off 10=dark:off 11=dark:off "
				"12=dark:off 13=empty 14=empty 15=empty 16=empty 17=empty 18=empty\n";
			// The three frames are equal although time moved on between them, because a blinking
			// lamp is shown by its two colours and not by its level at that moment.
			EXPECT_EQ(out, line + line + line);
			continue;
		}
		// Drawn three times, in place: cleared once, then homed.
		EXPECT_THAT(out, StartsWith("\033[?25l\033[2J\033[H"));
		// The first frame's clear is followed by a home as well, so the number of homes equals the
		// number of frames.
		size_t homes = 0;
		for (size_t at = out.find("\033[H"); at != std::string::npos; at = out.find("\033[H", at + 1))
			homes++;
		EXPECT_EQ(homes, 3u);
		// The code after the text erases to the end of the line, so a shorter text drawn over a
		// longer one leaves nothing behind.
		EXPECT_THAT(out, HasSubstr("LED  1  \033[1;32m\u25cf\033[0m  lit green\033[K\n"));
		EXPECT_THAT(out, HasSubstr("LED  3  \033[2m\u25cb\033[0m\033[1;31m\u25cf\033[0m blinking off/red"));
		EXPECT_THAT(out, HasSubstr("LED 18     no lamp\033[K\n"));
		// The last six characters turn the cursor, hidden at the start, back on; without them the
		// user's terminal would be left without one.
		EXPECT_EQ(out.substr(out.size() - 6), "\033[?25h");
	}
}

} // namespace

namespace {

// A script in a file of its own for one test.
struct script_file {
	std::string path;
	explicit script_file(const std::string &text)
	{
		// mkstemp replaces the six X in place with a unique ending, so this has to be a writable
		// array and not a pointer to a literal.
		char name[] = "/tmp/ledctl-play-XXXXXX";
		const int fd = mkstemp(name);
		EXPECT_GE(fd, 0);
		EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		close(fd);
		path = name;
	}
	~script_file() { unlink(path.c_str()); }
};

// The simulated kernel's backend whose waits move its time on.
ledcli::backend timed_backend(std::vector<unsigned> &waits)
{
	ledcli::backend be = tooltest::sim_backend();
	// Holds a reference to the caller's vector, which must outlive the returned backend. Each wait
	// is recorded in ms and moves the simulated clock by ms / 10 ticks, so waits under 10 ms are
	// recorded but move nothing.
	be.pause = [&waits](unsigned ms, int &) {
		waits.push_back(ms);
		sim::advance(ms / 10);
		return true;
	};
	return be;
}

// play runs a script's commands at their waits; ledsim reads the same file.
TEST_F(Ledctl, PlayRunsEveryLineInTime)
{
	script_file f("# boot\nset 2 green\nwait 1s\n\tpattern 4 0x5 4 off green 1 1 off # finite\n"
		      "wait 250ms\nstatus 4\nreport --tsv\n");
	std::vector<unsigned> waits;
	// Taken before the script runs, to show below that the first GPIO call happened before any
	// wait had moved the clock.
	const uint32_t t0 = sim::jiffies();
	outcome o = ledctl({ "play", f.path }, timed_backend(waits));
	EXPECT_EQ(o.code, 0);
	EXPECT_EQ(o.err, "");
	EXPECT_THAT(o.out, StartsWith("LED 4: blinking\nindex\tgpio\t"));
	// "1s" arrives as 1000 ms, and there is no wait beyond the two written in the script.
	EXPECT_THAT(waits, ::testing::ElementsAre(1000u, 250u));
	EXPECT_EQ(led_data[2].cur_color, LED_COLOR_GREEN);
	// Slot 2 was lit before the first wait, slot 4's blink set after it.
	const auto &trace = sim::gpio_trace();
	ASSERT_FALSE(trace.empty());
	EXPECT_EQ(trace.front().tick, t0);
	EXPECT_EQ(trace.front().line, line_of(2));
	EXPECT_EQ(led_data[4].pattern, 0x5u);
	// Four steps at speed 1, two steps to a cycle, last about 2 s, so the finite pattern is still
	// running 250 ms after it was set.
	EXPECT_EQ(led_data[4].blinking, 1u);
}

TEST_F(Ledctl, PlayStopsAtTheFirstFailure)
{
	// The code shows when a line failed. Code 1 means the script was running, so the lines before
	// the bad one took effect and slot 2 is red. Code 2 means the check of the whole script failed
	// first, so slot 2 keeps the colour it had. "force 7" is of the first kind: the number parses,
	// and the module refuses it.
	struct {
		const char *text;
		int code;
		const char *err;	// after "ledctl: FILE"
		uint32_t slot2;		// slot 2's colour afterwards
	} cases[] = {
		// A refused command stops the script with ledctl's exit code.
		{ "set 2 red\nset 19 green\nset 2 blue\n", 1,
		  ":2: LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]\n", LED_COLOR_RED },
		{ "set 2 red\nforce 7\nset 2 blue\n", 1,
		  ":2: force mode 7: no such mode (dark|lit|resume) [LED_ERR_FORCE_MODE 1105]\n",
		  LED_COLOR_RED },
		// Bad lines are found before anything runs, every one of them.
		{ "set 2 red\nset 2 08\nwait 1\nfrob\n", 2,
		  ":2: COLOR: '08' is not a number" NUMBERS "\nledctl: FILE:4: unknown command 'frob' "
		  "(set|blink|pattern|status|force|report|watch|play)\n", LED_COLOR_DOWN },
		{ "set 2 red\nwait soon\n", 2,
		  ":2: wait takes one duration (MS, or with ms or s)\n", LED_COLOR_DOWN },
		// In the order of the lines, a bad wait after a bad command too.
		{ "set 2 08\nwait soon\n", 2,
		  ":1: COLOR: '08' is not a number" NUMBERS "\nledctl: FILE:2: wait takes one duration "
		  "(MS, or with ms or s)\n", LED_COLOR_DOWN },
		{ "set 2 red\nplay other.led\n", 2, ":2: play: not inside a script\n", LED_COLOR_DOWN },
		{ "watch\n", 2, ":1: watch: not inside a script\n", LED_COLOR_DOWN },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		// Puts slot 2 back to off before each script; otherwise red from the previous case would
		// look like a line that had run.
		ASSERT_EQ(ledctl({ "set", "2", "off" }).code, 0);
		script_file f(c.text);
		std::vector<unsigned> waits;
		outcome o = ledctl({ "play", f.path }, timed_backend(waits));
		EXPECT_EQ(o.code, c.code);
		EXPECT_EQ(o.out, "");
		std::string want = std::string("ledctl: FILE") + c.err;
		// The table cannot know the temporary file's name, so FILE stands for it. The loop
		// replaces each one, as cases with two bad lines name the file twice.
		for (size_t at; (at = want.find("FILE")) != std::string::npos;)
			want.replace(at, 4, f.path);
		EXPECT_EQ(o.err, want);
		EXPECT_EQ(led_data[2].cur_color, c.slot2);
	}
	// "-" reads standard input, named stdin in messages.
	script_file f("set 2 red\nset 19 red\n");
	// Keeps a second descriptor for the real standard input, because freopen closes the original
	// when it points stdin at the script.
	const int saved = dup(0);
	ASSERT_GE(saved, 0);
	ASSERT_TRUE(std::freopen(f.path.c_str(), "r", stdin));
	std::vector<unsigned> waits;
	outcome in = ledctl({ "play", "-" }, timed_backend(waits));
	// Must come before the assertions on the result, so that the tests after this one get the real
	// standard input back. Clearing the stream's flags then drops the end of file that reading the
	// script left set.
	ASSERT_EQ(dup2(saved, 0), 0);
	close(saved);
	std::clearerr(stdin);
	EXPECT_EQ(in.code, 1);
	EXPECT_EQ(in.err, "ledctl: stdin:2: LED 19: no such LED (1-18) [LED_ERR_INDEX 1103]\n");
	EXPECT_EQ(led_data[2].cur_color, LED_COLOR_RED);

	outcome o = ledctl({ "play", "/nonexistent/boot.led" });
	// A script that cannot be read counts as misuse, not as a failure of the control file, so the
	// code is 2 and not 3.
	EXPECT_EQ(o.code, 2);
	EXPECT_EQ(o.err, "ledctl: cannot read /nonexistent/boot.led: No such file or directory\n");
}

// A wait that fails (ENOSYS from a kernel without the call) fails watch
// and play with the reason, rather than running on without waiting.
TEST_F(Ledctl, FailedWaitFails)
{
	ledcli::backend be = tooltest::sim_backend();
	int pauses = 0;
	// False together with an error number means the wait failed; false alone is how a test asks
	// watch to stop.
	be.pause = [&](unsigned, int &err) {
		pauses++;
		err = ENOSYS;
		return false;
	};
	std::string out, err;
	ledcli::sink io;
	io.out = [&](const std::string &s) { out += s; return 0; };
	io.err = [&](const std::string &s) { err += s; };
	EXPECT_EQ(ledcli::main("ledctl", { "watch" }, be, io), 3);
	EXPECT_EQ(pauses, 1);
	// In plain mode a frame is one line, so a single newline shows that watch drew once and then
	// stopped at the failed wait.
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
	EXPECT_EQ(err, "ledctl: cannot wait between redraws: Function not implemented\n");

	script_file f("set 2 red\nwait 100\nset 2 green\n");
	outcome o = ledctl({ "play", f.path }, be);
	EXPECT_EQ(o.code, 3);
	EXPECT_EQ(o.err, "ledctl: " + f.path + ":2: cannot wait: Function not implemented\n");
	EXPECT_EQ(led_data[2].cur_color, LED_COLOR_RED);	// line 3 did not run
}

// ledctl's own wait takes the time it is given, by the clock.
TEST(LedctlPause, WaitsTheWholeTime)
{
	// The path need not exist: waiting does not touch the control file.
	ledcli::backend be = ledctl::proc_backend("/nonexistent/qv_led");
	for (unsigned ms : { 0u, 1u, 40u }) {
		SCOPED_TRACE(ms);
		struct timespec t0, t1;
		// Starts as neither success nor a real error number, so the check for 0 below proves that
		// the wait itself stored the result.
		int err = -1;
		clock_gettime(CLOCK_MONOTONIC, &t0);
		EXPECT_TRUE(be.pause(ms, err));
		clock_gettime(CLOCK_MONOTONIC, &t1);
		EXPECT_EQ(err, 0);
		// The nanosecond part may be negative when a second boundary is crossed: from 1 s 990 ms
		// to 2 s 030 ms it is 1000 ms - 960 ms = 40 ms.
		const long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000ll + (t1.tv_nsec - t0.tv_nsec);
		EXPECT_GE(ns, static_cast<long long>(ms) * 1000000);
		// The lower bound is exact, but the upper one allows half a second more, since a busy
		// machine may wake the process late.
		EXPECT_LT(ns, static_cast<long long>(ms) * 1000000 + 500000000);
	}
}

} // namespace
