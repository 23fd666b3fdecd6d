// shell_test.cpp: the frame and the menu of ksedit on the virtual console, with stand-ins for the
// two editors.
#include <gtest/gtest.h>

#include <string>

#include "editor.h"
#include "screen.h"
#include "shell.h"
#include "support/halt_status.h"
#include "support/virtual_console.h"

namespace {

const std::string title = "   Kestrel Shoals Editor v 3.00 1-5-95";
const std::string separator =
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
const std::string menu_line =
    "   EDIT  (A)---Questions     (B)---Description      (Q)---Quit Editor ";

int question_runs;
int description_runs;

// A stand-in editor that fills the work area and then some, so that it scrolls.
void scribbling_editor() {
    for (int i = 0; i < 30; i++) {
        write_text("editor output line ");
        write_int(i, 0);
        new_line();
    }
}

void question_stand_in() {
    question_runs++;
    scribbling_editor();
}

void description_stand_in() {
    description_runs++;
    scribbling_editor();
}

// Times the menu line was written.
int menu_draws() {
    const std::string& t = virtual_transcript();
    int count = 0;
    for (size_t at = t.find(menu_line); at != std::string::npos; at = t.find(menu_line, at + 1))
        count++;
    return count;
}

struct ShellRun {
    bool halted;
    int status;
};

// Runs the shell on the queued keys until it halts or the keys run out.
ShellRun run_shell() {
    int status = halt_status(run_editor_shell);
    if (status == step_returned)
        ADD_FAILURE() << "run_editor_shell returned";
    if (status < 0)
        return ShellRun{false, 0};
    return ShellRun{true, status};
}

struct ShellTest : ::testing::Test {
    void SetUp() override {
        virtual_console_start();
        question_runs = description_runs = 0;
        question_editor = question_stand_in;
        description_editor = description_stand_in;
    }
    void TearDown() override {
        question_editor = edit_questions;
        description_editor = edit_descriptions;
    }
};

// Every cell of row from column `from` for `count` cells has attribute attr.
bool row_attr(int row, int from, int count, uint8_t attr) {
    for (int column = from; column < from + count; column++)
        if (screen_attr(column, row) != attr)
            return false;
    return true;
}

// The frame and the menu as they stand while the menu waits for a key.
void expect_frame_and_menu() {
    EXPECT_EQ(screen_row_trimmed(1), title);
    EXPECT_FALSE(screen_row_trimmed(2).empty());
    EXPECT_LE(screen_row_trimmed(2).size(), 79u);
    EXPECT_EQ(screen_row_trimmed(3), separator);
    EXPECT_EQ(screen_row_trimmed(23), separator);
    EXPECT_EQ(screen_row(7).substr(0, menu_line.size()), menu_line);
    EXPECT_TRUE(row_attr(1, 1, (int)title.size(), 14));
    EXPECT_TRUE(row_attr(2, 1, (int)screen_row_trimmed(2).size(), 14));
    EXPECT_TRUE(row_attr(3, 1, 78, 14));
    EXPECT_TRUE(row_attr(23, 1, 78, 14));
    // The whole work area is cyan: cleared in 3 and written in 3.
    for (int row = 4; row <= 22; row++)
        EXPECT_TRUE(row_attr(row, 1, 80, 3)) << "row " << row;
    for (int row : {4, 5, 6, 8, 9, 22, 24, 25})
        EXPECT_EQ(screen_row_trimmed(row), "") << "row " << row;
    EXPECT_EQ(console.window_left, 1);
    EXPECT_EQ(console.window_top, 4);
    EXPECT_EQ(console.window_right, 80);
    EXPECT_EQ(console.window_bottom, 22);
    EXPECT_EQ(console.attr & 0x0F, 3);
    EXPECT_EQ(console.cursor_row, 8);
    EXPECT_EQ(console.cursor_column, 1);
}

TEST_F(ShellTest, DrawsTheFrameAndWaitsAtTheMenu) {
    ShellRun run = run_shell();
    EXPECT_FALSE(run.halted);
    expect_frame_and_menu();
    EXPECT_EQ(menu_draws(), 1);
}

struct MenuCase {
    const char* name;
    std::string keys;  // characters; "\x01" followed by a byte queues a key without a character
    bool halted;
    int questions, descriptions, draws;
};

// Queues the case's keys.
void queue_keys(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i] == '\x01')
            virtual_scan_key((uint8_t)keys[++i]);
        else
            virtual_type(std::string(1, keys[i]));
    }
}

