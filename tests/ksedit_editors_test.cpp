// ksedit_editors_test.cpp: whole sessions of ksedit in a real 80x25 terminal (tmux): adding,
// browsing and replacing questions and descriptions from the menu, then the bytes of the files and
// the rows of the screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/records.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

const std::string menu_line =
    "   EDIT  (A)---Questions     (B)---Description      (Q)---Quit Editor";

// The pane's rows, numbered, for a failure message.
std::string pane_dump(const KseditRun& run) {
    std::string dump;
    int row = 1;
    for (const std::string& text : tmux_rows(run.tmux))
        dump += std::to_string(row++) + ": " + text + "\n";
    return dump;
}

// Waits until screen row `row` shows text (trailing blanks are not seen); the pane on failure.
::testing::AssertionResult row_shows(const KseditRun& run, int row, const std::string& text) {
    if (tmux_wait_for_row(run.tmux, row, text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << " never showed \"" << text << "\"\n"
                                         << pane_dump(run);
}

// Waits until the pane shows text anywhere; the pane on failure.
::testing::AssertionResult pane_shows(const KseditRun& run, const std::string& text) {
    if (tmux_wait_for_text(run.tmux, text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never showed \"" << text << "\"\n" << pane_dump(run);
}

// Types text and ends it with Enter.
void type_line(const KseditRun& run, const std::string& text) {
    if (!text.empty())
        tmux_type(run.tmux, text);
    tmux_keys(run.tmux, {"Enter"});
}

// Screen rows first to last (1-based) of the pane.
std::vector<std::string> pane_rows(const KseditRun& run, int first, int last) {
    std::vector<std::string> rows = tmux_rows(run.tmux);
    return std::vector<std::string>(rows.begin() + first - 1, rows.begin() + last);
}

// Whether every non-blank cell of screen row `row` is cyan, the work area's colour.
bool row_is_cyan(const KseditRun& run, int row) {
    std::vector<std::vector<PaneCell>> cells = tmux_cells(run.tmux);
    for (const PaneCell& cell : cells[(size_t)row - 1])
        if (cell.text != " " && cell.color != 3)
            return false;
    return true;
}

std::string counted(const std::string& text) {
    return std::string(1, (char)text.size()) + text;
}

// One step of a whole session: keys sent by name, or lines typed (each ended with Enter); then
// the text that screen row wait_row (0: any row) must come to show, the rows expected from
// first_row on, the rows that must be all cyan, and a check of the data file's bytes against
// what they were after the step before.
struct Step {
    std::vector<std::string> keys;
    std::vector<std::string> lines;
    int wait_row = 0;
    std::string wait_text;
    int first_row = 0;
    std::vector<std::string> rows;
    int cyan_from = 0, cyan_to = 0;
    std::function<void(const std::string& now, const std::string& before)> check_file;
};

Step step(const std::vector<std::string>& keys, const std::vector<std::string>& lines, int wait_row,
          const std::string& wait_text) {
    Step s;
    s.keys = keys;
    s.lines = lines;
    s.wait_row = wait_row;
    s.wait_text = wait_text;
    return s;
}

struct Session {
    const char* what;
    const char* file_name;
    std::vector<Step> steps;
};

// Adds a question to a new file, browses it, replaces it (through a typo at the number), and
// goes back to the menu: the screen rows at each step and the record's bytes after each write.
Session questions_session() {
    const std::string first = "What is the capital of France?";
    Session s = {"questions", "KSTRIVIA.DAT", {}};
    Step open = step({"a"}, {}, 5, " ADD a question ?? {Y/N}==>");
    open.first_row = 4;
    open.rows = {"Edit questions", " ADD a question ?? {Y/N}==>"};
    open.check_file = [](const std::string& now, const std::string&) { EXPECT_EQ(now, ""); };
    s.steps.push_back(open);
    s.steps.push_back(step({"y"}, {}, 6, "ENTER THE NEW QUESTION:"));
    Step add = step({}, {first, "Paris", "Lyon", "Nice", "Lille", "Brest", "1"}, 0,
                    " ADD ANOTHER? [Y/N]==>");
    add.first_row = 6;
    add.rows = {
        "ENTER THE NEW QUESTION:",
        first,
        " ANSWER 1==> Paris",
        " ANSWER 2==> Lyon",
        " ANSWER 3==> Nice",
        " ANSWER 4==> Lille",
        " ANSWER 5==> Brest",
        " CORRECT ANSWER IS ==> 1",
        "",
        " ADD ANOTHER? [Y/N]==>",
    };
    add.check_file = [first](const std::string& now, const std::string&) {
        ASSERT_EQ(now.size(), 308u);
        EXPECT_EQ(now.substr(0, 31), counted(first));
        EXPECT_EQ(now.substr(126, 6), counted("Paris"));
        EXPECT_EQ(now.substr(270, 6), counted("Brest"));
        EXPECT_EQ(now.substr(306), std::string("\x01\x00", 2));
    };
    s.steps.push_back(add);
    s.steps.push_back(step({"n"}, {}, 7, menu_line));
    Step browse = step({"A"}, {}, 13, "   EDIT THIS QUESTION [Y/N]?==>");
    browse.first_row = 4;
    browse.rows = {
        "Edit questions",
        first,
        "ANSWER 1: Paris",
        "ANSWER 2: Lyon",
        "ANSWER 3: Nice",
        "ANSWER 4: Lille",
        "ANSWER 5: Brest",
        "CORRECT ANSWER IS: 1",
        "",
        "   EDIT THIS QUESTION [Y/N]?==>",
        "",
    };
    browse.cyan_from = 4;
    browse.cyan_to = 13;
    s.steps.push_back(browse);
    s.steps.push_back(step({"Y"}, {}, 14, "ENTER THE WEW QUESTION:"));
    Step typo = step({}, {"Capital?", "Rome", "Oslo", "Bern", "Riga", "Kiev", "12x"}, 0,
                     " NOT A NUMBER, TRY AGAIN");
    typo.check_file = [](const std::string& now, const std::string& before) {
        EXPECT_EQ(now, before);
    };
    s.steps.push_back(typo);
    // A number that names none of the five answers is asked again too.
    Step outside = step({}, {"-3"}, 0, " NOT 1 TO 5, TRY AGAIN");
    outside.check_file = typo.check_file;
    s.steps.push_back(outside);
    Step number = step({}, {"3"}, 0, " ADD a question ?? {Y/N}==>");
    number.check_file = [](const std::string& now, const std::string& before) {
        std::string replaced = before;
        put_counted(replaced, 0, "Capital?");
        put_counted(replaced, 126, "Rome");
        put_counted(replaced, 162, "Oslo");
        put_counted(replaced, 198, "Bern");
        put_counted(replaced, 234, "Riga");
        put_counted(replaced, 270, "Kiev");
        replaced.replace(306, 2, std::string("\x03\x00", 2));
        // Before the write the browse buffer held the first question: its tail stays beyond the
        // new lengths (the 5 of "Paris" is shortened to 4 but its "s" stays).
        EXPECT_EQ(now, replaced);
    };
    s.steps.push_back(number);
    s.steps.push_back(step({"n"}, {}, 7, menu_line));
    return s;
}

// Adds two descriptions (the first filled at its space past column 70), browses them, replaces
// the second, and goes back to the menu.
Session descriptions_session() {
    const std::string head = std::string(60, 'w').append(" waves and");    // 70 characters
    const std::string first_text = head + std::string(10, ' ') + "rocks";  // filled to 80
    Session s{"descriptions", "KSDESC.DAT", {}};
    Step open = step({"b"}, {}, 6, "Add new description [Y/N]==>");
    open.first_row = 4;
    open.rows = {"Edit Description", "", "Add new description [Y/N]==>"};
    s.steps.push_back(open);
    s.steps.push_back(step({"y"}, {}, 7, " ENTER THE NEW TERRAIN DESCRIPTION:"));
    s.steps.push_back(step({}, {head + " rocks"}, 0, " ADD ANOTHER? [Y/N]==>"));
    s.steps.push_back(
        step({"y"}, {}, 9, " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:"));
    Step second = step({}, {"A sandy cove"}, 11, " ADD ANOTHER? [Y/N]==>");
    second.first_row = 7;
    second.rows = {
        " ENTER THE NEW TERRAIN DESCRIPTION:",
        head + " rocks",
        " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:",
        "A sandy cove",
        " ADD ANOTHER? [Y/N]==>",
    };
    s.steps.push_back(second);
    Step added = step({"N"}, {}, 7, menu_line);
    added.check_file = [first_text](const std::string& now, const std::string&) {
        ASSERT_EQ(now.size(), 362u);
        EXPECT_EQ(now.substr(0, 86), counted(first_text));
        EXPECT_EQ(now.substr(181, 13), counted("A sandy cove"));
        // The second record carries the first one's bytes beyond its length.
        EXPECT_EQ(now.substr(181 + 13, 181 - 13), now.substr(13, 181 - 13));
    };
    s.steps.push_back(added);
    // Each record waits for its answer before the next is shown.
    Step browse = step({"b"}, {}, 7, "Edit this description?  [Y/N]==>");
    browse.first_row = 4;
    browse.rows = {"Edit Description", head, "rocks", "Edit this description?  [Y/N]==>", ""};
    s.steps.push_back(browse);
    Step next = step({"n"}, {}, 9, "Edit this description?  [Y/N]==>");
    next.first_row = 8;
    next.rows = {"A sandy cove", "Edit this description?  [Y/N]==>"};
    s.steps.push_back(next);
    s.steps.push_back(step({"y"}, {}, 10, "DESCRIPTION==>"));
    Step replace = step({}, {"Reef"}, 13, "Add new description [Y/N]==>");
    replace.first_row = 10;
    replace.rows = {"DESCRIPTION==>", "Reef", "", "Add new description [Y/N]==>"};
    replace.check_file = [](const std::string& now, const std::string& before) {
        std::string replaced = before;
        put_counted(replaced, 181, "Reef");
        EXPECT_EQ(now, replaced);
    };
    s.steps.push_back(replace);
    s.steps.push_back(step({"n"}, {}, 7, menu_line));
    return s;
}

// Runs a session's steps from the menu, then quits.
void run_session(const Session& session) {
    KseditRun run;
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(row_shows(run, 7, "(Q)---Quit Editor"));
    const std::string path = run.dir + "/" + session.file_name;
    std::string before = read_file(path);
    for (size_t n = 0; n < session.steps.size(); n++) {
        const Step& step = session.steps[n];
        SCOPED_TRACE("step " + std::to_string(n + 1) + ", waiting for \"" + step.wait_text + "\"");
        if (!step.keys.empty())
            tmux_keys(run.tmux, step.keys);
        for (const std::string& line : step.lines)
            type_line(run, line);
        if (step.wait_row > 0) {
            ASSERT_TRUE(row_shows(run, step.wait_row, step.wait_text));
        } else {
            ASSERT_TRUE(pane_shows(run, step.wait_text));
        }
        if (!step.rows.empty()) {
            EXPECT_EQ(pane_rows(run, step.first_row, step.first_row + (int)step.rows.size() - 1),
                      step.rows);
        }
        for (int row = step.cyan_from; row > 0 && row <= step.cyan_to; row++)
            EXPECT_TRUE(row_is_cyan(run, row)) << "row " << row;
        std::string now = read_file(path);
        if (step.check_file)
            step.check_file(now, before);
        before = now;
    }
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
}

// Both editors from the menu: add, browse, replace, in a real terminal.
TEST(KseditEditors, AddBrowseReplace) {
    for (const Session& session : {questions_session(), descriptions_session()}) {
        SCOPED_TRACE(session.what);
        run_session(session);
    }
}

// A question file with a trailing partial record: the whole record is shown, then the run-time
// error 100 ends the program with that status, the terminal's modes and cursor given back, and
// the file is as it was.
TEST(KseditEditors, PartialRecordEndsWithRuntimeError100) {
    KseditRun run;
    std::string file(308, '\0');
    file.replace(0, 6, counted("Whole"));
    file += std::string(100, 'p');
    write_file(run.dir + "/KSTRIVIA.DAT", file);
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(row_shows(run, 7, "(Q)---Quit Editor"));
    tmux_keys(run.tmux, {"a"});
    ASSERT_TRUE(row_shows(run, 5, "Whole"));
    tmux_keys(run.tmux, {"n"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 100);
    EXPECT_TRUE(pane_shows(run, "Runtime error 100 at 0203:"));
    EXPECT_EQ(read_file(run.dir + "/KSTRIVIA.DAT"), file);
    EXPECT_TRUE(normal_modes(tmux_stty_after(run.tmux))) << tmux_stty_after(run.tmux);
    EXPECT_TRUE(tmux_cursor_shown(run.tmux));
}

}  // namespace
