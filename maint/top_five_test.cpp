// top_five_test.cpp: the columns of a bulletin row, the sort input, the bulletin's bytes, and a
// sort that fails.
#include <sys/stat.h>

#include "counted_string.h"
#include "error_words.h"
#include "record_file.h"
#include "support/halt_status.h"
#include "test_support.h"

namespace {

std::string blanks(int count) {
    return std::string(count, ' ');
}

// A working line as read_line leaves it: a counted string of capacity 79.
std::vector<uint8_t> working_line(const std::string& text) {
    std::vector<uint8_t> cs(working_line_capacity + 1, 'x');
    counted_assign(cs.data(), working_line_capacity, (const uint8_t*)text.data(), (int)text.size());
    return cs;
}

struct ColumnCase {
    const char* line;
    const char* number;
    std::string name;
    const char* level;
};

const ColumnCase column_cases[] = {
    // Number column: location times 100, cut or padded to six.
    {"    50Ann*7", "5000  ", "Ann" + blanks(28), "7"},
    {" 10000Bob*3", "100000", "Bob" + blanks(28), "3"},
    {"    -5Cy*1", "-500  ", "Cy" + blanks(29), "1"},
    {" -1000Dee*1", "-10000", "Dee" + blanks(28), "1"},
    {"     0Eve*0", "0     ", "Eve" + blanks(28), "0"},
    {"   +12Flo*2", "1200  ", "Flo" + blanks(28), "2"},
    // A location of seven digits: the first six are the number, the seventh starts the name.
    {"1000000Gus*2", "100000", "0Gus" + blanks(27), "2"},
    // "$" and hexadecimal digits; anything else, or no digit, reads as 0.
    {"   $1FHal*4", "3100  ", "Hal" + blanks(28), "4"},
    {"  -$10Ida*4", "-1600 ", "Ida" + blanks(28), "4"},
    {"  12x3Jo*5", "0     ", "Jo" + blanks(29), "5"},
    {"     -Kim*5", "0     ", "Kim" + blanks(28), "5"},
    {"     $Lou*5", "0     ", "Lou" + blanks(28), "5"},
    {"  1 2 Max*5", "0     ", "Max" + blanks(28), "5"},
    // Levels: at most two characters.
    {"    50Ann*9", "5000  ", "Ann" + blanks(28), "9"},
    {"    50Ann*10", "5000  ", "Ann" + blanks(28), "10"},
    {"    50Ann*99", "5000  ", "Ann" + blanks(28), "99"},
    {"    50Ann*100", "5000  ", "Ann" + blanks(28), "10"},
    {"    50Ann*123", "5000  ", "Ann" + blanks(28), "12"},
    {"    50Ann*-5", "5000  ", "Ann" + blanks(28), "-5"},
    {"    50Ann*-12", "5000  ", "Ann" + blanks(28), "-1"},
    {"    50Ann*", "5000  ", "Ann" + blanks(28), ""},
    // A name with "*" is cut before its first "*"; the level shows what follows it.
    {"    50A*b*7", "5000  ", "A" + blanks(30), "b*"},
    // An empty shown name, a "*" inside the number, no "*" at all, a line shorter than six.
    {"    50*7", "5000  ", blanks(31), "7"},
    {"*12345Ann*3", "0     ", blanks(31), "12"},
    {"    50Ann", "5000  ", blanks(31), "  "},
    {"  5", "500   ", blanks(31), "  "},
    {"", "0     ", blanks(31), ""},
    // A name of exactly 31 and one longer: written whole, never padded past it.
    {"    50"
     "abcdefghijklmnopqrstuvwxyz01234*1",
     "5000  ", "abcdefghijklmnopqrstuvwxyz01234", "1"},
    {"    50"
     "Sir Reginald Featherstonehaugh the Third*8",
     "5000  ", "Sir Reginald Featherstonehaugh the Third", "8"},
};

TEST(BulletinColumns, DerivedFromTheSortedLine) {
    for (const ColumnCase& c : column_cases) {
        SCOPED_TRACE(c.line);
        std::vector<uint8_t> line = working_line(c.line);
        derive_columns(line.data());
        EXPECT_EQ(std::string((const char*)bulletin_columns.number, 6), c.number);
        EXPECT_EQ(std::string((const char*)bulletin_columns.name, bulletin_columns.name_length),
                  c.name);
        EXPECT_EQ(std::string((const char*)bulletin_columns.level, bulletin_columns.level_length),
                  c.level);
    }
}

using TopFive = MaintDir;

// Writes "ST1.tmp" from the records of "KSPLAYER.DAT", as the update does from the file it carries.
void write_sort_input_of_player_file() {
    RecordFile file;
    ASSERT_EQ(open_existing(file, "KSPLAYER.DAT", player_record_size), 0);
    write_sort_input(file);
    EXPECT_EQ(close(file), 0);
}

// The bulletin step, which ends in the run-time error; returns its status, -1 when it did not.
int bulletin_step_status() {
    return halt_status(build_top_five);
}

PlayerRecord player(const std::string& name, const std::string& display_name, int32_t location,
                    int16_t level) {
    PlayerRecord record = patterned_player(7);
    put_player_text(record, player_at::name, name);
    put_player_text(record, player_at::display_name, display_name);
    put_i32(record.bytes, player_at::location, location);
    put_u16(record.bytes, player_at::level, (uint16_t)level);
    return record;
}

TEST_F(TopFive, SortInputHasOneLinePerNamedPlayerInFileOrder) {
    PlayerRecord long_name = player("", "", 3, 1);
    long_name.bytes[player_at::name] = 75;  // past the room of 60
    for (int i = 1; i <= 60; i++)
        long_name.bytes[i] = 'n';
    for (int i = 61; i < 89; i++)
        long_name.bytes[i] = 'X';
    long_name.bytes[player_at::display_name] = 0;
    put_i32(long_name.bytes, player_at::location, 3);
    put_u16(long_name.bytes, player_at::level, 1);
    PlayerRecord long_display = player("Zed", "", 4, 2);
    long_display.bytes[player_at::display_name] = 200;  // past the room of 40
    for (int i = 90; i <= 129; i++)
        long_display.bytes[i] = 'd';
    for (int i = 130; i < 136; i++)
        long_display.bytes[i] = 'Y';
    std::vector<PlayerRecord> records =
        {
            player("Ann", "", 50, 7),
            player("", "Ghost", 900, 9),  // a free slot: left out although it has a display name
            player("Bob", "The Bold", -5, -12),
            player("Cy", "", 1000000, 0),
            long_name,
            long_display,
        };
    write_file("KSPLAYER.DAT", records_bytes(records));

    write_sort_input_of_player_file();

    EXPECT_EQ(read_file("ST1.tmp"),
              "    50Ann*7\r\n"
              "    -5The Bold*-12\r\n"
              "1000000Cy*0\r\n"
              "     3" +
                  std::string(60, 'n') +
                  "*1\r\n"
                  "     4" +
                  std::string(40, 'd') + "*2\r\n");
    EXPECT_EQ(read_file("KSPLAYER.DAT"), records_bytes(records));
}

// Locations and levels at the edges of their widths and of their ranges.
TEST_F(TopFive, SortInputNumbers) {
    struct NumberCase {
        int32_t location;
        int16_t level;
        const char* line;
    };
    const NumberCase cases[] = {
        {0, 0, "     0A*0\r\n"},
        {9, 9, "     9A*9\r\n"},
        {10, 10, "    10A*10\r\n"},
        {99999, 99, " 99999A*99\r\n"},
        {100000, 999, "100000A*999\r\n"},
        {999999, 100, "999999A*100\r\n"},
        {1000000, 1, "1000000A*1\r\n"},
        {-99999, -1, "-99999A*-1\r\n"},
        {-100000, -10, "-100000A*-10\r\n"},
        {123456789, 32767, "123456789A*32767\r\n"},
        {2147483647, -32768, "2147483647A*-32768\r\n"},
        {-2147483647 - 1, 1000, "-2147483648A*1000\r\n"},
    };
    std::vector<PlayerRecord> records;
    std::string expected;
    for (const NumberCase& c : cases) {
        records.push_back(player("A", "", c.location, c.level));
        expected += c.line;
    }
    write_file("KSPLAYER.DAT", records_bytes(records));
    write_sort_input_of_player_file();
    EXPECT_EQ(read_file("ST1.tmp"), expected);
}

// Enough players for several blocks of records and of sort lines: every line whole, in order.
TEST_F(TopFive, SortInputPastSeveralBlocks) {
    std::vector<PlayerRecord> records;
    std::string expected;
    for (int k = 0; k < 2 * player_block_records + 7; k++) {
        std::string name = "P" + std::to_string(k) + std::string(35 + k % 20, 'a' + k % 26);
        std::string display = k % 3 == 0 ? "D" + std::to_string(k) : "";
        int32_t location = (k * 7919) % 3000000 - 1000000;
        int16_t level = (int16_t)(k % 300 - 50);
        records.push_back(player(k % 11 == 0 ? "" : name, display, location, level));
        if (k % 11 == 0)
            continue;
        char number[16];
        snprintf(number, sizeof number, "%6d", location);
        expected +=
            number + (display.empty() ? name : display) + "*" + std::to_string(level) + "\r\n";
    }
    ASSERT_GT(expected.size(), 2u * sort_block_size);
    write_file("KSPLAYER.DAT", records_bytes(records));
    write_sort_input_of_player_file();
    EXPECT_TRUE(read_file("ST1.tmp") == expected);
}

TEST_F(TopFive, SortInputOfNoPlayerIsEmpty) {
    write_file("KSPLAYER.DAT", records_bytes({player("", "", 1, 1)}));
    write_sort_input_of_player_file();
    EXPECT_TRUE(file_exists("ST1.tmp"));
    EXPECT_EQ(read_file("ST1.tmp"), "");
}

const std::string bar = "\x16\x01\x04" + std::string(79, '\xDF') + "\r\n";
const std::string header_text =
    "  RANK           NAME                            LOCATION        LEVEL        ";

std::string bulletin_head() {
    return bar + "\x16\x01\x0E" + header_text + "\r\n" + bar;
}

// Row rank of the bulletin with its three columns.
std::string row(int rank, const std::string& name, const std::string& number,
                const std::string& level) {
    return "\x16\x01\x03   " + std::to_string(rank) + blanks(12) + name + blanks(5) + number +
           blanks(10) + level + "\r\n";
}

TEST_F(TopFive, BulletinShowsTheFirstFiveSortedLines) {
    ASSERT_EQ(header_text.size(), 78u);
    write_file("STz.TMP",
               "  9000Zoe*12\r\n"
               "   700Yan*3\r\n"
               "   600Xu*-4\r\n"
               "   500Sir Reginald Featherstonehaugh the Third*8\r\n"
               "    50A*b*7\r\n"
               "    40Sixth*1\r\n"
               "    30Seventh*1\r\n");
    write_bulletin();
    EXPECT_EQ(read_file("KStop5.ans"),
              bulletin_head() + row(1, "Zoe" + blanks(28), "900000", "12") +
                  row(2, "Yan" + blanks(28), "70000 ", "3") +
                  row(3, "Xu" + blanks(29), "60000 ", "-4") +
                  row(4, "Sir Reginald Featherstonehaugh the Third", "50000 ", "8") +
                  row(5, "A" + blanks(30), "5000  ", "b*") + bar);
}

TEST_F(TopFive, BulletinWithFewerThanFivePlayers) {
    write_file("STz.TMP", "    50Ann*7\r\n    -5Bob*1\r\n");
    write_bulletin();
    EXPECT_EQ(read_file("KStop5.ans"), bulletin_head() + row(1, "Ann" + blanks(28), "5000  ", "7") +
                                           row(2, "Bob" + blanks(28), "-500  ", "1") + bar);
}

TEST_F(TopFive, BulletinWithNoPlayer) {
    write_file("STz.TMP", "");
    write_bulletin();
    EXPECT_EQ(read_file("KStop5.ans"), bulletin_head() + bar);
}

// Without sorted lines the run ends before the bulletin is touched.
TEST_F(TopFive, MissingSortedFileKeepsTheLastBulletin) {
    write_file("KStop5.ans", "last night's bulletin");
    EXPECT_EQ(halt_status(write_bulletin), 2);
    EXPECT_EQ(read_file("KStop5.ans"), "last night's bulletin");
}

// A sort that fails, or cannot be started, ends the run at the bulletin step with its status, the
// words naming the interpreter, the last bulletin whole.
TEST_F(TopFive, FailedSortIsTheRunTimeErrorWithItsStatus) {
    struct Case {
        const char* interpreter;
        int status;
    };
    const Case cases[] = {{"/bin/false", 1}, {"/nonexistent/interpreter", 2}};
    write_file("KSPLAYER.DAT", records_bytes({player("Ann", "", 50, 7)}));
    write_file("KStop5.ans", "last night's bulletin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interpreter);
        setenv("COMSPEC", c.interpreter, 1);
        write_sort_input_of_player_file();
        start_sort();
        wait_for_sort();
        EXPECT_EQ(bulletin_step_status(), c.status);
        EXPECT_STREQ(io_file_name, c.interpreter);
        EXPECT_EQ(io_program_name, io_file_name);
        EXPECT_EQ(read_file("ST1.tmp"), "    50Ann*7\r\n");
        EXPECT_EQ(read_file("KStop5.ans"), "last night's bulletin");
    }
    unsetenv("COMSPEC");
}

// A sort input that cannot be made (its name taken by a directory, or a fifo planted there) is
// kept for the bulletin step: nothing is sorted, and the step ends with the code, the words
// naming "ST1.tmp", the last bulletin and sorted lines whole.
TEST_F(TopFive, FailedSortInputIsTheRunTimeErrorAtTheBulletinStep) {
    struct Case {
        const char* what;
        void (*plant)();
    };
    const Case cases[] = {
        {"a directory", [] { std::filesystem::create_directory("ST1.tmp"); }},
        {"a fifo", [] { ASSERT_EQ(mkfifo("ST1.tmp", 0666), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("ST1.tmp");
        c.plant();
        write_file("KSPLAYER.DAT", records_bytes({player("Ann", "", 50, 7)}));
        write_file("STz.TMP", "   999Stale*1\r\n");
        write_file("KStop5.ans", "last night's bulletin");
        setenv("COMSPEC", "/nonexistent/interpreter", 1);  // a sort started would fail with 2
        write_sort_input_of_player_file();
        start_sort();
        wait_for_sort();
        EXPECT_EQ(bulletin_step_status(), 5);
        EXPECT_STREQ(io_file_name, "ST1.tmp");
        EXPECT_EQ(read_file("STz.TMP"), "   999Stale*1\r\n");
        EXPECT_EQ(read_file("KStop5.ans"), "last night's bulletin");
        unsetenv("COMSPEC");
    }
    std::filesystem::remove_all("ST1.tmp");
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"KSPLAYER.DAT", "KStop5.ans", "STz.TMP"}));
}

}  // namespace
