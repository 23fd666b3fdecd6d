// ksedit_editors_test.cpp: whole sessions of ksedit in a real 80x25 terminal (tmux): adding,
// browsing and replacing questions and descriptions from the menu, then the bytes of the files and
// the rows of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_path.h"
#include "support/files.h"
#include "support/run.h"
#include "support/temp_dir.h"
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

// Puts a counted string's length byte and characters at offset; the bytes after them stay.
void put_counted(std::string& record, size_t offset, const std::string& text) {
    record.replace(offset, text.size() + 1, counted(text));
}

// Adds a question to a new file, browses it, replaces it (through a typo at the number), and
// quits: the screen rows at each step and the record's bytes after each write.
TEST(KseditEditors, QuestionsAddBrowseReplace) {
    KseditRun run;
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(row_shows(run, 7, "(Q)---Quit Editor"));

    tmux_keys(run.tmux, {"a"});
    ASSERT_TRUE(row_shows(run, 5, " ADD a question ?? {Y/N}==>"));
    EXPECT_EQ(pane_rows(run, 4, 5), (std::vector<std::string>{"Edit questions", " ADD a question ?? {Y/N}==>"}));
    EXPECT_EQ(read_file(run.dir + "/KSTRIVIA.DAT"), "");

    const std::string first = "What is the capital of France?";
    tmux_keys(run.tmux, {"y"});
    ASSERT_TRUE(row_shows(run, 6, "ENTER THE NEW QUESTION:"));
    type_line(run, first);
    for (const char* answer : {"Paris", "Lyon", "Nice", "Lille", "Brest"})
        type_line(run, answer);
    type_line(run, "1");
    ASSERT_TRUE(pane_shows(run, " ADD ANOTHER? [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 6, 15), (std::vector<std::string>{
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
                                     }));
    std::string added = read_file(run.dir + "/KSTRIVIA.DAT");
    ASSERT_EQ(added.size(), 308u);
    EXPECT_EQ(added.substr(0, 31), counted(first));
    EXPECT_EQ(added.substr(126, 6), counted("Paris"));
    EXPECT_EQ(added.substr(270, 6), counted("Brest"));
    EXPECT_EQ(added.substr(306), std::string("\x01\x00", 2));

    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(row_shows(run, 7, menu_line));
    tmux_keys(run.tmux, {"A"});
    ASSERT_TRUE(row_shows(run, 13, "   EDIT THIS QUESTION [Y/N]?==>"));
    EXPECT_EQ(pane_rows(run, 4, 14), (std::vector<std::string>{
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
                                     }));
    for (int row = 4; row <= 13; row++)
        EXPECT_TRUE(row_is_cyan(run, row)) << "row " << row;

    tmux_keys(run.tmux, {"Y"});
    ASSERT_TRUE(row_shows(run, 14, "ENTER THE WEW QUESTION:"));
    type_line(run, "Capital?");
    for (const char* answer : {"Rome", "Oslo", "Bern", "Riga", "Kiev"})
        type_line(run, answer);
    type_line(run, "12x");
    ASSERT_TRUE(pane_shows(run, " NOT A NUMBER, TRY AGAIN"));
    EXPECT_EQ(read_file(run.dir + "/KSTRIVIA.DAT"), added);
    type_line(run, "-3");
    ASSERT_TRUE(pane_shows(run, " ADD a question ?? {Y/N}==>"));
    std::string replaced = added;
    put_counted(replaced, 0, "Capital?");
    put_counted(replaced, 126, "Rome");
    put_counted(replaced, 162, "Oslo");
    put_counted(replaced, 198, "Bern");
    put_counted(replaced, 234, "Riga");
    put_counted(replaced, 270, "Kiev");
    replaced.replace(306, 2, "\xFD\xFF");
    // Before the write the browse buffer held the first question: its tail stays beyond the new
    // lengths (the 5 of "Paris" is shortened to 4 but its "s" stays).
    EXPECT_EQ(read_file(run.dir + "/KSTRIVIA.DAT"), replaced);

    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(row_shows(run, 7, menu_line));
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
}

// Adds two descriptions (the first filled at its space past column 70), browses them, replaces
// the second, and quits.
TEST(KseditEditors, DescriptionsAddBrowseReplace) {
    KseditRun run;
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(row_shows(run, 7, "(Q)---Quit Editor"));

    tmux_keys(run.tmux, {"b"});
    ASSERT_TRUE(row_shows(run, 6, "Add new description [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 4, 6),
              (std::vector<std::string>{"Edit Description", "", "Add new description [Y/N]==>"}));

    const std::string head = std::string(60, 'w') + " waves and"; // 70 characters
    tmux_keys(run.tmux, {"y"});
    ASSERT_TRUE(row_shows(run, 7, " ENTER THE NEW TERRAIN DESCRIPTION:"));
    type_line(run, head + " rocks");
    ASSERT_TRUE(pane_shows(run, " ADD ANOTHER? [Y/N]==>"));
    tmux_keys(run.tmux, {"y"});
    ASSERT_TRUE(row_shows(run, 9, " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:"));
    type_line(run, "A sandy cove");
    ASSERT_TRUE(row_shows(run, 11, " ADD ANOTHER? [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 7, 11), (std::vector<std::string>{
                                         " ENTER THE NEW TERRAIN DESCRIPTION:",
                                         head + " rocks",
                                         " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:",
                                         "A sandy cove",
                                         " ADD ANOTHER? [Y/N]==>",
                                     }));
    tmux_keys(run.tmux, {"N"});
    ASSERT_TRUE(row_shows(run, 7, menu_line));

    const std::string first_text = head + std::string(10, ' ') + "rocks";  // filled to 80
    std::string file = read_file(run.dir + "/KSDESC.DAT");
    ASSERT_EQ(file.size(), 362u);
    EXPECT_EQ(file.substr(0, 86), counted(first_text));
    EXPECT_EQ(file.substr(181, 13), counted("A sandy cove"));
    // The second record carries the first one's bytes beyond its length.
    EXPECT_EQ(file.substr(181 + 13, 181 - 13), file.substr(13, 181 - 13));

    tmux_keys(run.tmux, {"b"});
    // Each record waits for its answer before the next is shown.
    ASSERT_TRUE(row_shows(run, 7, "Edit this description?  [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 4, 8), (std::vector<std::string>{
                                        "Edit Description",
                                        head,
                                        "rocks",
                                        "Edit this description?  [Y/N]==>",
                                        "",
                                    }));
    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(row_shows(run, 9, "Edit this description?  [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 8, 9),
              (std::vector<std::string>{"A sandy cove", "Edit this description?  [Y/N]==>"}));
    tmux_keys(run.tmux, {"y"});
    ASSERT_TRUE(row_shows(run, 10, "DESCRIPTION==>"));
    type_line(run, "Reef");
    ASSERT_TRUE(row_shows(run, 13, "Add new description [Y/N]==>"));
    EXPECT_EQ(pane_rows(run, 10, 13),
              (std::vector<std::string>{"DESCRIPTION==>", "Reef", "", "Add new description [Y/N]==>"}));
    std::string replaced = file;
    put_counted(replaced, 181, "Reef");
    EXPECT_EQ(read_file(run.dir + "/KSDESC.DAT"), replaced);

    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(row_shows(run, 7, menu_line));
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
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
