// terminal_keys_test.cpp: bytes as terminals send them, decoded into the console's keys.
#include "terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeyBytesCase {
    std::string bytes;
    bool timed_out;
    KeyDecodeResult result;
    int used;
    int code;
    int scan;
};

const KeyBytesCase key_cases[] = {
    // Characters: ASCII and control codes as they are; Backspace's DEL as 8; Ctrl-@ as 0, 3.
    {"a", false, key_found, 1, 'a', 0},
    {"ab", false, key_found, 1, 'a', 0},
    {"\x03", false, key_found, 1, 3, 0},
    {"\x13", false, key_found, 1, 19, 0},
    {"\r", false, key_found, 1, 13, 0},
    {"\x7f", false, key_found, 1, 8, 0},
    {std::string(1, '\0'), false, key_found, 1, 0, 3},
    {"\x1c", false, key_interrupt, 1, 0, 0},
    // UTF-8 into CP437; what CP437 lacks is dropped whole.
    {"\xc3\xa9", false, key_found, 2, 130, 0},          // é
    {"\xe2\x98\xba", false, key_found, 3, 1, 0},        // ☺
    {"\xe2\x96\x80", false, key_found, 3, 223, 0},      // ▀
    {"\xc2\xa0", false, key_found, 2, 255, 0},          // no-break space
    {"\xe2\x82\xac!", false, key_dropped, 3, 0, 0},     // €
    {"\xf0\x9f\x98\x80", false, key_dropped, 4, 0, 0},  // an emoji
    {"\xc3", false, key_need_more, 0, 0, 0},            // é split across reads
    {"\xe2\x98", false, key_need_more, 0, 0, 0},
    {"\xc3", true, key_dropped, 1, 0, 0},
    {"\xc3"
     "A",
     false, key_dropped, 1, 0, 0},              // broken: the A is read afresh
    {"\xa9", false, key_dropped, 1, 0, 0},      // a lone continuation byte
    {"\xc0\x80", false, key_dropped, 1, 0, 0},  // overlong NUL
    // A lead and a byte it may not take: the lead goes alone, and each byte after it that
    // continues nothing is dropped in turn.
    {"\xe0\x81\x81", false, key_dropped, 1, 0, 0},      // overlong A
    {"\xed\xa0\x80", false, key_dropped, 1, 0, 0},      // a surrogate
    {"\xf4\x90\x80\x80", false, key_dropped, 1, 0, 0},  // beyond U+10FFFF
    // Esc alone waits, then is the Esc key; Esc before anything but [, O, a letter or a digit is
    // Esc at once.
    {"\x1b", false, key_need_more, 0, 0, 0},
    {"\x1b", true, key_found, 1, 27, 0},
    {"\x1b!", false, key_found, 1, 27, 0},
    {"\x1b\x1b", false, key_found, 1, 27, 0},
    {"\x1b\r", false, key_found, 1, 27, 0},
    {"\x1b\x1b[A", false, key_found, 1, 27, 0},
    {"\x1b[", false, key_need_more, 0, 0, 0},
    {"\x1b[", true, key_found, 1, 27, 0},
    {"\x1b[1;5", false, key_need_more, 0, 0, 0},
    {"\x1b[1;5", true, key_found, 1, 27, 0},
    {"\x1b"
     "O",
     false, key_need_more, 0, 0, 0},
    {"\x1b[[", false, key_need_more, 0, 0, 0},
    {"\x1b[\x03", false, key_found, 1, 27, 0},  // not a sequence: Esc, then Ctrl-C
    // Alt with a letter, a digit, '-' or '=': 0 and the PC's Alt scan code, either case alike.
    {"\x1b"
     "q",
     false, key_found, 2, 0, 0x10},
    {"\x1b"
     "p",
     false, key_found, 2, 0, 0x19},
    {"\x1b"
     "a",
     false, key_found, 2, 0, 0x1E},
    {"\x1b"
     "A",
     false, key_found, 2, 0, 0x1E},
    {"\x1b"
     "l",
     false, key_found, 2, 0, 0x26},
    {"\x1b"
     "x",
     false, key_found, 2, 0, 0x2D},
    {"\x1b"
     "Z",
     false, key_found, 2, 0, 0x2C},
    {"\x1b"
     "m",
     false, key_found, 2, 0, 0x32},
    {"\x1b"
     "o",
     false, key_found, 2, 0, 0x18},
    {"\x1b"
     "O",
     true, key_found, 2, 0, 0x18},  // ESC O and nothing more: Alt-O
    {"\x1b"
     "1",
     false, key_found, 2, 0, 0x78},
    {"\x1b"
     "9",
     false, key_found, 2, 0, 0x80},
    {"\x1b"
     "0",
     false, key_found, 2, 0, 0x81},
    {"\x1b"
     "-",
     false, key_found, 2, 0, 0x82},
    {"\x1b"
     "=",
     false, key_found, 2, 0, 0x83},
    {"\x1b"
     "ab",
     false, key_found, 2, 0, 0x1E},
    // Cursor and editing keys, both cursor-key modes, with what follows left in place.
    {"\x1b[A", false, key_found, 3, 0, 72},
    {"\x1b[Ab", false, key_found, 3, 0, 72},
    {"\x1bOB", false, key_found, 3, 0, 80},
    {"\x1b[D", false, key_found, 3, 0, 75},
    {"\x1bOC", false, key_found, 3, 0, 77},
    {"\x1b[H", false, key_found, 3, 0, 71},
    {"\x1b[1~", false, key_found, 4, 0, 71},
    {"\x1b[4~", false, key_found, 4, 0, 79},
    {"\x1bOF", false, key_found, 3, 0, 79},
    {"\x1b[5~", false, key_found, 4, 0, 73},
    {"\x1b[6~", false, key_found, 4, 0, 81},
    {"\x1b[2~", false, key_found, 4, 0, 82},
    {"\x1b[3~", false, key_found, 4, 0, 83},
    {"\x1b[Z", false, key_found, 3, 0, 15},
    // Modifiers: 2 Shift, 3 Alt, 5 Ctrl; Shift leaves the cursor keys as they are.
    {"\x1b[1;5D", false, key_found, 6, 0, 115},
    {"\x1b[1;5C", false, key_found, 6, 0, 116},
    {"\x1b[1;5A", false, key_found, 6, 0, 141},
    {"\x1b[1;3B", false, key_found, 6, 0, 160},
    {"\x1b[1;2A", false, key_found, 6, 0, 72},
    {"\x1b[1;7A", false, key_found, 6, 0, 152},  // Ctrl-Alt: Alt wins
    {"\x1b[5;5~", false, key_found, 6, 0, 132},
    {"\x1b[6;5~", false, key_found, 6, 0, 118},
    {"\x1b[3;3~", false, key_found, 6, 0, 163},
    // Function keys of xterm and tmux, rxvt, the Linux console.
    {"\x1bOP", false, key_found, 3, 0, 59},
    {"\x1bOS", false, key_found, 3, 0, 62},
    {"\x1b[11~", false, key_found, 5, 0, 59},
    {"\x1b[[A", false, key_found, 4, 0, 59},
    {"\x1b[[E", false, key_found, 4, 0, 63},
    {"\x1b[15~", false, key_found, 5, 0, 63},
    {"\x1b[21~", false, key_found, 5, 0, 68},
    {"\x1b[23~", false, key_found, 5, 0, 133},
    {"\x1b[24~", false, key_found, 5, 0, 134},
    {"\x1b[1;2P", false, key_found, 6, 0, 84},
    {"\x1bO2P", false, key_found, 4, 0, 84},
    {"\x1b[21;2~", false, key_found, 7, 0, 93},
    {"\x1b[1;5Q", false, key_found, 6, 0, 95},
    {"\x1b[15;5~", false, key_found, 7, 0, 98},
    {"\x1b[1;3R", false, key_found, 6, 0, 106},
    {"\x1b[21;3~", false, key_found, 7, 0, 113},
    {"\x1b[23;2~", false, key_found, 7, 0, 135},
    {"\x1b[24;5~", false, key_found, 7, 0, 138},
    {"\x1b[24;3~", false, key_found, 7, 0, 140},
    // Sequences the table does not know are dropped whole, never read as another key.
    {"\x1b[202~x", false, key_dropped, 6, 0, 0},
    {"\x1b[?1;2c", false, key_dropped, 7, 0, 0},  // a device report
    {"\x1b[1;2;3A", false, key_dropped, 8, 0, 0},
    {"\x1b[2A", false, key_dropped, 4, 0, 0},
    {"\x1b[99~", false, key_dropped, 5, 0, 0},
    {"\x1b[X", false, key_dropped, 3, 0, 0},
    {"\x1bOx", false, key_dropped, 3, 0, 0},
    {"\x1b[[Z", false, key_dropped, 4, 0, 0},
    {"\x1b[1;99A", false, key_dropped, 7, 0, 0},
    // The marks around a bracketed paste.
    {"\x1b[200~x", false, key_paste_start, 6, 0, 0},
    {"\x1b[201~", false, key_paste_end, 6, 0, 0},
    {"\x1b[200", false, key_need_more, 0, 0, 0},
    {"\x1b[200;5~", false, key_dropped, 8, 0, 0},
};

