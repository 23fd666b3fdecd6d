// cp437_test.cpp: the code page 437 glyphs and the way back from Unicode.
#include "cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Codes whose glyphs are easy to get wrong: the blank for 0, the control-code symbols, the house,
// the blocks, the Greek letters, the no-break space.
TEST(Cp437, GlyphsOfTheCodes) {
    const struct {
        int code;
        uint16_t code_point;
    } cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A},
        {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041},
        {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9E, 0x20A7},
        {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF},
        {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437_to_unicode[c.code], c.code_point) << "code " << c.code;
}

// Every code but 0 (shown as a blank) comes back from its own glyph, so no two share one.
TEST(Cp437, EveryGlyphLeadsBackToItsCode) {
    for (int code = 1; code < 256; code++)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode[code]), code) << "code " << code;
    EXPECT_EQ(cp437_from_unicode(0x20), 32);
}

TEST(Cp437, CharactersTheCodePageLacksOrShowsAlike) {
    const struct {
        uint32_t code_point;
        int code;
    } cases[] = {
        {0x00E9, 130}, {0x00C9, 144}, {0x03B2, 225}, {0x03BC, 230}, {0x2126, 234},
        {0x0003, 3},   {0x007F, 127}, {0x20AC, -1},  {0x0080, -1},  {0x00C0, -1},
        {0x2713, -1},  {0x1F600, -1}, {0xFFFD, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437_from_unicode(c.code_point), c.code) << std::hex << c.code_point;
}

TEST(Cp437, Utf8Encoding) {
    const struct {
        uint32_t code_point;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xc3\xa9"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x2580, "\xe2\x96\x80"},
        {0x1F600, "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        char out[4];
        int length = utf8_encode(c.code_point, out);
        EXPECT_EQ(std::string(out, (size_t)length), c.bytes) << std::hex << c.code_point;
    }
}

}  // namespace
