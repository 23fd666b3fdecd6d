// cp437.h: the console's 8-bit character set (code page 437) and Unicode, both ways. Nothing here
// fails: a code point that the code page lacks is -1.
#pragma once
#include <cstdint>

// The Unicode code point shown for each CP437 byte: the PC's glyphs, including those of the
// control codes 1 to 31 and 127 (smiling face, heart, ..., house); 0 is shown as a blank.
extern const uint16_t cp437_to_unicode[256];

// The CP437 byte for a Unicode code point, or -1 when the code page lacks it. Code points below
// 128 are their own byte; a few look-alikes (Greek beta for sharp s, micro sign) map to the glyph
// the PC shows for them.
int cp437_from_unicode(uint32_t code_point);

// Writes code_point as UTF-8 into out (room for 4 bytes); returns the number of bytes.
int utf8_encode(uint32_t code_point, char* out);
