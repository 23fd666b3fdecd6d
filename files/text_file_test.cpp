// text_file_test.cpp: text files on a real file system: lines written with CR LF and padded
// numbers, lines read up to CR or code 26, long texts across blocks, the result codes of their
// failures and full disks.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "files.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "text_file.h"

namespace {

class TextFileTest : public TempDirTest {};

TEST_F(TextFileTest, WritesLinesWithCrLfAndPaddedNumbers) {
    auto t = new_text_file();
    ASSERT_EQ(create(*t, "out.txt"), 0);
    ASSERT_EQ(write_text(*t, "Top"), 0);
    ASSERT_EQ(write_char(*t, 0x16), 0);
    ASSERT_EQ(new_line(*t), 0);
    struct {
        int32_t value;
        int width;
    } numbers[] = {{5, 0}, {-5, 4}, {123, 2}, {0, 3}, {INT32_MIN, 0}, {INT32_MAX, 12}};
    for (auto n : numbers) {
        ASSERT_EQ(write_int(*t, n.value, n.width), 0);
        ASSERT_EQ(write_char(*t, '|'), 0);
    }
    ASSERT_EQ(write_text(*t, (const uint8_t*)"ab\0c", 4), 0);
    ASSERT_EQ(new_line(*t), 0);
    ASSERT_EQ(close(*t), 0);
    EXPECT_EQ(
        read_file("out.txt"),
        std::string("Top\x16\r\n5|  -5|123|  0|-2147483648|  2147483647|ab") + '\0' + "c\r\n");
}

// Reads every line of name with capacity; each line's text, then "<end>" when at_end held.
std::vector<std::string> read_lines(const char* name, int capacity) {
    auto t = new_text_file();
    std::vector<std::string> lines;
    if (open_read(*t, name) != 0)
        return {"<cannot open>"};
    uint8_t cs[256];
    for (int i = 0; i < 100000 && !at_end(*t); i++) {
        if (read_line(*t, cs, capacity) != 0)
            return {"<read failed>"};
        lines.emplace_back((char*)cs + 1, cs[0]);
    }
    lines.push_back("<end>");
    if (close(*t) != 0)
        lines.push_back("<close failed>");
    return lines;
}

TEST_F(TextFileTest, ReadsLinesUpToCrOr26) {
    struct {
        const char* what;
        std::string bytes;
        int capacity;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", 80, {"<end>"}},
        {"CR LF lines", "one\r\ntwo\r\n", 80, {"one", "two", "<end>"}},
        {"no line end at the end", "one\r\ntwo", 80, {"one", "two", "<end>"}},
        {"a lone LF is a character", "a\nb\r\nc", 80, {"a\nb", "c", "<end>"}},
        {"a CR without LF", "a\rb\r\r\nc", 80, {"a", "b", "", "c", "<end>"}},
        {"only one LF is skipped", "a\r\n\nb\r\n", 80, {"a", "\nb", "<end>"}},
        {"26 ends the text",
         "a\r\nb\x1A"
         "c\r\nd\r\n",
         80,
         {"a", "b", "<end>"}},
        {"26 at the start",
         "\x1A"
         "abc",
         80,
         {"<end>"}},
        {"capacity cuts the line",
         std::string(50, 'x').append("\r\nnext\r\n"),
         35,
         {std::string(35, 'x'), "next", "<end>"}},
        {"capacity 0", "abc\r\ndef", 0, {"", "", "<end>"}},
        {"bytes above 127 and 0",
         std::string("\xDB\0\xB1\r\n", 5),
         80,
         {std::string("\xDB\0\xB1", 3), "<end>"}},
    };
    for (auto& c : cases) {
        write_file("in.txt", c.bytes);
        EXPECT_EQ(read_lines("in.txt", c.capacity), c.lines) << c.what;
    }
}

TEST_F(TextFileTest, ReadLineAt26StaysThere) {
    write_file("in.txt",
               "a\x1A"
               "b");
    auto t = new_text_file();
    uint8_t cs[81];
    ASSERT_EQ(open_read(*t, "in.txt"), 0);
    ASSERT_EQ(read_line(*t, cs, 80), 0);
    EXPECT_EQ(std::string((char*)cs + 1, cs[0]), "a");
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(at_end(*t));
        ASSERT_EQ(read_line(*t, cs, 80), 0);
        EXPECT_EQ(cs[0], 0);
    }
    ASSERT_EQ(close(*t), 0);
}

