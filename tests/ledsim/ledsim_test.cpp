// SPDX-License-Identifier: GPL-2.0-only
// ledsim in virtual time: its scripts, its value change dump and its
// timing diagram, read back and held against what the core drove.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <bitset>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "include/uapi/linux/led_drv.h"
#include "led/led_table.h"
#include "tools/ledsim/script.h"
#include "tools/ledsim/session.h"
#include "tools/ledsim/svg.h"
#include "tools/ledsim/vcd.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string known_script()
{
	std::ifstream f(LEDSIM_TEST_DIR "/known.led");
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

// Runs `text` as ledsim --script does, up to `until_ms`; `during` runs
// once the board is loaded, before the script.
struct run {
	ledsim::recording rec;
	std::string out, err, svg, vcd;
	int status = -1;
};

run play(const std::string &text, uint32_t hz, uint64_t until_ms,
	 const std::function<void()> &during = nullptr)
{
	std::vector<ledsim::script_step> steps;
	std::string why;
	EXPECT_TRUE(ledsim::parse_script(text, steps, why)) << why;
	std::ostringstream out, err;
	ledsim::options opt;
	opt.hz = hz;
	ledsim::session s(opt, out, err);
	if (during)
		during();
	EXPECT_TRUE(s.check(steps)) << err.str();
	s.load(steps);
	run r;
	r.status = s.play(s.board().ticks_for_ms(until_ms));
	r.rec = s.board().rec();
	r.out = out.str();
	r.err = err.str();
	r.vcd = ledsim::vcd_text(r.rec);
	r.svg = ledsim::svg_text(r.rec, "known");
	return r;
}

// ---- A small VCD reader --------------------------------------------------

struct change {
	uint64_t ms;
	std::string value;
	bool operator==(const change &o) const { return ms == o.ms && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const change &c)
{
	return os << c.value << "@" << c.ms << "ms";
}

struct dump {
	std::string timescale;
	std::map<std::string, std::vector<change>> by_name;	// initial value at 0 first
};

// Reads declarations and value changes; times become ms through the
// declared timescale (a number and ms or us).  Wires declared bit by bit,
// "led4 [31]" to "led4 [0]", come back as one value: "x" while every bit
// is unknown, else "b" and the 32 bits.
dump read_vcd(const std::string &text)
{
	dump d;
	std::map<std::string, std::pair<std::string, int>> var_of;	// id -> name, bit
	std::map<std::string, std::string> bits;	// name -> its bits now, bit 31 first
	std::istringstream in(text);
	std::string w;
	uint64_t t = 0;
	double ms_per_unit = 0;
	auto put = [&](const std::string &id, char v) {
		const auto &var = var_of.at(id);
		const uint64_t ms = static_cast<uint64_t>(t * ms_per_unit + 0.5);
		std::vector<change> &seen = d.by_name[var.first];
		std::string value(1, v);
		if (var.second >= 0) {
			std::string &b = bits[var.first];
			b[static_cast<size_t>(31 - var.second)] = v;
			value = b.find_first_not_of('x') == std::string::npos ? "x" : "b" + b;
		}
		if (!seen.empty() && seen.back().ms == ms)
			seen.back().value = value;	// one bit of several at this time
		else
			seen.push_back({ ms, value });
	};

	while (in >> w) {
		if (w == "$timescale") {
			std::string num, unit, end;
			in >> num >> unit >> end;
			d.timescale = num + " " + unit;
			ms_per_unit = std::stod(num) * (unit == "ms" ? 1 : unit == "us" ? 1e-3 : 0);
		} else if (w == "$var") {
			std::string type, width, id, name, index;
			in >> type >> width >> id >> name >> index;
			int bit = -1;
			if (index != "$end") {
				bit = std::stoi(index.substr(1));
				bits[name] = std::string(32, 'x');
				in >> index;
			}
			var_of[id] = { name, bit };
		} else if (w == "$comment" || w == "$version" || w == "$scope" || w == "$upscope") {
			while (in >> w && w != "$end")
				;
		} else if (w[0] == '#') {
			t = std::stoull(w.substr(1));
		} else if (w[0] == '0' || w[0] == '1' || w[0] == 'x') {
			put(w.substr(1), w[0]);
		} else if (w != "$dumpvars" && w != "$end" && w != "$enddefinitions") {
			ADD_FAILURE() << "not a scalar value change: " << w;
		}
	}
	return d;
}

std::string b32(uint32_t v)
{
	return "b" + std::bitset<32>(v).to_string();
}

} // namespace

// The known script's transitions in ms are the same at every tick rate;
// the dump's unit is the tick where it is a round unit, else 1 ms.
TEST(LedsimVcd, KnownScriptTransitions)
{
	const std::vector<change> led3 = { { 0, "x" },	  { 500, "0" },	 { 1000, "1" },
					   { 1500, "0" }, { 2000, "1" }, { 2500, "0" },
					   { 3000, "1" }, { 3500, "0" }, { 4000, "1" } };
	const std::vector<change> led4 = { { 0, "x" },	  { 1500, "1" }, { 2000, "0" },
					   { 2500, "1" }, { 3000, "0" } };
	// Unknown until the pattern first drives it.
	const std::vector<change> led4_color = { { 0, "x" },
						 { 1500, b32(LED_COLOR_GREEN) },
						 { 2000, b32(LED_COLOR_DOWN) },
						 { 2500, b32(LED_COLOR_GREEN) },
						 { 3000, b32(LED_COLOR_DOWN) } };
	const struct {
		uint32_t hz;
		const char *timescale;
	} rates[] = { { 100, "10 ms" }, { 250, "1 ms" }, { 1000, "1 ms" } };

	for (const auto &r : rates) {
		SCOPED_TRACE(std::to_string(r.hz) + " Hz");
		const run got = play(known_script(), r.hz, 4000);
		ASSERT_EQ(got.status, 0) << got.err;
		const dump d = read_vcd(got.vcd);
		EXPECT_EQ(d.timescale, r.timescale);
		// One wire per GPIO line of the board, 32 per LED slot.
		size_t wires = 0, regs = 0;
		for (const auto &s : d.by_name)
			(s.first.rfind("gpio", 0) == 0 ? wires : regs)++;
		EXPECT_EQ(wires, 11u);	// twelve LEDs, two of them on line 35
		EXPECT_EQ(regs, 12u);
		EXPECT_THAT(d.by_name.at("gpio32"), ElementsAreArray({ change{ 0, "1" } }));
		EXPECT_THAT(d.by_name.at("gpio8"), ElementsAreArray({ change{ 0, "1" } }));
		EXPECT_THAT(d.by_name.at("gpio9"), ElementsAreArray(led3));
		EXPECT_THAT(d.by_name.at("gpio10"), ElementsAreArray(led4));
		EXPECT_THAT(d.by_name.at("gpio13"), ElementsAreArray({ change{ 0, "x" } }));
		EXPECT_THAT(d.by_name.at("led4"), ElementsAreArray(led4_color));
		EXPECT_THAT(d.by_name.at("led2"),
			    ElementsAreArray({ change{ 0, b32(LED_COLOR_GREEN) } }));
		EXPECT_THAT(d.by_name.at("led1"),	// lit by the load
			    ElementsAreArray({ change{ 0, b32(LED_COLOR_GREEN) } }));
		EXPECT_THAT(d.by_name.at("led5"), ElementsAreArray({ change{ 0, "x" } }));
		// Commands only before the definitions end; the version is ledsim's.
		EXPECT_THAT(got.vcd, StartsWith("$version ledsim " LED_DRV_VERSION " $end\n"));
		const std::string values = got.vcd.substr(got.vcd.find("$enddefinitions"));
		EXPECT_EQ(values.find("$comment"), std::string::npos);
		EXPECT_THAT(got.vcd, HasSubstr("$comment command at 0: set 2 green -> 0 $end\n"));
	}
}

// The diagram is well-formed XML, and its lamp segments, read back from
// the rects, are the GPIO trace's lit and dark stretches, seen through
// the simulated gpio_drv's own hook rather than ledsim's record.
TEST(LedsimSvg, SegmentsMatchTheGpioTrace)
{
	std::vector<sim::gpio_call> calls;
	std::map<uint32_t, int> at_load;
	const uint32_t load_tick = 0u - 300u * 100u;
	const run got = play(known_script(), 100, 4000, [&] {
		for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++)
			at_load[led_data[slot].gpio_index] = sim::gpio_level(led_data[slot].gpio_index);
		sim::on_gpio_call([&](const sim::gpio_call &c) { calls.push_back(c); });
	});
	ASSERT_EQ(got.status, 0) << got.err;

	const std::string path = ::testing::TempDir() + "ledsim_known.svg";
	std::ofstream(path) << got.svg;
	ASSERT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << got.svg;

	// Expected: per slot, [from, to, lit] from the line's level at the end
	// of every tick, from its first known level to the end of the run.
	std::map<uint32_t, std::vector<std::vector<uint32_t>>> want;
	for (uint32_t slot = LED_FIRST; slot <= LED_LAST; slot++) {
		const led_entry &e = led_data[slot];
		if (!e.led_color || !e.set_color)
			continue;
		std::map<uint32_t, int> level;	// tick -> last level driven in it
		if (at_load[e.gpio_index] >= 0)
			level[0] = at_load[e.gpio_index];
		for (const sim::gpio_call &c : calls)
			if (c.line == e.gpio_index && c.result == 0)
				level[c.tick - load_tick] = static_cast<int>(c.level);
		auto &segs = want[slot];
		for (const auto &l : level) {
			if (l.first >= 400)	// a change at the very end has no width
				break;
			const uint32_t lit = (l.second == 1) == (e.active_high != 0);
			if (!segs.empty() && segs.back()[2] == lit)
				continue;
			if (!segs.empty())
				segs.back()[1] = l.first;
			segs.push_back({ l.first, 400, lit });
		}
	}

	std::map<uint32_t, std::vector<std::vector<uint32_t>>> seen;
	const std::regex rect("<rect class=\"lamp\" data-slot=\"(\\d+)\" data-from=\"(\\d+)\" "
			      "data-to=\"(\\d+)\" data-lit=\"([01])\"");
	for (auto it = std::sregex_iterator(got.svg.begin(), got.svg.end(), rect);
	     it != std::sregex_iterator(); ++it)
		seen[std::stoul((*it)[1])].push_back({ static_cast<uint32_t>(std::stoul((*it)[2])),
						       static_cast<uint32_t>(std::stoul((*it)[3])),
						       static_cast<uint32_t>(std::stoul((*it)[4])) });
	// Lamps never driven have no segments.
	for (auto it = want.begin(); it != want.end();)
		it = it->second.empty() ? want.erase(it) : std::next(it);
	EXPECT_EQ(seen, want);
	// LED 3 alternates from 500 ms on: seven stretches up to 4 s.
	EXPECT_EQ(seen[3].size(), 7u);

	// Each command is marked at its tick.
	const std::regex mark("<g class=\"command\" data-tick=\"(\\d+)\"");
	std::vector<uint32_t> ticks;
	for (auto it = std::sregex_iterator(got.svg.begin(), got.svg.end(), mark);
	     it != std::sregex_iterator(); ++it)
		ticks.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
	EXPECT_THAT(ticks, ElementsAreArray({ 0u, 100u }));
}

