// SPDX-License-Identifier: GPL-2.0-only
//
// The board's status report (the text read from /proc/qv_led), parsed into
// one row per LED slot, and a normalised view of those rows for scripts.
// The parser is strict: any line it does not recognise in full is an
// error naming the line and what is wrong with it.
#ifndef LEDREPORT_H
#define LEDREPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace ledreport {

constexpr unsigned slots = 18;

// Lamp state as the status command answers it, when it was asked; empty
// for a slot that holds no lamp (steady, colour 0, GPIO line 0: how the
// board table leaves its empty slots).
enum class lamp { unknown, lit, dark, empty };

struct row {
	uint32_t index = 0;
	uint32_t gpio = 0;	// GPIO line (the board prints it signed)
	int32_t pin = 0;	// what gpio_drv gives for the line
	bool blinking = false;
	// Blink fields, meaningful while blinking:
	uint64_t pattern = 0;
	uint8_t pattern_len = 0;
	// Colours as far as the report names them: the bits 0x01 to 0x20,
	// and 0xFFFF for "all"; other bits are not shown by the board, so a
	// colour made of them alone reads as 0 (see blink_color_words).
	uint32_t color_low = 0;
	uint32_t color_high = 0;
	uint32_t speed = 0;
	uint16_t times = 0;	// steps left; 0xFFFF endless
	// Filled by the caller from a status query, for steady rows:
	lamp state = lamp::unknown;
	uint32_t color = 0;
};

// Parses a whole report.  On failure returns false, `err` names the line
// ("line 4: ...") and `rows` is left empty.
bool parse(const std::string &text, std::vector<row> &rows, std::string &err);

// A blink colour as the report gives it: its words, or "unnamed" when
// the board names none of its bits (a code of 0 cannot blink).
std::string blink_color_words(uint32_t color);

// One normalised line per row: a header then tab-separated fields, '-'
// where a field does not apply.
std::string to_tsv(const std::vector<row> &rows);
// A JSON array with one object per row.
std::string to_json(const std::vector<row> &rows);

} // namespace ledreport

#endif // LEDREPORT_H
