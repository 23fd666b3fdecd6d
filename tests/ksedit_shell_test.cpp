// ksedit_shell_test.cpp: ksedit's frame and menu in a real terminal (tmux), its exit statuses,
// the interrupt key, the signals that end it, and its refusal of unusable terminals.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "program_path.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

const std::string title = "   Kestrel Shoals Editor v 3.00 1-5-95";
const std::string separator =
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
const std::string menu_line =
    "   EDIT  (A)---Questions     (B)---Description      (Q)---Quit Editor";

// Whether every visible (non-blank) cell of a pane row from column `from` (1-based) for `count`
// cells has colour `color`. A blank's foreground cannot be seen, and terminals send blanks
// without it.
bool cells_colored(const std::vector<PaneCell>& row, int from, int count, int color) {
    if ((int)row.size() < from - 1 + count)
        return false;
    for (int i = from - 1; i < from - 1 + count; i++)
        if (row[(size_t)i].text != " " && row[(size_t)i].color != color)
            return false;
    return true;
}

// Checks the frame and the menu with their colours in a pane of the given height.
void expect_frame(const TmuxSession& s, int rows) {
    std::vector<std::string> text = tmux_rows(s);
    std::vector<std::vector<PaneCell>> cells = tmux_cells(s);
    EXPECT_EQ(text[0], title);
    EXPECT_FALSE(text[1].empty());
    EXPECT_LE(text[1].size(), 79u);
    EXPECT_EQ(text[2], separator);
    EXPECT_EQ(text[22], separator);
    EXPECT_EQ(text[6], menu_line);
    EXPECT_TRUE(cells_colored(cells[0], 1, (int)title.size(), 14)) << "title not yellow";
    EXPECT_TRUE(cells_colored(cells[1], 1, (int)text[1].size(), 14)) << "banner not yellow";
    EXPECT_TRUE(cells_colored(cells[2], 1, 78, 14)) << "top separator not yellow";
    EXPECT_TRUE(cells_colored(cells[22], 1, 78, 14)) << "bottom separator not yellow";
    EXPECT_TRUE(cells_colored(cells[6], 1, (int)menu_line.size(), 3)) << "menu not cyan";
    for (int row : {4, 5, 6, 8, 22})
        EXPECT_EQ(text[(size_t)row - 1], "") << "row " << row;
    for (int row = 24; row <= rows; row++)
        EXPECT_EQ(text[(size_t)row - 1], "") << "row " << row;
}

struct FrameCase {
    int columns, rows;
    const char* term;
};

// The frame in the common sizes and terminal types: at the top-left of a larger terminal, and
// whole in 24 rows. Keys that choose nothing draw the menu afresh and leave the frame (Ctrl-C
// among them: it is a key, not the interrupt); Q, read after them, ends with 0.
TEST(KseditShell, DrawsFrameAndMenuAndRedrawsForOtherKeys) {
    const FrameCase cases[] = {
        {80, 25, "tmux-256color"},
        {80, 24, "screen"},
        {100, 30, "xterm-256color"},
        {80, 25, "xterm"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + c.term);
        KseditRun run;
        TmuxOptions options;
        options.columns = c.columns;
        options.rows = c.rows;
        options.term = c.term;
        ASSERT_TRUE(start_ksedit(run, options));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
        expect_frame(run.tmux, c.rows);
        tmux_keys(run.tmux, {"x", "F1", "Z", "Escape", "C-c", "Enter", "Up", "BSpace"});
        tmux_keys(run.tmux, {"Q"});
        EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
        expect_frame(run.tmux, c.rows);
        EXPECT_TRUE(normal_modes(tmux_stty_after(run.tmux)));
    }
}

// Q and q quit; so does PgDn, whose second code 81 is "Q" read by the next menu pass.
TEST(KseditShell, QuitKeysEndWithStatusZero) {
    for (const char* key : {"q", "Q", "NPage"}) {
        SCOPED_TRACE(key);
        KseditRun run;
        ASSERT_TRUE(start_ksedit(run));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
        tmux_keys(run.tmux, {key});
        EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
        // Quitting writes nothing further: the menu stands, nothing below it.
        std::vector<std::string> rows = tmux_rows(run.tmux);
        EXPECT_EQ(rows[6], menu_line);
        EXPECT_EQ(rows[7], "");
    }
}

