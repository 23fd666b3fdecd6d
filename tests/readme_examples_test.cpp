// readme_examples_test.cpp: the run-time errors that README.md shows as examples ("Exit statuses
// and errors") are what the programs print now, line for line: ksmaint in a directory without a
// player file, ksedit on a description file cut in the middle of a record. The place after "at"
// moves with the code, so a change that moves it shows here until the README follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

// One example: the run-time error line and the line in words after it.
struct ErrorExample {
    std::string error_line;
    std::string words_line;
};

// The README's example of program's run-time error: an indented "Runtime error" line and the
// indented line after it that starts with "program: ". Empty lines when there is none.
ErrorExample readme_example(const std::string& program) {
    std::istringstream readme(read_file(KS_SOURCE_DIR "/README.md"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);)
        lines.push_back(line);
    const std::string indent = "    ";
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        if (lines[i].rfind(indent + "Runtime error ", 0) == 0 &&
            lines[i + 1].rfind(indent + program + ": ", 0) == 0)
            return {lines[i].substr(indent.size()), lines[i + 1].substr(indent.size())};
    }
    return {};
}

// ksmaint in an empty directory: the README's two lines, on standard output and standard error;
// and ksmaint(8) quotes the same place, with its line in decimal.
TEST(ReadmeErrorExamples, KsmaintWithoutAPlayerFile) {
    const ErrorExample example = readme_example("ksmaint");
    ASSERT_NE(example.error_line, "") << "README.md shows no run-time error of ksmaint";
    ScopedTempDir game("ks_readme");
    RunOptions options;
    options.directory = game.string();
    RunResult run = run_caught({ks_program("ksmaint")}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, example.error_line + "\r\n");
    // The line in words comes first; the run's log line follows it, as after every run.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), example.words_line + "\n");

    std::smatch quoted;
    const std::string page = read_file(KS_SOURCE_DIR "/man/ksmaint.8");
    ASSERT_TRUE(
        std::regex_search(page, quoted,
                          std::regex("\"(Runtime error 002 at [0-9A-F]{4}:([0-9A-F]{4})\\.)\" "
                                     "is the missing player file, found at line ([0-9]+)\\.")))
        << "ksmaint(8) no longer quotes the missing player file's run-time error";
    EXPECT_EQ(quoted[1].str() + "\r\n", run.out);
    EXPECT_EQ(std::stoi(quoted[2].str(), nullptr, 16), std::stoi(quoted[3].str()));
}

// ksedit on a description file that ends in the middle of its first record: the README's two
// lines, one under the other, on the terminal after the editor has ended.
TEST(ReadmeErrorExamples, KseditOnACutDescriptionFile) {
    const ErrorExample example = readme_example("ksedit");
    ASSERT_NE(example.error_line, "") << "README.md shows no run-time error of ksedit";
    KseditRun run;
    write_file(run.dir + "/KSDESC.DAT", std::string(100, 'd'));
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "(Q)---Quit Editor"));
    tmux_keys(run.tmux, {"b"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 100);
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, example.words_line.substr(0, 20)));
    std::vector<std::string> rows = tmux_rows(run.tmux);
    auto error_row = std::find(rows.begin(), rows.end(), example.error_line);
    ASSERT_NE(error_row, rows.end())
        << "the pane shows " << tmux_error_row(run.tmux) << "\nthe README " << example.error_line;
    // The line in words may be longer than the pane is wide: its rows, joined, are that line.
    std::string shown;
    for (auto row = error_row + 1; row != rows.end() && shown.size() < example.words_line.size();
         row++)
        shown += *row + std::string(80 - std::min<size_t>(80, row->size()), ' ');
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, example.words_line);
}

}  // namespace