// Each key is one menu pass; a key without a character is two, its second code matched like a
// typed one (65/97 open the questions, 66/98 the descriptions, 81/113 quit).
TEST_F(ShellTest, MenuKeysChooseInOnePassEach) {
    const MenuCase cases[] = {
        {"q quits", "q", true, 0, 0, 1},
        {"Q quits", "Q", true, 0, 0, 1},
        {"other keys redraw", "xZ1 \r\x1b", false, 0, 0, 7},
        {"A and a", "Aa", false, 2, 0, 3},
        {"B and b", "bB", false, 0, 2, 3},
        {"no other letters", "cdefghijklmnoprstuvwxyzCDEFGHIJKLMNOPRSTUVWXYZ", false, 0, 0, 47},
        {"second code 65", "\x01\x41", false, 1, 0, 3},
        {"second code 97", "\x01\x61", false, 1, 0, 3},
        {"second code 66", "\x01\x42", false, 0, 1, 3},
        {"second code 98", "\x01\x62", false, 0, 1, 3},
        {"second code 81", "\x01\x51", true, 0, 0, 2},
        {"second code 113", "\x01\x71", true, 0, 0, 2},
        {"F1 redraws twice", "\x01\x3b", false, 0, 0, 3},
        {"editor then quit", "aBq", true, 1, 1, 3},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        queue_keys(c.keys);
        ShellRun run = run_shell();
        EXPECT_EQ(run.halted, c.halted);
        if (run.halted) {
            EXPECT_EQ(run.status, 0);
        }
        EXPECT_EQ(virtual_keys_left(), 0);
        EXPECT_EQ(question_runs, c.questions);
        EXPECT_EQ(description_runs, c.descriptions);
        EXPECT_EQ(menu_draws(), c.draws);
        expect_frame_and_menu();
    }
}

// After an editor that scrolled the work area, the menu stands again on row 7 of a cleared work
// area, and the frame never moved; quitting writes nothing after the menu.
TEST_F(ShellTest, EditorOutputStaysInTheWorkArea) {
    virtual_type("a");
    EXPECT_FALSE(run_shell().halted);
    expect_frame_and_menu();
    SetUp();
    virtual_type("bq");
    EXPECT_TRUE(run_shell().halted);
    expect_frame_and_menu();
    const std::string& t = virtual_transcript();
    EXPECT_EQ(t.substr(t.size() - menu_line.size() - 2), menu_line + "\r\n");
}

// ksedit's own hints in the line in words after a run-time error on a data file; the other codes
// keep the general ones.
TEST(KseditHints, InTheLineInWords) {
    struct Case {
        const char* file;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"KSTRIVIA.DAT", 2, "ksedit: KSTRIVIA.DAT: no such file (is this the game directory?)"},
        {"KSTRIVIA.DAT", 5,
         "ksedit: KSTRIVIA.DAT: permission denied (the editor opens it for reading and writing)"},
        {"KSDESC.DAT", 101,
         "ksedit: KSDESC.DAT: no room to write (the disk or the quota is full, or a file-size "
         "limit was reached)"},
    };
    program_name = "ksedit";
    program_hints = &ksedit_hints;
    for (const Case& c : cases) {
        note_io_file(c.file);
        char words[error_words_size];
        error_words(c.code, words);
        EXPECT_STREQ(words, c.words);
    }
    program_hints = nullptr;
    program_name = nullptr;
}

}  // namespace