// The ticks the timer wheel may run the blink timer at, whatever its
// hidden clock: the load arms 250 ms ahead, 63 ticks at 250 Hz, which
// files at level 0 (run at expiry + 1) from a clock one ahead of the
// counter and at level 1 (rounded up to 8 ticks) from the counter itself.
// A late pass re-arms from anything between its bucket and the counter.
TEST(LedsimWheel, DueWindowCoversEveryClockOfTheWheel)
{
	const struct {
		uint32_t hz, load, lag;
		uint32_t earliest, latest;
	} cases[] = {
		{ 250, 4294892821u, 0, 64, 67 },	// L + 63 rounds up to L + 67
		{ 250, 4294893190u, 0, 64, 66 },
		{ 250, 4294893184u, 0, 64, 64 },	// L + 64 is a multiple of 8
		{ 250, 4294893185u, 0, 64, 71 },	// L + 63 is: rounded a whole 8 up
		{ 100, 4294937417u, 0, 26, 26 },	// 25 ticks: level 0 from any clock
		{ 250, 4294892821u, 40, 64, 67 },	// a lagging clock stays at level 1
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.hz) + " Hz, load " + std::to_string(c.load));
		ledsim::machine m(c.hz, ledsim::timer_model::wheel, c.load);
		m.set_clock_lag(c.lag);
		// The machine arms at load; an arming at the same expiry again
		// would not be looked at, so this is the load's window.
		EXPECT_EQ(m.due().earliest, c.earliest);
		EXPECT_EQ(m.due().latest, c.latest);
	}

	// A pass at 70, six ticks past the load window's earliest tick, re-arms
	// for tick 320 (nothing blinks: the next pass a second on) from a clock of
	// 65 to 71, all at level 1, so both ends round alike; the pass itself is
	// recorded with the load's window.
	ledsim::machine m(250, ledsim::timer_model::wheel, 4294892821u);
	m.replay_passes({ 70 }, 0);
	led_set_req off = { 3, LED_COLOR_DOWN };
	ASSERT_EQ(m.ioctl(LED_IOC_SET, &off, sizeof(off)).value, 0);
	m.run_for(80);
	ASSERT_EQ(m.rec().passes.size(), 1u);
	EXPECT_EQ(m.rec().passes[0].due.earliest, 64u);
	EXPECT_EQ(m.rec().passes[0].due.latest, 67u);
	const uint32_t l = 4294892821u;
	EXPECT_EQ(m.due().earliest, (((l + 320) >> 3) + 1) * 8 - l);
	EXPECT_EQ(m.due().latest, m.due().earliest);
}

