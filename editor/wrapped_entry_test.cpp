// wrapped_entry_test.cpp: the wrapped line entry driven by scripted keys on the virtual console:
// the fill of the first row, Backspace, the capacity, keys without a character and the echo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor.h"
#include "line_entry.h"
#include "screen.h"
#include "support/virtual_console.h"

namespace {

constexpr int scan = 0x100;  // marks a key without a character: scan | second code

// Queues the keys: plain values are typed characters, scan | code a key without a character.
void queue_keys(const std::vector<int>& keys) {
    for (int key : keys) {
        if (key & scan)
            virtual_scan_key((uint8_t)(key & 0xFF));
        else
            virtual_type(std::string(1, (char)key));
    }
}

// Keys for a text followed by nothing (append {13} to end the entry).
std::vector<int> keys_of(const std::string& text) {
    std::vector<int> keys;
    for (unsigned char c : text)
        keys.push_back(c);
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string text_of(const uint8_t* cs) {
    return std::string((const char*)cs + 1, cs[0]);
}

void start_work_area() {
    virtual_console_start();
    set_window(1, 4, 80, 22);
}

// Runs one entry of capacity on keys; returns the text stored.
std::string run_entry(const std::vector<int>& keys, int capacity) {
    static uint8_t cs[256];
    start_work_area();
    queue_keys(keys);
    enter_wrapped_text(cs, capacity);
    EXPECT_EQ(virtual_keys_left(), 0);
    return text_of(cs);
}

const std::vector<int> enter = {13};
const std::vector<int> backspace = {8};
const std::string a70(70, 'a');
const std::string bs_echo = "\b \b";

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; i++)
        out += s;
    return out;
}

struct EntryCase {
    const char* name;
    std::vector<int> keys;
    int capacity;
    std::string text;  // stored
    std::string echo;  // written to the console
};

TEST(WrappedEntry, TextFillEchoAndCapacity) {
    const std::vector<EntryCase> cases = {
        {"enter first", enter, 125, "", ""},
        {"plain", keys_of("ab c") + enter, 125, "ab c", "ab c"},
        {"space as 70th: no fill", keys_of(std::string(69, 'a') + " b") + enter, 125,
         std::string(69, 'a') + " b", std::string(69, 'a') + " b"},
        {"space as 71st: 9 fill", keys_of(a70 + " b") + enter, 125,
         a70 + std::string(10, ' ') + "b", a70 + " b"},
        {"space as 79th: 1 fill", keys_of(std::string(78, 'a') + " b") + enter, 125,
         std::string(78, 'a') + "  b", std::string(78, 'a') + " b"},
        {"space as 80th: no fill", keys_of(std::string(79, 'a') + " b") + enter, 125,
         std::string(79, 'a') + " b", std::string(79, 'a') + " b"},
        {"only the first row fills", keys_of(std::string(85, 'a') + " b") + enter, 180,
         std::string(85, 'a') + " b", std::string(85, 'a') + " b"},
        {"backspace after fill removes one fill space",
         keys_of(a70 + " ") + backspace + keys_of("b") + enter, 125,
         a70 + std::string(9, ' ') + "b", a70 + " " + bs_echo + "b"},
        {"space making 80 after backspace adds nothing",
         keys_of(a70 + " ") + backspace + keys_of(" b") + enter, 125,
         a70 + std::string(10, ' ') + "b", a70 + " " + bs_echo + " b"},
        {"space making 71 again fills again",
         keys_of(a70 + " ") + std::vector<int>(10, 8) + keys_of(" b") + enter, 125,
         a70 + std::string(10, ' ') + "b", a70 + " " + repeat(bs_echo, 10) + " b"},
        {"backspace on empty still echoes", backspace + enter, 125, "", bs_echo},
        {"backspace on one character", keys_of("x") + backspace + enter, 125, "", "x" + bs_echo},
        // Past the capacity a key rings the bell and is neither echoed nor stored.
        {"capacity: the rest rings the bell", keys_of("abcdefg") + enter, 5, "abcde", "abcde\a\a"},
        {"backspace at capacity makes room for one",
         keys_of("abcdefg") + backspace + keys_of("YZ") + enter, 5, "abcdY",
         "abcde\a\a" + bs_echo + "Y\a"},
        {"question capacity 125", keys_of(std::string(130, 'q')) + enter, 125,
         std::string(125, 'q'), std::string(125, 'q') + repeat("\a", 5)},
        {"question capacity counts the fill", keys_of(a70 + " " + std::string(50, 'r')) + enter,
         125, a70 + std::string(10, ' ') + std::string(45, 'r'),
         a70 + " " + std::string(45, 'r') + repeat("\a", 5)},
        {"a space at capacity neither fills nor echoes",
         keys_of(std::string(75, 'a') + " ") + enter, 75, std::string(75, 'a'),
         std::string(75, 'a') + "\a"},
        {"description capacity 180 with fill",
         keys_of(std::string(75, 'd') + " " + std::string(120, 'e')) + enter, 180,
         std::string(75, 'd') + std::string(5, ' ') + std::string(100, 'e'),
         std::string(75, 'd') + " " + std::string(100, 'e') + repeat("\a", 20)},
        {"keys without a character at capacity ring nothing",
         keys_of("abc") + std::vector<int>{scan | 72} + keys_of("d") + enter, 3, "abc", "abc\a"},
        {"keys without a character are skipped, even 13 and 8 as second codes",
         keys_of("a") + std::vector<int>{scan | 72, scan | 13, scan | 8, scan | 0} + keys_of("b") +
             enter,
         125, "ab", "ab"},
        {"Ctrl-Enter 10 and other control codes are text",
         keys_of("a\nb\t\x1b\x03\x07") + std::vector<int>{0xB0, 0xFF} + enter, 125,
         "a\nb\t\x1b\x03\x07\xB0\xFF", "a\nb\t\x1b\x03\x07\xB0\xFF"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_entry(c.keys, c.capacity), c.text);
        EXPECT_EQ(virtual_transcript(), c.echo);
        // Every code 7 of the echo reached the back end's bell (a typed Ctrl-G is text and rings too).
        EXPECT_EQ(virtual_bell_count(), (int)std::count(c.echo.begin(), c.echo.end(), '\a'));
    }
}