// The interrupt key Ctrl-\ and SIGINT: status 255, the terminal's modes and its cursor given
// back, and "^C" with a line end on the normal screen, where the user sees it once the alternate
// screen has gone (here the top row, where the program started).
TEST(KseditShell, InterruptKeyAndSigintEndWith255) {
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGINT" : "Ctrl-\\");
        KseditRun run;
        TmuxOptions options;
        options.alternate_screen = true;
        ASSERT_TRUE(start_ksedit(run, options));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
        if (by_signal)
            ASSERT_EQ(kill(tmux_program_pid(run.tmux), SIGINT), 0);
        else
            tmux_keys(run.tmux, {"C-\\"});
        EXPECT_EQ(tmux_wait_exit(run.tmux), 255);
        std::vector<std::string> rows = tmux_rows(run.tmux);
        EXPECT_EQ(rows[0], "^C");
        EXPECT_EQ(rows[1], "");
        EXPECT_FALSE(tmux_wait_for_text(run.tmux, "Kestrel Shoals", 0));
        EXPECT_TRUE(normal_modes(tmux_stty_after(run.tmux)));
        EXPECT_TRUE(tmux_cursor_shown(run.tmux));
    }
}

struct SignalCase {
    int sig;
    bool restored;  // SIGKILL cannot be caught: it shows that the check sees raw modes
};

