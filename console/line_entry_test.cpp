// line_entry_test.cpp: keys, the line entry and its memory of the previous entry, and numbers read
// from line entries, through the virtual back end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "counted_string.h"
#include "line_entry.h"
#include "result_codes.h"
#include "screen.h"
#include "support/virtual_console.h"

namespace {

class LineEntry : public ::testing::Test {
protected:
    void SetUp() override { virtual_console_start(); }
};

// One read_line of the given capacity over keys; returns the text it stored.
std::string entry(const std::string& keys, int capacity = 200) {
    virtual_type(keys);
    uint8_t cs[256];
    std::memset(cs, 0xAA, sizeof cs);
    read_line(cs, capacity);
    return std::string((const char*)cs + 1, counted_length(cs, capacity));
}

TEST_F(LineEntry, KeyWithoutCharacterGivesZeroThenItsCode) {
    virtual_scan_key(72);
    virtual_type("a");
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(virtual_keys_left(), 1);  // the second code comes without reading another key
    EXPECT_EQ(read_key(), 72);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(virtual_transcript(), "");  // no echo
    EXPECT_THROW(read_key(), KeysExhausted);
}

// Pasted keys reach only the readers of text: read_key skips them (a paste at a one-key prompt
// does nothing), read_text_key and the line entry take them with the typed keys around them.
TEST_F(LineEntry, PastedKeysReachOnlyTheReadersOfText) {
    virtual_paste("yq");
    virtual_type("n");
    EXPECT_EQ(read_key(), 'n');
    EXPECT_EQ(virtual_keys_left(), 0);
    virtual_paste("ab");
    virtual_type("c");
    EXPECT_EQ(read_text_key(), 'a');
    EXPECT_EQ(read_text_key(), 'b');
    EXPECT_EQ(read_text_key(), 'c');
    EXPECT_EQ(virtual_transcript(), "");
    virtual_type("x");
    virtual_paste("pasted text");
    EXPECT_EQ(entry("y\r"), "xpasted texty");
}

// The entry stops at the field's capacity: keys past it are neither echoed nor kept, so that the
// screen shows what is stored; Backspace makes room again.
TEST_F(LineEntry, CapacityStopsTheEntryAndNextEntryStartsOnNewLine) {
    std::string typed;
    for (int i = 0; i < 50; i++)
        typed += (char)('A' + i % 26);
    const std::string kept = typed.substr(0, 35);
    EXPECT_EQ(entry(typed + "\r", 35), kept);
    EXPECT_EQ(virtual_transcript(), kept + "\r\n");
    EXPECT_EQ(screen_row_trimmed(1), kept);
    EXPECT_EQ(console.cursor_row, 2);
    EXPECT_EQ(console.cursor_column, 1);
    EXPECT_EQ(entry("next\r", 35), "next");
    EXPECT_EQ(screen_row_trimmed(2), "next");
    EXPECT_EQ(entry(std::string(36, 'x').append("\by\r"), 35), std::string(34, 'x').append("y"));
    EXPECT_EQ(screen_row_trimmed(3), std::string(34, 'x').append("y"));
    EXPECT_EQ(virtual_bell_count(), 0);
}

// Ctrl-D and Ctrl-F bring back no more than the field holds, from a longer previous entry too.
TEST_F(LineEntry, BringBackStopsAtTheCapacity) {
    const std::string previous(50, 'p');
    entry(previous + "\r", 200);
    EXPECT_EQ(entry("\x06\r", 35), std::string(35, 'p'));
    EXPECT_EQ(screen_row_trimmed(2), std::string(35, 'p'));
    // The buffer now holds the 35 kept; a wider entry brings back those alone.
    EXPECT_EQ(entry("\x06\r", 200), std::string(35, 'p'));
    entry(previous + "\r", 200);
    EXPECT_EQ(entry(std::string(34, 'a').append("\x04\x04\x06\r"), 35),
              std::string(34, 'a').append("p"));
}

TEST_F(LineEntry, EditingKeys) {
    struct Case {
        const char* keys;
        const char* text;
        const char* echo;
    };
    const Case cases[] = {
        {"abc\b\x13"
         "d\r",
         "ad", "abc\b \b\b \bd\r\n"},                       // Backspace and Ctrl-S
        {"\b\x13x\r", "x", "x\r\n"},                        // nothing to erase
        {"abc\x1bxy\r", "xy", "abc\b \b\b \b\b \bxy\r\n"},  // Esc
        {"abc\x01\r", "", "abc\b \b\b \b\b \b\r\n"},        // Ctrl-A
        // Other control characters (Ctrl-C among them) are ignored; 127 and 130 are characters.
        {"a\x02\x03\x09\x0a\x0c\x1a\x1f"
         "b\x7f\x82\r",
         "ab\x7f\x82", "ab\x7f\x82\r\n"},
        {"\x04\x06z\r", "z", "z\r\n"},  // nothing to bring back in a fresh buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        virtual_console_start();
        EXPECT_EQ(entry(c.keys), c.text);
        EXPECT_EQ(virtual_transcript(), c.echo);
    }
}

TEST_F(LineEntry, KeysWithoutCharacterAreIgnored) {
    virtual_type("a");
    virtual_scan_key(13);  // a second code of 13 is no Enter
    virtual_type("b\r");
    EXPECT_EQ(entry(""), "ab");
    EXPECT_EQ(virtual_transcript(), "ab\r\n");
}

TEST_F(LineEntry, PendingSecondCodeIsDroppedFirst) {
    virtual_scan_key(65);  // 'A' as a second code must not reach the entry
    virtual_type("x\r");
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(entry(""), "x");
}

TEST_F(LineEntry, BringBackFromPreviousEntry) {
    struct Case {
        const char* previous;
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        {"hello world\r", "\x04\x04\r", "he"},
        {"hello world\r", "J\x06\r", "Jello world"},
        {"hello world\r", "\x06\x06\x04x\r", "hello worldx"},  // stops at that text's end
        {"HELLO\r", "ab\b\b\x06\r", "abLLO"},                  // erased chars of this entry
        {"hi\r", "abcd\x1b\x06\r", "abcd"},                    // typed past the old end
        {"abcdef\r", "abcdef\b\b\b\x04\r", "abcd"},
        {"long line\r", "ab\r", "ab"},  // Enter ends the text there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        virtual_console_start();
        entry(c.previous);
        EXPECT_EQ(entry(c.keys), c.text);
    }

    // The buffer holds what the last entry kept: after "ab", Ctrl-F brings back only "ab".
    EXPECT_EQ(entry("\x06\r"), "ab");
    // Brought back characters are echoed like typed ones.
    virtual_console_start();
    entry("xyz\r");
    entry("\x06\r");
    EXPECT_EQ(virtual_transcript(), "xyz\r\nxyz\r\n");
}

TEST_F(LineEntry, AtMost126CharactersTaken) {
    std::string x126(126, 'x');
    EXPECT_EQ(entry(std::string(130, 'x').append("\r"), 255), x126);
    EXPECT_EQ(virtual_transcript(), x126 + "\r\n");
    // Ctrl-F also stops at the limit.
    EXPECT_EQ(entry(std::string(120, 'y').append("\x06"
                                                 "zz\r"),
                    255),
              std::string(120, 'y').append("xxxxxx"));
    std::string y126 = std::string(120, 'y').append("xxxxxx");
    EXPECT_EQ(entry("\x06\x04\x06"
                    "q\r",
                    255),
              y126);
}

// read_int over keys; value starts at a sentinel so that a failure shows it was left alone.
struct NumberResult {
    int code;
    int32_t value;
};
NumberResult number(const std::string& keys) {
    virtual_type(keys);
    int32_t value = 4242;
    int code = read_int(&value);
    return {code, value};
}

TEST_F(LineEntry, ReadIntForms) {
    struct Case {
        const char* keys;
        int code;
        int32_t value;
    };
    const Case cases[] = {
        {"12x\r", 106, 4242},
        {"$1F\r", 0, 31},
        {"$1f\r", 0, 31},
        {"-5\r", 0, -5},
        {"+7\r", 0, 7},
        {"007\r", 0, 7},
        {"   \r\r  42  \r", 0, 42},  // blanks and empty entries before
        {"12 x\r", 0, 12},           // the rest of the line is dropped
        {"2147483647\r", 0, INT32_MAX},
        {"2147483648\r", 106, 4242},
        {"-2147483648\r", 0, INT32_MIN},
        {"-2147483649\r", 106, 4242},
        {"99999999999999999999\r", 106, 4242},
        {"$7FFFFFFF\r", 0, INT32_MAX},
        {"$80000000\r", 0, INT32_MIN},
        {"$FFFFFFFF\r", 0, -1},
        {"$00000000FFFFFFFF\r", 0, -1},
        {"$100000000\r", 106, 4242},
        {"-$10\r", 0, -16},
        {"+$10\r", 0, 16},
        {"-$FFFFFFFF\r", 0, 1},
        {"$\r", 106, 4242},
        {"$G\r", 106, 4242},
        {"+\r", 106, 4242},
        {"-\r", 106, 4242},
        {"--5\r", 106, 4242},
        {"5-\r", 106, 4242},
        {"1.5\r", 106, 4242},
        {"1,000\r", 106, 4242},
        {"0x1F\r", 106, 4242},
        {"$-1\r", 106, 4242},
        {"\x82"
         "1\r",
         106, 4242},
        {"00000000000000000000000000000007\r", 0, 7},        // 32 characters
        {"000000000000000000000000000000007\r", 106, 4242},  // 33: longer than a number may be
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        virtual_console_start();
        NumberResult result = number(c.keys);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(virtual_keys_left(), 0);
    }
}

TEST_F(LineEntry, ReadIntWaitsThroughEmptyEntries) {
    virtual_type(" \r\r");
    int32_t value = 0;
    EXPECT_THROW(read_int(&value), KeysExhausted);
    EXPECT_EQ(virtual_transcript(), " \r\n\r\n");
}

TEST_F(LineEntry, ReadIntDropsRestOfLineForNextEntry) {
    virtual_type("12 34\r56 78\rtext\r");
    int32_t first = 0, second = 0;
    EXPECT_EQ(read_int(&first), io_ok);
    EXPECT_EQ(read_int(&second), io_ok);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, 56);
    EXPECT_EQ(entry(""), "text");
    EXPECT_EQ(virtual_transcript(), "12 34\r\n56 78\r\ntext\r\n");
}

TEST_F(LineEntry, ReadIntDropsPendingSecondCode) {
    virtual_scan_key('9');
    virtual_type("5\r");
    EXPECT_EQ(read_key(), 0);
    NumberResult result = number("");
    EXPECT_EQ(result.code, io_ok);
    EXPECT_EQ(result.value, 5);
}

TEST_F(LineEntry, SixteenBitFieldKeepsLowBits) {
    struct Case {
        const char* keys;
        int16_t field;
    };
    const Case cases[] = {
        {"70000\r", 4464},   {"-70000\r", -4464}, {"65535\r", -1},
        {"32768\r", -32768}, {"-32769\r", 32767}, {"$12345\r", 0x2345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        NumberResult result = number(c.keys);
        ASSERT_EQ(result.code, io_ok);
        int16_t field = (int16_t)result.value;
        EXPECT_EQ(field, c.field);
    }
}

}  // namespace
