// utf8_test.cpp: the one UTF-8 decoder, over bytes in memory and fed a byte at a time.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    std::string bytes;
    int result;  // utf8_decode's: the size, 0 for more to come, -n for n bytes that are none
    uint32_t code_point;  // when a character
};

// The edges of each length, and each way a character is refused: overlong forms, surrogates,
// beyond U+10FFFF, a lead without its bytes, a byte that breaks it, bytes that lead nothing.
const DecodeCase decode_cases[] = {
    {"A", 1, 0x41},
    {"\x7f", 1, 0x7F},
    {"\xc2\x80", 2, 0x80},
    {"\xc3\xa9", 2, 0xE9},
    {"\xdf\xbf", 2, 0x7FF},
    {"\xe0\xa0\x80", 3, 0x800},
    {"\xe2\x99\xab", 3, 0x266B},
    {"\xed\x9f\xbf", 3, 0xD7FF},
    {"\xee\x80\x80", 3, 0xE000},
    {"\xef\xbf\xbf", 3, 0xFFFF},
    {"\xf0\x90\x80\x80", 4, 0x10000},
    {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
    {"\xc0\x80", -1, 0},  // overlong: 0xC0 and 0xC1 lead nothing
    {"\xc1\xbf", -1, 0},
    {"\xe0\x9f\xbf", -1, 0},      // overlong three-byte form
    {"\xf0\x8f\xbf\xbf", -1, 0},  // overlong four-byte form
    {"\xed\xa0\x80", -1, 0},      // a surrogate
    {"\xed\xbf\xbf", -1, 0},
    {"\xf4\x90\x80\x80", -1, 0},  // beyond U+10FFFF
    {"\xf5\x80\x80\x80", -1, 0},
    {"\xff", -1, 0},
    {"\x80", -1, 0},  // a continuation byte alone
    {"\xc3"
     "A",
     -1, 0},  // the A breaks it and is a character of its own
    {"\xe2\x99"
     "A",
     -2, 0},
    {"\xf0\x90\x80"
     "A",
     -3, 0},
    {"\xc3", 0, 0},  // split: more to come
    {"\xe2\x99", 0, 0},
    {"\xf0\x90\x80", 0, 0},
};

// utf8_decode over the bytes in memory.
TEST(Utf8, DecodesOrRefusesEachCase) {
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        uint32_t code_point = 0xFFFFFFFF;
        int result = utf8_decode((const uint8_t*)c.bytes.data(), (int)c.bytes.size(), &code_point);
        EXPECT_EQ(result, c.result);
        if (result > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
}

// The same cases fed a byte at a time through utf8_start and utf8_continue, as a reader whose
// buffer may end inside a character does: the same characters and the same refusals.
TEST(Utf8, ByteAtATimeAgreesWithTheWhole) {
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const uint8_t* bytes = (const uint8_t*)c.bytes.data();
        int result;
        uint32_t code_point = bytes[0];
        Utf8Decoder d{};
        if (bytes[0] < 0x80) {
            result = 1;
        } else if (!utf8_start(d, bytes[0])) {
            result = -1;
        } else {
            int taken = 1;
            while (d.needed > 0 && taken < (int)c.bytes.size() && utf8_continue(d, bytes[taken]))
                taken++;
            result = d.needed == 0 ? taken : taken == (int)c.bytes.size() ? 0 : -taken;
            code_point = d.code_point;
        }
        EXPECT_EQ(result, c.result);
        if (result > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
}

}  // namespace