// Lines longer than the buffer, and a CR LF split between two blocks, survive a round trip.
TEST_F(TextFileTest, RoundTripAcrossBlocks) {
    std::string first(file_buffer_size - 1,
                      'a');  // its CR ends the first block, its LF opens the next
    std::string second(200, 'b');
    auto t = new_text_file();
    ASSERT_EQ(create(*t, "big.txt"), 0);
    ASSERT_EQ(write_text(*t, first.c_str()), 0);
    ASSERT_EQ(new_line(*t), 0);
    ASSERT_EQ(write_text(*t, second.c_str()), 0);
    ASSERT_EQ(new_line(*t), 0);
    std::string many;
    for (int i = 0; i < 20000; i++) {
        ASSERT_EQ(write_int(*t, i, 6), 0);
        ASSERT_EQ(new_line(*t), 0);
    }
    ASSERT_EQ(close(*t), 0);
    std::vector<std::string> lines = read_lines("big.txt", 255);
    ASSERT_EQ(lines.size(), 20003u);
    EXPECT_EQ(lines[0], std::string(255, 'a'));
    EXPECT_EQ(lines[1], second.substr(0, 255));
    EXPECT_EQ(lines[2], "     0");
    EXPECT_EQ(lines[20001], " 19999");
    EXPECT_EQ(file_size("big.txt"), (long long)(first.size() + 2 + second.size() + 2 + 20000 * 8));
}

// Texts of a buffer or more, written on their own or after buffered bytes, reach the file whole
// and in their place.
TEST_F(TextFileTest, LongTextsKeepTheirPlace) {
    const int block = file_buffer_size;
    struct Case {
        int before, length, after;
    };
    const Case cases[] = {
        {0, block, 0}, {0, 3 * block + 7, 5}, {10, block, 10}, {block - 1, 2 * block, 1}};
    auto t = new_text_file();
    for (const Case& c : cases) {
        std::string before(c.before, 'b'), text, after(c.after, 'a');
        for (int i = 0; i < c.length; i++)
            text += (char)('0' + i % 10);
        ASSERT_EQ(create(*t, "long.txt"), 0);
        ASSERT_EQ(write_text(*t, bytes_of(before), c.before), 0);
        ASSERT_EQ(write_text(*t, bytes_of(text), c.length), 0);
        ASSERT_EQ(write_text(*t, bytes_of(after), c.after), 0);
        ASSERT_EQ(close(*t), 0);
        EXPECT_TRUE(read_file("long.txt") == before + text + after) << c.before << " " << c.length;
    }
}

TEST_F(TextFileTest, Codes) {
    mkdir("adir", 0755);
    write_file("in.txt", "x\r\n");
    auto t = new_text_file();
    auto never = new_text_file();
    uint8_t cs[81];
    check_codes({
        {"open a missing file", [&] { return open_read(*t, "missing.txt"); }, 2},
        {"open in a missing directory", [&] { return open_read(*t, "nodir/x.txt"); }, 3},
        {"create in a missing directory", [&] { return create(*t, "nodir/x.txt"); }, 3},
        {"open a directory", [&] { return open_read(*t, "ADIR"); }, 5},
        {"create over a directory", [&] { return create(*t, "adir"); }, 5},
        {"close a file never opened", [&] { return close(*never); }, 103},
        {"read a file never opened", [&] { return read_line(*never, cs, 80); }, 103},
        {"write a file never opened", [&] { return write_text(*never, "x"); }, 103},
    });
    ASSERT_EQ(open_read(*t, "in.txt"), 0);
    EXPECT_EQ(write_text(*t, "x"), 103) << "writing a file open for reading";
    ASSERT_EQ(close(*t), 0);
    EXPECT_EQ(close(*t), 103);
    ASSERT_EQ(create(*t, "out.txt"), 0);
    EXPECT_EQ(read_line(*t, cs, 80), 103) << "reading a file open for writing";
    ASSERT_EQ(close(*t), 0);
}

TEST_F(TextFileTest, FullDiskIs101) {
    auto t = new_text_file();
    // A device is not a file that can be replaced: refused before anything is written.
    EXPECT_EQ(create(*t, "/dev/full"), 5);

    // A file size limit fails the writes as a full disk does: a short text when close sends it, a
    // long one sooner; either way the old file stays whole and no temp is left.
    write_file("news.asc", "old news\r\n");
    int codes = in_child([] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4, 4};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 99;
        static TextFile f;
        int a = create(f, "news.asc");
        int b = write_text(f, "short text");
        int c = close(f);
        int d = create(f, "NEWS.ASC");
        static std::string block(file_buffer_size, 'x');
        int e = write_text(f, block.c_str());
        int g = close(f);
        return a == 0 && b == 0 && c == 101 && d == 0 && e == 101 && g == 101 ? 0 : 1;
    });
    EXPECT_EQ(codes, 0);
    EXPECT_EQ(read_file("news.asc"), "old news\r\n");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"news.asc"});

    if (!mount_tmpfs("disk", 64))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ASSERT_EQ(create(*t, "disk/news.asc"), 0);
    int code = 0;
    for (int i = 0; i < 10000 && code == 0; i++)
        code = write_text(*t, "A line of the day's news\r\n");
    if (code == 0)
        code = close(*t);
    else
        close(*t);
    EXPECT_EQ(code, 101);
}

}  // namespace
