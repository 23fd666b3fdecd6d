// sort_test.cpp: how SORT splits its input into lines and orders them: whole lines of unsigned
// bytes, prefixes below longer lines, ascending and descending, and random inputs of many shapes
// checked against a plain comparison sort (they take the packed key, its buckets and the
// comparison of what lies past the key). Every input is sorted by one thread, by a few (parts of
// the input that start anywhere, a CR LF cut in two among them) and by more threads than there
// are buckets or lines, each giving the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmd.h"

namespace {

// The threads that each input is sorted by.
const int thread_counts[] = {1, 3, 7, 40};

// Takes text as the sort's bytes and returns its lines ordered by threads threads.
std::vector<std::string> lines_by(const std::string& text, bool descending, int threads) {
    sort_data = (const uint8_t*)text.data();
    sort_size = text.size();
    sort_threads = threads;
    EXPECT_EQ(order_sort_lines(descending), 0);
    sort_threads = 0;
    std::vector<std::string> lines;
    for (const SortLine& line : sort_lines)
        lines.emplace_back((const char*)sort_data + line.offset, line.length);
    return lines;
}

// The lines of text, ordered; every count of thread_counts must give the same.
std::vector<std::string> lines_of(const std::string& text, bool descending) {
    std::vector<std::string> lines = lines_by(text, descending, thread_counts[0]);
    for (int threads : thread_counts)
        EXPECT_TRUE(lines_by(text, descending, threads) == lines) << threads << " threads";
    return lines;
}

// The plain reference: whole lines compared with memcmp over the shorter length, then by length.
bool reference_before(const std::string& a, const std::string& b) {
    int r = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return r != 0 ? r < 0 : a.size() < b.size();
}

// Joins lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

using Lines = std::vector<std::string>;

TEST(SortLines, SplitsAtCrLfOnly) {
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nlast", {"a", "last"}},
        {"\r\n\r\na\r\n", {"", "", "a"}},
        {"a\nb\r\n", {"a\nb"}},
        {"a\rb\r\n", {"a\rb"}},
        {"a\r\r\n\nb\r\n", {"a\r", "\nb"}},
        {"x\r", {"x\r"}},
        {"\n", {"\n"}},
        {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Lines lines = c.lines;
        std::sort(lines.begin(), lines.end(), reference_before);
        EXPECT_EQ(lines_of(c.text, false), lines);
    }
}

TEST(SortLines, OrdersWholeLinesAsUnsignedBytes) {
    struct Case {
        const char* what;
        Lines input;
        Lines descending;  // the ascending order is its reverse
    };
    const Case cases[] = {
        {"plain bytes", {"a", "c", "b"}, {"c", "b", "a"}},
        {"a prefix below the longer line", {"ab", "abc", "a", ""}, {"abc", "ab", "a", ""}},
        {"prefix past the 8-byte key",
         {"abcdefghij", "abcdefghijk", "abcdefghi", "abcdefgh"},
         {"abcdefghijk", "abcdefghij", "abcdefghi", "abcdefgh"}},
        {"difference past the key",
         {"abcdefgh-1", "abcdefgh-2x", "abcdefgh-10"},
         {"abcdefgh-2x", "abcdefgh-10", "abcdefgh-1"}},
        {"a NUL byte above the end of a line",
         {"ab", std::string("ab\0", 3), std::string("ab\0\0", 4)},
         {std::string("ab\0\0", 4), std::string("ab\0", 3), "ab"}},
        {"equal lines", {"x", "y", "x", "x"}, {"y", "x", "x", "x"}},
        {"blank below minus below digits",
         {"    50Ann*7", "   100Cy*1", "   -50Bo*3", "     5Di*2"},
         {"   100Cy*1", "   -50Bo*3", "    50Ann*7", "     5Di*2"}},
        {"equal locations by name",
         {"    50Ann*7", "    50Bob*1", "    50Anna*3"},
         {"    50Bob*1", "    50Anna*3", "    50Ann*7"}},
        {"bytes 0x80 and up above ASCII",
         {"zz", "\x80x", "\xff", "~", "\x7f"},
         {"\xff", "\x80x", "\x7f", "~", "zz"}},
        {"a CR inside a line", {"a\rb", "a", "ab"}, {"ab", "a\rb", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines_of(crlf(c.input), true), c.descending);
        Lines ascending(c.descending.rbegin(), c.descending.rend());
        EXPECT_EQ(lines_of(crlf(c.input), false), ascending);
    }
}

// Random text of up to max_length bytes taken from alphabet, without a CR LF inside.
std::string random_text(std::mt19937& random, const std::string& alphabet, int max_length) {
    std::string text;
    int length = (int)(random() % (unsigned)(max_length + 1));
    while ((int)text.size() < length) {
        char c = alphabet[random() % alphabet.size()];
        if (c == '\n' && !text.empty() && text.back() == '\r')
            continue;
        text += c;
    }
    return text;
}

// A line as ksmaint writes it: location right-aligned in 6 (longer ones whole), name, "*", level.
std::string player_line(std::mt19937& random, const std::string& name) {
    char line[96];
    int location = random() % 50 == 0 ? -(int)(random() % 200000) : (int)(random() % 1200000);
    snprintf(line, sizeof line, "%6d%s*%d", location, name.c_str(), (int)(random() % 130) - 5);
    return line;
}

const std::string name_bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
const std::string every_byte = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += (char)b;
    return bytes;
}();

struct Shape {
    const char* what;
    int lines;
    bool final_crlf;  // false: the last line has no CR LF after it
    std::string (*line)(std::mt19937& random, int index);
};

const Shape shapes[] = {
    {"ksmaint's lines", 20000, true,
     [](std::mt19937& r, int) { return player_line(r, random_text(r, name_bytes, 40)); }},
    {"ksmaint's lines, many alike", 20000, true,
     [](std::mt19937& r, int i) { return player_line(r, "Player " + std::to_string(i % 300)); }},
    // More lines in one bucket than are split through a worker's room: they are split in place.
    {"ksmaint's lines, most at one location", 40000, true,
     [](std::mt19937& r, int i) {
         std::string line = player_line(r, random_text(r, name_bytes, 12));
         return i % 5 < 3 ? "     1" + line.substr(6) : line;
     }},
    {"every line shares a prefix longer than the key", 8000, true,
     [](std::mt19937& r, int) {
         return "Kestrel Shoals top five of the night:" + random_text(r, "ab\x01", 12);
     }},
    {"all but a few lines share a long prefix", 8000, false,
     [](std::mt19937& r, int i) {
         if (i % 3000 == 7)
             return random_text(r, name_bytes, 5);
         return std::string(40, 'x') + random_text(r, std::string("xy\0", 3), 6);
     }},
    {"long lines alike past the byte keys' reach, a few short ones", 3000, true,
     [](std::mt19937& r, int i) {
         if (i % 1000 == 0)
             return std::string("k");
         return std::string(600 + r() % 3, 'k') + random_text(r, std::string("ab\0", 3), 3);
     }},
    {"many equal lines, some differing only at their end", 6000, false,
     [](std::mt19937& r, int i) {
         std::string line = "Kestrel Shoals top five of the night";
         if (i % 997 == 0)
             return line.substr(0, r() % 3);
         return r() % 4 ? line : line + random_text(r, std::string("\0 s", 3), 3);
     }},
    {"empty lines and prefixes of one another", 6000, true,
     [](std::mt19937& r, int) {
         return std::string("abcdefghijklmnopqrstuvwxyz").substr(0, r() % 27);
     }},
    {"bytes 0x00 and 0xFF", 20000, false,
     [](std::mt19937& r, int) { return random_text(r, std::string("\0\xff\x01\xfe", 4), 30); }},
    {"CR or LF alone inside lines", 20000, true,
     [](std::mt19937& r, int) { return random_text(r, "\r\n ab", 20); }},
    {"any byte at any place", 20000, false,
     [](std::mt19937& r, int) { return random_text(r, every_byte, 34); }},
    {"duplicates", 20000, true,
     [](std::mt19937& r, int) { return player_line(r, "Ann").substr(0, 3 + r() % 4); }},
    {"later lines bring bytes the first ones lack", 20000, true,
     [](std::mt19937& r, int i) { return random_text(r, i < 6000 ? "  0123" : every_byte, 26); }},
    {"few bytes, shared prefixes, CR and NUL", 50000, true,
     [](std::mt19937& r, int) {
         const char* prefixes[] = {"", "    50", "   -50", "  1000", "abcdefgh", "abcdefghij"};
         return prefixes[r() % 6] + random_text(r, std::string("\0\r -09az\x80\xff", 10), 13);
     }},
    // The key is laid out from a sample of the lines; what the sample lacks must still sort
    // right, in lines whose keys are then alike.
    {"rare bytes between and around the common ones", 60000, true,
     [](std::mt19937& r, int i) {
         std::string line = random_text(r, "ace", 30);
         if (i % 1499 == 0)
             line = std::string("ac").substr(0, r() % 3) + "bdxyz\x01\x02\xfe\xff"[r() % 9] + line;
         return line;
     }},
    {"a few short lines among long ones", 40000, false,
     [](std::mt19937& r, int i) {
         if (i % 2999 == 0)
             return std::string("AB").substr(0, r() % 3) + random_text(r, "AB", 2);
         return std::string("AB").substr(0, 1 + r() % 2) + random_text(r, name_bytes, 30) +
                "xxxxxxxx";
     }},
    {"all but a few of many lines share a long prefix", 40000, true,
     [](std::mt19937& r, int i) {
         // Away from the places the sample is taken from (each 1/64 of the input).
         if (i % 10000 == 300)
             return random_text(r, name_bytes, 9);
         return "Kestrel Shoals:" + random_text(r, name_bytes, 6);
     }},
    {"a single line", 1, false,
     [](std::mt19937& r, int) { return "x" + random_text(r, name_bytes, 9); }},
};

TEST(SortLines, RandomInputsOfManyShapesMatchAPlainSort) {
    std::mt19937 random(1995);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Lines lines;
        for (int i = 0; i < shape.lines; ++i)
            lines.push_back(shape.line(random, i));
        // Without a final CR LF, an empty last line would not be there at all.
        if (!shape.final_crlf && lines.back().empty())
            lines.back() = "z";
        std::string text = crlf(lines);
        if (!shape.final_crlf)
            text.resize(text.size() - 2);
        Lines expected = lines;
        std::sort(expected.begin(), expected.end(), reference_before);
        EXPECT_TRUE(lines_of(text, false) == expected);
        std::reverse(expected.begin(), expected.end());
        EXPECT_TRUE(lines_of(text, true) == expected);
    }
}

}  // namespace