// Script lines: waits and comments are ledsim's; everything else goes to
// ledctl's own parser and reports its misuse with the script's line.
TEST(LedsimScript, Lines)
{
	const struct {
		const char *text;
		const char *steps;	// "w<ms>" or the command's words, by '|'
		const char *err;	// from parse_script, or from ledctl's parser
	} cases[] = {
		{ "set 2 green\n", "set 2 green", "" },
		{ "  # a comment\n\nwait 250\n", "w250", "" },
		{ "wait 2s\nwait 40ms\n", "w2000|w40", "" },
		{ "force dark   # all lamps off\n", "force dark", "" },
		{ "\tset\t2 green \r\n", "set 2 green", "" },
		{ "wait\n", "", "1: wait takes one duration (MS, or with ms or s)" },
		{ "set 2 red\nwait 1m\n", "", "2: wait takes one duration (MS, or with ms or s)" },
		{ "wait 5 s\n", "", "1: wait takes one duration (MS, or with ms or s)" },
		{ "wait 99999999999999999999\n", "",
		  "1: wait takes one duration (MS, or with ms or s)" },
		{ "set 2 green\nset 2 none\n", "set 2 green|set 2 none",
		  "ledsim: t.led:2: COLOR: unknown colour 'none' "
		  "(off|down|green|red|orange|yellow|blue|all or a number)" },
		{ "frob 1\n", "frob 1",
		  "ledsim: t.led:1: unknown command 'frob' (set|blink|pattern|status|force|report|watch|play)" },
		{ "play x.led\n", "play x.led", "ledsim: t.led:1: play: ledsim plays a script with --script FILE" },
		{ "watch\n", "watch",
		  "ledsim: t.led:1: watch: ledsim's live mode (on a terminal) shows the lamps" },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		std::vector<ledsim::script_step> steps;
		std::string err;
		const bool ok = ledsim::parse_script(c.text, steps, err);
		std::string got;
		for (const auto &st : steps) {
			got += got.empty() ? "" : "|";
			got += st.wait ? "w" + std::to_string(st.ms) : st.text;
		}
		if (!ok) {
			EXPECT_EQ(err, c.err);
			continue;
		}
		EXPECT_EQ(got, c.steps);
		std::ostringstream out, serr;
		ledsim::options opt;
		opt.source = "t.led";
		ledsim::session s(opt, out, serr);
		EXPECT_EQ(s.check(steps), *c.err == '\0');
		EXPECT_EQ(serr.str(), *c.err ? std::string(c.err) + "\n" : "");
	}
}
