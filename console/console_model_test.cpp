// console_model_test.cpp: the console model driven through its real operations on the virtual
// back end: writing, wrapping, scrolling, the window, colours, numbers, the interrupt key and the
// terminal given back by halt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>

#include "counted_string.h"
#include "halt.h"
#include "line_entry.h"
#include "screen.h"
#include "support/halt_status.h"
#include "support/virtual_console.h"

namespace {

// Tests drive one global console, so every test begins from a freshly started virtual console; a
// window, colour or cursor left by an earlier test would otherwise shift the coordinates expected
// here.
class ConsoleModel : public ::testing::Test {
protected:
    void SetUp() override { virtual_console_start(); }
};

// The cursor as (column, row) on the screen.
std::pair<int, int> cursor() {
    // These are screen coordinates counted from 1, whereas goto_xy takes positions inside the
    // window. With the window's corner at (11, 6), goto_xy(2, 2) therefore shows up here as (12,
    // 7).
    return {console.cursor_column, console.cursor_row};
}

// Every row of the screen, for comparing before and after.
std::vector<std::string> all_rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen_rows; row++)
        rows.push_back(screen_row(row));
    return rows;
}

// Fills screen rows 1 to 25 with 79 copies of a letter each ('A' on row 1 and so on).
void fill_screen() {
    // Call this while the window is still the whole screen, because goto_xy counts from the
    // window's corner. Stopping at 79 matters: an 80th character wraps at once, and on row 25 that
    // wrap would scroll the screen and lose row 1.
    for (int row = 1; row <= screen_rows; row++) {
        goto_xy(1, row);
        write_text(std::string(79, (char)('A' + row - 1)).c_str());
    }
}

// The wrap happens as column 80 is filled, not when the next character arrives. The cursor is thus
// already on row 2 when new_line moves it to row 3, which leaves row 2 empty.
TEST_F(ConsoleModel, FullRowWrapsAtOnceAndNewLineLeavesEmptyRow) {
    write_text(std::string(80, 'x').c_str());
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    new_line();
    EXPECT_EQ(cursor(), std::make_pair(1, 3));
    EXPECT_EQ(screen_row(1), std::string(80, 'x'));
    EXPECT_EQ(screen_row_trimmed(2), "");

    // The same on the bottom row of a work area: the wrap scrolls, the new line scrolls again.
    write_text("top");
    goto_xy(1, 23);
    write_text("sep");
    // "top" on row 3 and "sep" on row 23 lie just outside this window of rows 4 to 22, so a scroll
    // that reached one row too far would disturb one of them.
    set_window(1, 4, 80, 22);
    // Window row 19 is screen row 4 + 19 - 1 = 22, the bottom of the work area. The wrap lifts the
    // y's from row 22 to 21 and new_line lifts them to 20, leaving rows 21 and 22 blank.
    goto_xy(1, 19);
    write_text(std::string(80, 'y').c_str());
    EXPECT_EQ(cursor(), std::make_pair(1, 22));
    new_line();
    EXPECT_EQ(cursor(), std::make_pair(1, 22));
    EXPECT_EQ(screen_row(20), std::string(80, 'y'));
    EXPECT_EQ(screen_row_trimmed(21), "");
    EXPECT_EQ(screen_row_trimmed(22), "");
    EXPECT_EQ(screen_row_trimmed(3), "top");
    EXPECT_EQ(screen_row_trimmed(23), "sep");
}