// A second code left pending by an earlier prompt is the first key of the entry.
TEST(WrappedEntry, PendingSecondCodeIsTheFirstKey) {
    static uint8_t cs[126];
    start_work_area();
    virtual_scan_key('A');
    virtual_type("b\r");
    ASSERT_EQ(read_key(), 0);
    enter_wrapped_text(cs, 125);
    EXPECT_EQ(text_of(cs), "Ab");
    EXPECT_EQ(virtual_transcript(), "Ab");
}

// The screen after a fill: the next character follows the typed space on the same row.
TEST(WrappedEntry, ScreenDoesNotFollowTheFill) {
    std::string text = run_entry(keys_of(a70 + " word") + enter, 125);
    EXPECT_EQ(text.size(), 84u);
    EXPECT_EQ(screen_row_trimmed(4), a70 + " word");
    EXPECT_EQ(screen_row_trimmed(5), "");
}

// Backspace right after the echo wrapped cannot reach the row above; the text still shrinks.
TEST(WrappedEntry, BackspaceAtLeftColumnAfterWrap) {
    std::string text =
        run_entry(keys_of(std::string(81, 'w')) + backspace + backspace + enter, 125);
    EXPECT_EQ(text, std::string(79, 'w'));
    EXPECT_EQ(screen_row_trimmed(4), std::string(80, 'w'));
    EXPECT_EQ(screen_row_trimmed(5), "");
    EXPECT_EQ(console.cursor_row, 5);
    EXPECT_EQ(console.cursor_column, 1);
}

// Typed past a description's capacity, the screen shows exactly the 180 characters stored.
TEST(WrappedEntry, ScreenShowsWhatTheCapacityKeeps) {
    std::string text = run_entry(keys_of(std::string(200, 'd')) + enter, 180);
    EXPECT_EQ(text, std::string(180, 'd'));
    EXPECT_EQ(screen_row_trimmed(4), std::string(80, 'd'));
    EXPECT_EQ(screen_row_trimmed(5), std::string(80, 'd'));
    EXPECT_EQ(screen_row_trimmed(6), std::string(20, 'd'));
    EXPECT_EQ(console.cursor_row, 6);
    EXPECT_EQ(console.cursor_column, 21);
}

// Ctrl-Enter moves the echo one row down in the same column; Enter is not echoed.
TEST(WrappedEntry, LineFeedEchoAndNoEnterEcho) {
    std::string text = run_entry(keys_of("ab\ncd") + enter, 125);
    EXPECT_EQ(text, "ab\ncd");
    EXPECT_EQ(screen_row_trimmed(4), "ab");
    EXPECT_EQ(screen_row_trimmed(5), "  cd");
    EXPECT_EQ(console.cursor_row, 5);
    EXPECT_EQ(console.cursor_column, 5);
}

}  // namespace