TEST(TerminalKeys, DecodesTheFirstKey) {
    for (const KeyBytesCase& c : key_cases) {
        std::string shown;
        for (unsigned char b : c.bytes)
            shown += b >= 0x20 && b < 0x7f ? std::string(1, (char)b) : "\\x" + std::to_string(b);
        SCOPED_TRACE(shown + (c.timed_out ? " (timed out)" : ""));
        KeyDecode d = decode_key((const uint8_t*)c.bytes.data(), (int)c.bytes.size(), c.timed_out);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.used, c.used);
        if (c.result == key_found) {
            EXPECT_EQ(d.key.code, c.code);
            EXPECT_EQ(d.key.scan, c.scan);
        }
    }
}

// Decodes all of bytes as a reader would, every incomplete tail timed out; returns the keys as
// "code" or "0:scan", space-separated, the interrupt as INT and the paste marks as [ and ].
std::string decode_all(const std::string& bytes) {
    std::string keys;
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t* p = (const uint8_t*)bytes.data() + at;
        int left = (int)(bytes.size() - at);
        KeyDecode d = decode_key(p, left, false);
        if (d.result == key_need_more)
            d = decode_key(p, left, true);
        EXPECT_NE(d.result, key_need_more);
        EXPECT_GT(d.used, 0);
        if (d.used <= 0)
            break;
        at += (size_t)d.used;
        if (d.result == key_found)
            keys += (keys.empty() ? "" : " ") +
                    (d.key.code ? std::to_string(d.key.code) : "0:" + std::to_string(d.key.scan));
        const char* mark = d.result == key_interrupt     ? "INT"
                           : d.result == key_paste_start ? "["
                           : d.result == key_paste_end   ? "]"
                                                         : nullptr;
        if (mark)
            keys += (keys.empty() ? "" : " ") + std::string(mark);
    }
    return keys;
}

// Type-ahead of mixed keys decodes key by key with nothing lost or merged.
TEST(TerminalKeys, TypeAheadDecodesKeyByKey) {
    EXPECT_EQ(decode_all("a\x1b[Ab\xc3\xa9\x1b\x1b[1;5Cx\x1c\x7f\r"),
              "97 0:72 98 130 27 0:116 120 INT 8 13");
    EXPECT_EQ(decode_all("\x1b[200~paste\x1b[201~"), "[ 112 97 115 116 101 ]");
    EXPECT_EQ(decode_all("\x1b"
                         "k\x1b\x1b"
                         "7\x1b[A"),
              "0:37 27 0:126 0:72");
    EXPECT_EQ(decode_all("\x1b[1;5"), "27 91 49 59 53");
    EXPECT_EQ(decode_all("\xe2\x82\xac\xe2\x82"), "");
}

}  // namespace
