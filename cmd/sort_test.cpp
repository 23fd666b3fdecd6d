// sort_test.cpp: how SORT splits its input into lines and orders them: whole lines of unsigned
// bytes, prefixes below longer lines, ascending and descending, and a large random input checked
// against a plain comparison sort (it takes the radix passes and the tie-breaks past 8 bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cmd.h"

namespace {

// Loads text as the sort input and returns its lines, split and, unless sorted is false, ordered.
std::vector<std::string> lines_of(const std::string& text, bool descending, bool sorted = true) {
    sort_input.assign(text.begin(), text.end());
    split_sort_lines();
    if (sorted) order_sort_lines(descending);
    std::vector<std::string> lines;
    for (const SortLine& line : sort_lines)
        lines.emplace_back((const char*)sort_input.data() + line.offset, line.length);
    return lines;
}

// Joins lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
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
        EXPECT_EQ(lines_of(c.text, false, false), c.lines);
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
        {"prefix past the 8-byte key", {"abcdefghij", "abcdefghijk", "abcdefghi", "abcdefgh"},
         {"abcdefghijk", "abcdefghij", "abcdefghi", "abcdefgh"}},
        {"difference past the key", {"abcdefgh-1", "abcdefgh-2x", "abcdefgh-10"},
         {"abcdefgh-2x", "abcdefgh-10", "abcdefgh-1"}},
        {"a NUL byte above the end of a line", {"ab", std::string("ab\0", 3), std::string("ab\0\0", 4)},
         {std::string("ab\0\0", 4), std::string("ab\0", 3), "ab"}},
        {"equal lines", {"x", "y", "x", "x"}, {"y", "x", "x", "x"}},
        {"blank below minus below digits", {"    50Ann*7", "   100Cy*1", "   -50Bo*3", "     5Di*2"},
         {"   100Cy*1", "   -50Bo*3", "    50Ann*7", "     5Di*2"}},
        {"equal locations by name", {"    50Ann*7", "    50Bob*1", "    50Anna*3"},
         {"    50Bob*1", "    50Anna*3", "    50Ann*7"}},
        {"bytes 0x80 and up above ASCII", {"zz", "\x80x", "\xff", "~", "\x7f"},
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

TEST(SortLines, LargeRandomInputMatchesAComparisonSort) {
    // Few distinct bytes and shared prefixes, so that buckets are large, keys tie and the
    // comparison goes past the key; CR and NUL included, LF left out (it would not split lines
    // in the reference).
    const std::string alphabet = std::string("\0\r -09az\x80\xff", 10);
    const Lines prefixes = {"", "    50", "   -50", "  1000", "abcdefgh", "abcdefghij"};
    std::mt19937 random(1995);
    Lines lines;
    for (int i = 0; i < 50000; ++i) {
        std::string line = prefixes[random() % prefixes.size()];
        int extra = (int)(random() % 14);
        for (int j = 0; j < extra; ++j) line += alphabet[random() % alphabet.size()];
        // A CR at the end of a line would join its CR LF into "\r\r\n", which is still a line
        // ending in CR: kept, it checks that only the last CR LF ends the line.
        lines.push_back(line);
    }
    Lines expected = lines;
    std::sort(expected.begin(), expected.end());  // std::string compares as unsigned bytes
    Lines ascending = lines_of(crlf(lines), false);
    EXPECT_TRUE(ascending == expected);
    std::reverse(expected.begin(), expected.end());
    Lines descending = lines_of(crlf(lines), true);
    EXPECT_TRUE(descending == expected);
}

}  // namespace