// Only 7, 8, 10 and 13 act as controls; the other codes tried, including 0, 9, 27 and 127, are
// drawn as glyphs and advance the cursor. Code 10 moves down and keeps the column, and code 13
// returns to the window's left column on the same row.
TEST_F(ConsoleModel, ControlCodesAndGlyphs) {
    struct Case {
        uint8_t code;
        int column, row;  // cursor afterwards, in the window
        bool drawn;
        int bells;
    };
    // Window columns 11 to 30, rows 6 to 10; "xyz" on its second row, the cursor on the 'z'.
    const Case cases[] = {
        {13, 1, 2, false, 0}, {10, 3, 3, false, 0}, {8, 2, 2, false, 0},  {7, 3, 2, false, 1},
        {0, 4, 2, true, 0},   {9, 4, 2, true, 0},   {12, 4, 2, true, 0},  {26, 4, 2, true, 0},
        {27, 4, 2, true, 0},  {127, 4, 2, true, 0}, {255, 4, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A restart for each case empties the transcript and the bell count, so the checks below
        // can compare totals instead of differences.
        virtual_console_start();
        set_window(11, 6, 30, 10);
        goto_xy(1, 2);
        write_text("xyz");
        goto_xy(3, 2);
        write_char(c.code);
        EXPECT_EQ(cursor(), std::make_pair(10 + c.column, 5 + c.row));
        // The arrays count from 0 and the screen from 1: window position (3, 2) is screen column
        // 13, row 7, hence cells[6][12]. A code that is not drawn must leave the 'z' there.
        EXPECT_EQ(console.cells[6][12].code, c.drawn ? c.code : 'z');
        EXPECT_EQ(console.cells[6][11].code, 'y');  // 8 erases nothing
        EXPECT_EQ(virtual_bell_count(), c.bells);
        // The transcript records every code written, including those that only move the cursor or
        // ring the bell.
        EXPECT_EQ(virtual_transcript(), std::string("xyz") + (char)c.code);
    }

    // 8 in the left column stays there.
    virtual_console_start();
    set_window(11, 6, 30, 10);
    goto_xy(1, 3);
    write_text("\b\b");
    EXPECT_EQ(cursor(), std::make_pair(11, 8));
}

// The window is 20 columns wide, so 25 characters split into 20 on row 6 and 5 on row 7, and the
// cursor stops at column 11 + 5 = 16. The blanks on both sides show that nothing spilled past the
// window's edges.
TEST_F(ConsoleModel, WrapsInsideWindowOnly) {
    set_window(11, 6, 30, 10);
    write_text(std::string(25, 'w').c_str());
    EXPECT_EQ(screen_row(6), std::string(10, ' ') + std::string(20, 'w') + std::string(50, ' '));
    EXPECT_EQ(screen_row(7), std::string(10, ' ') + std::string(5, 'w') + std::string(65, ' '));
    EXPECT_EQ(cursor(), std::make_pair(16, 7));
}

TEST_F(ConsoleModel, ScrollingMovesOnlyTheWindow) {
    fill_screen();
    set_window(11, 6, 30, 10);
    // The colour changes only after the fill, so the row blanked by the scroll can be told apart:
    // it takes the current attribute 0x04, while cells outside the window keep 0x07.
    set_text_color(4);
    goto_xy(1, 5);
    write_text("last");
    std::vector<std::string> before = all_rows();
    new_line();
    EXPECT_EQ(cursor(), std::make_pair(11, 10));

    // Window rows 7 to 10 move up one row; the bottom one is blank; nothing else moves.
    std::vector<std::string> expected = before;
    // Both vectors count from 0, so before[row] is the screen row below expected[row - 1]. For row
    // 6, screen row 7 moves up into screen row 6; offset 10 with length 20 covers columns 11 to
    // 30.
    for (int row = 6; row <= 9; row++)
        expected[row - 1].replace(10, 20, before[row].substr(10, 20));
    expected[9].replace(10, 20, std::string(20, ' '));
    EXPECT_EQ(all_rows(), expected);
    EXPECT_EQ(screen_row(9).substr(10, 4), "last");
    for (int column = 11; column <= 30; column++)
        EXPECT_EQ(screen_attr(column, 10), 0x04) << column;
    EXPECT_EQ(screen_attr(10, 10), 0x07);
    EXPECT_EQ(screen_attr(31, 10), 0x07);
}

TEST_F(ConsoleModel, ClearWindowBlanksOnlyTheWindowInCurrentColours) {
    fill_screen();
    set_window(11, 6, 30, 10);
    set_text_color(14);
    clear_window();
    EXPECT_EQ(cursor(), std::make_pair(11, 6));
    for (int row = 1; row <= screen_rows; row++) {
        // Column 80 was never filled, so each expected row is 79 letters and a blank. Rows 6 to 10
        // then lose columns 11 to 30.
        std::string expected(79, (char)('A' + row - 1));
        expected += ' ';
        if (row >= 6 && row <= 10)
            expected.replace(10, 20, std::string(20, ' '));
        EXPECT_EQ(screen_row(row), expected) << row;
    }
    EXPECT_EQ(screen_attr(11, 6), 0x0E);
    EXPECT_EQ(screen_attr(30, 10), 0x0E);
    EXPECT_EQ(screen_attr(31, 10), 0x07);
}

// In this window of 20 columns by 5 rows, (20, 5) is the last position accepted, while (21, 1) and
// (1, 6) are each one step too far. A refused position is ignored outright, not clamped to the
// nearest edge.
TEST_F(ConsoleModel, GotoOutsideWindowIsIgnored) {
    struct Case {
        int column, row;
        bool moves;
    };
    const Case cases[] = {
        {1, 1, true},   {20, 5, true}, {7, 3, true},   {0, 1, false},   {1, 0, false},
        {21, 1, false}, {1, 6, false}, {-1, 3, false}, {80, 25, false},
    };
    set_window(11, 6, 30, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        // Parking the cursor at screen (12, 7) first makes a refused move visible, since the
        // cursor must still be there afterwards.
        goto_xy(2, 2);
        goto_xy(c.column, c.row);
        if (c.moves)
            EXPECT_EQ(cursor(), std::make_pair(10 + c.column, 5 + c.row));
        else
            EXPECT_EQ(cursor(), std::make_pair(12, 7));
    }
}

// Bounds are inclusive, so a window of a single cell such as 5,5,5,5 is valid. A refused call must
// leave the previous window and cursor whole, with no bound partly applied.
TEST_F(ConsoleModel, SetWindowRefusesBadBounds) {
    struct Case {
        int left, top, right, bottom;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, 80, 25, true},  {1, 4, 80, 22, true},  {5, 5, 5, 5, true},    {80, 25, 80, 25, true},
        {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false},
        {10, 1, 9, 25, false}, {1, 10, 80, 9, false}, {-3, -3, 5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        virtual_console_start();
        fill_screen();
        set_window(3, 3, 60, 20);
        // Window position (4, 4) in a window starting at (3, 3) is screen (6, 6), the place the
        // cursor must keep when the new bounds are refused. Accepted bounds send it to the new
        // window's top left corner.
        goto_xy(4, 4);
        std::vector<std::string> before = all_rows();
        set_window(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(all_rows(), before);  // nothing cleared
        if (c.accepted) {
            EXPECT_EQ(cursor(), std::make_pair(c.left, c.top));
            EXPECT_EQ(console.window_left, c.left);
            EXPECT_EQ(console.window_top, c.top);
            EXPECT_EQ(console.window_right, c.right);
            EXPECT_EQ(console.window_bottom, c.bottom);
        } else {
            EXPECT_EQ(cursor(), std::make_pair(6, 6));
            EXPECT_EQ(console.window_left, 3);
            EXPECT_EQ(console.window_top, 3);
            EXPECT_EQ(console.window_right, 60);
            EXPECT_EQ(console.window_bottom, 20);
        }
    }
}

// The low four bits of the attribute hold the foreground and the high four the background. With
// 0x1E, colour 3 gives 0x13; 0x2C contributes only its C and gives 0x1C. Cells already written
// keep the attribute they were drawn with.
TEST_F(ConsoleModel, TextColorKeepsBackground) {
    console.attr = 0x1E;  // yellow on blue
    set_text_color(3);
    EXPECT_EQ(console.attr, 0x13);
    write_char('a');
    set_text_color(15);
    write_char('b');
    set_text_color(0x2C);  // only the foreground nibble is taken
    EXPECT_EQ(console.attr, 0x1C);
    EXPECT_EQ(screen_attr(1, 1), 0x13);
    EXPECT_EQ(screen_attr(2, 1), 0x1F);
}

// The width is a minimum: shorter numbers are padded on the left, longer ones are written whole,
// and zero or negative widths add nothing. The sign counts towards the width, so -42 in 5 gets two
// blanks. INT32_MIN matters because its magnitude does not fit in int32_t.
TEST_F(ConsoleModel, WriteIntWidthsAndSigns) {
    struct Case {
        int32_t value;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0"},
        {42, 5, "   42"},
        {-42, 5, "  -42"},
        {12345, 3, "12345"},
        {-7, 2, "-7"},
        {7, -3, "7"},
        {INT32_MAX, 12, "  2147483647"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MIN, 11, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        virtual_console_start();
        write_int(c.value, c.width);
        EXPECT_EQ(virtual_transcript(), c.text);
        EXPECT_EQ(screen_row_trimmed(1), c.text);
    }
}

TEST_F(ConsoleModel, TextForms) {
    const uint8_t with_nul[] = {'a', 0, 'b'};
    // The form that takes a length does not stop at a zero byte, unlike the form for C strings.
    write_text(with_nul, 3);
    EXPECT_EQ(screen_row(1).substr(0, 3), std::string("a\0b", 3));  // 0 is a glyph

    CountedString<5> damaged;
    std::memcpy(damaged.bytes, "\xC8hello", 6);  // length byte 200 on a 5-character field
    // The length byte claims 200, but the capacity passed limits the output to 5 characters, so
    // bytes beyond the field are never written.
    write_counted(damaged.bytes, damaged.capacity);
    write_text((const uint8_t*)"never", 0);
    write_text("|end");
    // The expected text has 3 + 5 + 4 = 12 bytes. Its length is given explicitly because the
    // embedded zero would otherwise end the string after "a"; the zero-length write adds nothing.
    EXPECT_EQ(virtual_transcript(), std::string("a\0bhello|end", 12));
}

// Each operation that must act on the interrupt key before doing anything.
TEST_F(ConsoleModel, InterruptEndsEveryOperationWithCaretC) {
    uint8_t cs[40];
    int32_t number = 0;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"write_text", [] { write_text("hello"); }},
        {"write_text bytes", [] { write_text((const uint8_t*)"hi", 2); }},
        {"write_counted", [&] { write_counted((const uint8_t*)"\x02hi", 39); }},
        {"write_char", [] { write_char('q'); }},
        {"write_int", [] { write_int(99, 4); }},
        {"new_line", [] { new_line(); }},
        {"clear_window", [] { clear_window(); }},
        {"goto_xy", [] { goto_xy(1, 1); }},
        {"set_window", [] { set_window(1, 1, 80, 25); }},
        {"set_text_color", [] { set_text_color(4); }},
        {"read_key", [] { read_key(); }},
        {"read_line", [&] { read_line(cs, 39); }},
        {"read_int", [&] { read_int(&number); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        virtual_console_start();
        goto_xy(5, 3);
        write_text("ab");
        virtual_type("typed ahead\r");
        // The flag is raised only after the setup, because goto_xy and write_text would themselves
        // act on it. The operation must then end with status 255, clear the flag, drop the keys
        // typed ahead and write nothing of its own before the ^C.
        interrupt_pending = 1;
        EXPECT_EQ(halt_status(operation), 255);
        EXPECT_EQ(interrupt_pending, 0);
        EXPECT_EQ(virtual_keys_left(), 0);
        EXPECT_EQ(virtual_transcript(), "ab^C\r\n");
        EXPECT_EQ(screen_row_trimmed(3), "    ab^C");
        EXPECT_EQ(cursor(), std::make_pair(1, 4));
    }
}

// A back end that counts what the model asks of it, to see presents and the end of input.
int presents = 0;
// The back end's members are plain function pointers, and only lambdas without captures convert to
// those, so the counts and the last presented values live in globals.
int restores = 0;
// What the last present was handed: the cell at row 2, column 3, and the cursor.
Cell presented_cell;
std::pair<int, int> presented_cursor;
std::string emitted;
// Each test that reads a key must set this first; the back end calls it without checking for null,
// and SetUp does not reset it.
bool (*next_key)(KeyEvent*) = nullptr;

const ConsoleBackend counting_backend = {
    .present =
        [](const Cell cells[screen_rows][screen_columns], int cursor_column, int cursor_row) {
            presents++;
            // Indexes 1 and 2 count from 0, which makes this row 2, column 3 of the screen.
            presented_cell = cells[1][2];
            presented_cursor = {cursor_column, cursor_row};
        },
    .emit = [](uint8_t code) { emitted.push_back((char)code); },
    .read_key_event = [](KeyEvent* key) { return next_key(key); },
    .restore = [] { restores++; },
};

class CountingBackend : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are cleared before console_attach, since attaching presents once and the
        // first test counts that call. The hook throws instead of ending the process, so a halt
        // unwinds out of the operation under test.
        presents = restores = 0;
        emitted.clear();
        interrupt_pending = 0;
        halt_hook = [](int status) { throw HaltCalled{status}; };
        console_attach(&counting_backend);
    }
    // This replaces the counting back end with the virtual console once the test is over.
    void TearDown() override { virtual_console_start(); }
};

TEST_F(CountingBackend, OnePresentPerOperation) {
    EXPECT_EQ(presents, 1);  // the attach shows the fresh model
    const std::function<void()> operations[] = {
        [] { write_text(std::string(200, 'x').c_str()); },
        [] { write_text((const uint8_t*)"abc\r\n", 5); },
        [] { write_int(-12345, 10); },
        [] { write_char('z'); },
        [] { new_line(); },
        [] { clear_window(); },
        [] { goto_xy(3, 3); },
        [] { set_window(1, 4, 80, 22); },
        [] { set_text_color(3); },
    };
    for (const auto& operation : operations) {
        // The operations run one after another on the same console, so each is measured by the
        // difference. The 200 characters wrap twice and still cost a single present.
        int before = presents;
        operation();
        EXPECT_EQ(presents, before + 1);
    }
}

TEST_F(CountingBackend, PresentIsHandedTheCellsAndTheCursor) {
    // The window's corner is the inspected cell, row 2, column 3. After "ab" the cursor is handed
    // over as (5, 2), in screen and not window coordinates.
    set_window(3, 2, 40, 10);
    set_text_color(14);
    write_text("ab");
    EXPECT_EQ(presented_cell.code, 'a');
    EXPECT_EQ(presented_cell.attr, 0x0E);
    EXPECT_EQ(presented_cursor, std::make_pair(5, 2));
}

TEST_F(CountingBackend, EndOfInputEndsLikeTheInterrupt) {
    // Returning false means that no more input will come. read_key must then halt as it does for
    // the interrupt key, giving the terminal back exactly once.
    next_key = [](KeyEvent*) { return false; };
    EXPECT_EQ(halt_status(read_key), 255);
    EXPECT_EQ(emitted, "^C\r\n");
    EXPECT_EQ(restores, 1);
}

// The flag is clear when read_key starts and is raised during the wait, so checking it only on
// entry would return the 'a'. It has to be looked at again after the back end delivers a key.
TEST_F(CountingBackend, InterruptDuringTheWaitWinsOverTheKey) {
    next_key = [](KeyEvent* key) {
        interrupt_pending = 1;  // as the signal handler would while the back end waits
        *key = KeyEvent{'a', 0};
        return true;
    };
    EXPECT_EQ(halt_status(read_key), 255);
    EXPECT_EQ(emitted, "^C\r\n");
}

// A back end whose restore leaves a mark on standard output, to show the order of events.
const ConsoleBackend marking_backend = {
    .restore = [] { (void)!write(STDOUT_FILENO, "<restored>", 10); },
};

// The console attached registers the terminal's restore with halt: the terminal is given back
// before the run-time error's line.
TEST_F(ConsoleModel, TerminalIsGivenBackBeforeTheMessage) {
    console_attach(&marking_backend);
    // The capture redirects the file descriptor itself, so it holds both the mark sent through
    // write and the error line, in the order they were issued.
    testing::internal::CaptureStdout();
    int status = halt_status([] { run_error(101, 0x0103, 0x0040); });
    std::string output = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the output and allows more text after it. The two address parts are printed as four
    // hexadecimal digits each.
    EXPECT_EQ(output.rfind("<restored>Runtime error 101 at 0103:0040.\r\n", 0), 0u) << output;
    EXPECT_EQ(status, 101);
}

TEST_F(ConsoleModel, HaltGivesTerminalBackThenCallsHook) {
    console_attach(&marking_backend);
    testing::internal::CaptureStdout();
    int status = halt_status([] { halt(9); });
    // An exact comparison: a plain halt restores the terminal once and prints no message of its
    // own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<restored>");
    EXPECT_EQ(status, 9);
}

}  // namespace
