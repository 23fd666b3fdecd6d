// fill_test.cpp: import --fill against the editor itself: each text is typed into ksedit's
// question or description editor on the virtual console (a fresh editor: its buffers zeroed, an
// empty directory), and the same text imported with --fill into another empty directory must
// give the same record, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/files.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "editor_test_support.h"

namespace {

const std::string ksdata = ks_program("ksdata");

struct FillCase {
    const char* what;
    std::string typed;  // the keys, CP437 codes
    std::string csv;    // the same text as its glyphs in UTF-8
    bool cut;           // longer than the capacity: the editor drops the rest, import needs --cut
};

// The text as a CSV field in quotes (the texts hold no quote).
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string x(int count) {
    return std::string((size_t)count, 'x');
}

// ksedit as it starts: every buffer and entry zero-filled.
void fresh_editor() {
    memset(&question_record, 0, sizeof question_record);
    memset(&entry_question, 0, sizeof entry_question);
    memset(entry_answer, 0, sizeof entry_answer);
    memset(&description_record, 0, sizeof description_record);
    memset(&entry_description, 0, sizeof entry_description);
}

class FillAgainstEditor : public EditorDirTest {
protected:
    // Imports csv with --fill (and --cut) into the empty directory "imported"; returns the data
    // file it made.
    std::string import_filled(const char* word, const char* file, const std::string& csv, bool cut) {
        std::filesystem::create_directory("imported");
        write_file("in.csv", csv);
        std::string command = "cd imported && '" + ksdata + "' import " + word + " --fill" +
                              (cut ? " --cut" : "") + " ../in.csv";
        RunResult result = run_shell(command);
        EXPECT_EQ(result.status, 0) << result.err;
        std::string bytes = read_file(std::string("imported/") + file);
        std::filesystem::remove_all("imported");
        return bytes;
    }
};

const std::vector<FillCase> question_cases = {
    {"short, no fill", "Which reef?", "Which reef?", false},
    {"space as the 70th character: no fill", x(69) + " y", x(69) + " y", false},
    {"space as the 71st: filled to 80", x(70) + " next", x(70) + " next", false},
    {"space as the 79th: one fill space", x(78) + " n", x(78) + " n", false},
    {"space as the 80th: no fill", x(79) + " n", x(79) + " n", false},
    {"a second space after the fill is kept as typed", x(72) + " ab cd", x(72) + " ab cd", false},
    {"glyphs and control codes as text",
     "Caf\x82 \x01\x1B\x09\x0A" + x(62) +
         " \x7F"
         "end",
     "Café ☺←○◙" + x(62) + " ⌂end", false},
    {"filled, then past the capacity", x(75) + " " + x(60), x(75) + " " + x(60), true},
    {"past the capacity without a fill", x(130), x(130), true},
};

TEST_F(FillAgainstEditor, QuestionsAsTypedInKsedit) {
    for (const FillCase& c : question_cases) {
        fresh_editor();
        std::remove("KSTRIVIA.DAT");
        virtual_console_start();
        set_window(1, 4, 80, 22);
        // Add a question to the empty file: its text, five answers, the correct number, then N.
        virtual_type("Y" + c.typed + "\r" + "one\rtwo\rthree\rfour\rfive\r" + "3\r" + "N");
        std::string out;
        ASSERT_EQ(run_editor(edit_questions, &out), -1) << c.what;
        std::string typed = read_file("KSTRIVIA.DAT");
        ASSERT_EQ(typed.size(), 308u) << c.what;
        std::string csv = "question,answer1,answer2,answer3,answer4,answer5,correct\n" + quoted(c.csv) +
                          ",one,two,three,four,five,3\n";
        EXPECT_EQ(import_filled("questions", "KSTRIVIA.DAT", csv, c.cut), typed) << c.what;
    }
}

const std::vector<FillCase> description_cases = {
    {"short, no fill", "A grey beach.", "A grey beach.", false},
    {"space as the 71st: filled to 80", x(70) + " dunes", x(70) + " dunes", false},
    {"the second row is never filled", x(72) + " " + x(76) + " " + x(20), x(72) + " " + x(76) + " " + x(20),
     false},
    {"space as the 80th, then a third row", x(79) + " " + x(95), x(79) + " " + x(95), false},
    {"past the capacity of 180", x(75) + " " + x(120), x(75) + " " + x(120), true},
};

TEST_F(FillAgainstEditor, DescriptionsAsTypedInKsedit) {
    for (const FillCase& c : description_cases) {
        fresh_editor();
        std::remove("KSDESC.DAT");
        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("Y" + c.typed + "\r" + "N");
        std::string out;
        ASSERT_EQ(run_editor(edit_descriptions, &out), -1) << c.what;
        std::string typed = read_file("KSDESC.DAT");
        ASSERT_EQ(typed.size(), 181u) << c.what;
        EXPECT_EQ(import_filled("descriptions", "KSDESC.DAT", "description\n" + quoted(c.csv) + "\n", c.cut),
                  typed)
            << c.what;
    }
}

// Without --fill the same texts are stored as given: the fill is the option's doing.
TEST_F(FillAgainstEditor, WithoutFillTheTextIsStoredAsGiven) {
    std::filesystem::create_directory("plain");
    write_file("in.csv", "description\n" + x(70) + " dunes\n");
    RunResult result = run_shell("cd plain && '" + ksdata + "' import descriptions ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    std::string record = read_file("plain/KSDESC.DAT");
    ASSERT_EQ(record.size(), 181u);
    EXPECT_EQ((int)(uint8_t)record[0], 76);
    EXPECT_EQ(record.substr(1, 76), x(70) + " dunes");
}

}  // namespace