// SIGTERM and SIGHUP end the program by that signal, the crash signal after its own report, all
// with the terminal's modes and its cursor given back.
TEST(KseditShell, EndingSignalsRestoreTheTerminal) {
    const SignalCase cases[] = {
        {SIGTERM, true},
        {SIGHUP, true},
        {SIGSEGV, true},
        {SIGKILL, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        KseditRun run;
        ASSERT_TRUE(start_ksedit(run));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
        ASSERT_EQ(kill(tmux_program_pid(run.tmux), c.sig), 0);
        int status = tmux_wait_exit(run.tmux);
        if (c.sig == SIGSEGV)
            EXPECT_NE(status, 0);  // 139, or a sanitizer's status after its report
        else
            EXPECT_EQ(status, 128 + c.sig);
        EXPECT_EQ(normal_modes(tmux_stty_after(run.tmux)), c.restored) << tmux_stty_after(run.tmux);
        if (c.restored) {
            EXPECT_TRUE(tmux_cursor_shown(run.tmux));
        }
    }
}

// The cursor check sees a cursor that a program hid and did not show again.
TEST(KseditShell, CursorCheckSeesAHiddenCursor) {
    TmuxSession tmux;
    ASSERT_TRUE(tmux_start(tmux, "printf '\\033[?25l'"));
    EXPECT_EQ(tmux_wait_exit(tmux), 0);
    EXPECT_FALSE(tmux_cursor_shown(tmux));
}

struct EndingCase {
    const char* name;
    int sig;  // 0: the interrupt key
    int status;
};

struct Moment {
    const char* name;
    const char* keys;      // typed at the menu
    const char* wait_for;  // shown when the moment has come
};

// The interrupt key, SIGINT, SIGTERM and SIGHUP inside the editors, in the middle of a wrapped
// entry, of an answer's line entry and at a yes/no prompt: the status of that ending, the
// terminal's modes and cursor given back, and the files as they were, without the record typed.
TEST(KseditShell, EndingsInsideTheEditorsGiveTheTerminalBack) {
    const EndingCase endings[] = {
        {"Ctrl-\\", 0, 255},
        {"SIGINT", SIGINT, 255},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
    };
    const Moment moments[] = {
        {"typing a question", "ayHalf a quest", "Half a quest"},
        {"typing an answer", "ayWhole\rAnswer one\rHalf an ans", "Half an ans"},
        {"asking to add a description", "b", "Add new description [Y/N]==>"},
    };
    for (const Moment& moment : moments) {
        for (const EndingCase& ending : endings) {
            SCOPED_TRACE(std::string(moment.name) + ", " + ending.name);
            KseditRun run;
            ASSERT_TRUE(start_ksedit(run));
            ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
            tmux_type(run.tmux, moment.keys);
            ASSERT_TRUE(tmux_wait_for_text(run.tmux, moment.wait_for));
            if (ending.sig)
                ASSERT_EQ(kill(tmux_program_pid(run.tmux), ending.sig), 0);
            else
                tmux_keys(run.tmux, {"C-\\"});
            EXPECT_EQ(tmux_wait_exit(run.tmux), ending.status);
            EXPECT_TRUE(normal_modes(tmux_stty_after(run.tmux))) << tmux_stty_after(run.tmux);
            EXPECT_TRUE(tmux_cursor_shown(run.tmux));
            if (ending.status == 255) {
                EXPECT_TRUE(tmux_wait_for_text(run.tmux, "^C", 0));
            }
            // The editor created its missing file empty; nothing typed reached it.
            const char* file = moment.keys[0] == 'a' ? "/KSTRIVIA.DAT" : "/KSDESC.DAT";
            EXPECT_EQ(read_file(run.dir + file), "");
            EXPECT_TRUE(file_exists(run.dir + file));
        }
    }
}

struct RefusalCase {
    int columns, rows;
    const char* term;
    const char* redirection;
    const char* message;
};

// A terminal too small, of an unknown type or of one that cannot show the screen (no cursor
// addressing, fewer than 8 colours), no TERM, or no terminal at all: one line, status 1, the
// terminal untouched.
TEST(KseditShell, RefusesUnusableTerminals) {
    const RefusalCase cases[] = {
        {79, 25, "tmux-256color", "", "needs a terminal of at least 80 columns and 23 rows"},
        {80, 22, "tmux-256color", "", "needs a terminal of at least 80 columns and 23 rows"},
        {80, 25, "tmux-256color", " </dev/null", "needs a terminal"},
        {80, 25, "tmux-256color", " >/dev/null", "needs a terminal"},
        {80, 25, "no-such-terminal", "", "unknown terminal type \"no-such-terminal\""},
        {80, 25, "dumb", "", "ksedit: the terminal type \"dumb\" cannot place the cursor"},
        {80, 25, "vt100", "",
         "the terminal type \"vt100\" shows no colours; ksedit needs at least 8"},
        {80, 25, "", "", "ksedit: TERM is not set"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + c.term +
                     c.redirection);
        KseditRun run;
        TmuxOptions options;
        options.columns = c.columns;
        options.rows = c.rows;
        options.term = c.term;
        ASSERT_TRUE(start_ksedit(run, options, c.redirection));
        EXPECT_EQ(tmux_wait_exit(run.tmux), 1);
        EXPECT_TRUE(tmux_wait_for_text(run.tmux, c.message));
        EXPECT_FALSE(tmux_wait_for_text(run.tmux, "Kestrel Shoals", 0));
        EXPECT_TRUE(normal_modes(tmux_stty_after(run.tmux)));
    }
}

// Below 80x23 the terminal shows only a notice in its middle row, centred; the program goes on
// meanwhile (B opens the description editor), and once the terminal is large enough again the
// screen comes back whole from the console's own model, although the terminal kept nothing.
TEST(KseditShell, SmallTerminalShowsANoticeUntilLargeEnough) {
    const std::string notice = "Make the terminal at least 80x23";
    struct Size {
        int columns, rows;
    };
    const Size sizes[] = {{40, 5}, {79, 25}, {80, 22}, {20, 3}};
    KseditRun run;
    TmuxOptions options;
    options.alternate_screen = true;
    ASSERT_TRUE(start_ksedit(run, options));
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        tmux_resize(run.tmux, size.columns, size.rows);
        std::string shown = notice.substr(0, (size_t)size.columns);
        std::string centred =
            std::string((size_t)(size.columns - (int)shown.size()) / 2, ' ') + shown;
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, size.rows / 2 + 1, centred));
        std::vector<std::string> rows = tmux_rows(run.tmux);
        for (int row = 1; row <= size.rows; row++)
            EXPECT_EQ(rows[(size_t)row - 1], row == size.rows / 2 + 1 ? centred : "")
                << "row " << row;
    }
    tmux_keys(run.tmux, {"b"});
    tmux_resize(run.tmux, 80, 23);
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 4, "Edit Description"));
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 1, title));
    EXPECT_EQ(tmux_rows(run.tmux)[22], separator);
    EXPECT_FALSE(tmux_wait_for_text(run.tmux, notice, 0));
    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
    tmux_resize(run.tmux, 80, 25);
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, "(Q)---Quit Editor"));
    expect_frame(run.tmux, 25);
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
}

}  // namespace
