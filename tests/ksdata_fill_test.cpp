// ksdata_fill_test.cpp: import --fill against the editor itself: each text is typed into ksedit's
// question or description editor on the virtual console (a fresh editor: its buffers zeroed, an
// empty directory), and the same text imported with --fill into another empty directory must
// give the same record, byte for byte. And the other way round: a file the editor wrote, exported
// and imported again with --fill (replacing it, or appended to its first record), comes back
// byte for byte, the bytes the editor leaves past each text's length included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "program_path.h"
#include "screen.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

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
    std::string import_filled(const char* word, const char* file, const std::string& csv,
                              bool cut) {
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
        std::string csv = "question,answer1,answer2,answer3,answer4,answer5,correct\n" +
                          quoted(c.csv) + ",one,two,three,four,five,3\n";
        EXPECT_EQ(import_filled("questions", "KSTRIVIA.DAT", csv, c.cut), typed) << c.what;
    }
}

const std::vector<FillCase> description_cases = {
    {"short, no fill", "A grey beach.", "A grey beach.", false},
    {"space as the 71st: filled to 80", x(70) + " dunes", x(70) + " dunes", false},
    {"the second row is never filled", x(72) + " " + x(76) + " " + x(20),
     x(72) + " " + x(76) + " " + x(20), false},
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
        EXPECT_EQ(import_filled("descriptions", "KSDESC.DAT",
                                "description\n" + quoted(c.csv) + "\n", c.cut),
                  typed)
            << c.what;
    }
}

// Runs ksdata with arguments in the directory game. Returns its exit status, a test failure
// (with its standard error) when it is not 0.
int run_ksdata(const std::string& game, const std::string& arguments) {
    RunResult result =
        run_shell("cd '" + game + "' && '" + ksdata + "' " + arguments + " </dev/null");
    EXPECT_EQ(result.status, 0) << arguments << ": " << result.err;
    return result.status;
}

// The CSV text without the row of its first record (its second line).
std::string without_first_row(const std::string& csv) {
    size_t header_end = csv.find('\n') + 1;
    size_t first_end = csv.find('\n', header_end) + 1;
    return csv.substr(0, header_end) + csv.substr(first_end);
}

// Exports the record file of word in game, imports the CSV with --replace --fill, and expects the
// file as it was; then cuts the file to its first record and appends the other rows with --fill,
// and expects it whole again.
void expect_filled_round_trip(const std::string& game, const char* word, const char* file,
                              int record_size) {
    SCOPED_TRACE(std::string(word) + " in " + game);
    const std::string path = game + "/" + file;
    const std::string before = read_file(path);
    ASSERT_GE(before.size(), 2u * (size_t)record_size);
    const std::string csv = game + "/../" + word + ".csv";
    ASSERT_EQ(run_ksdata(game, std::string("export ") + word + " -o '" + csv + "'"), 0);
    ASSERT_EQ(run_ksdata(game, std::string("import ") + word + " --replace --fill '" + csv + "'"),
              0);
    EXPECT_EQ(read_file(path), before);
    write_file(path, before.substr(0, (size_t)record_size));
    write_file(csv, without_first_row(read_file(csv)));
    ASSERT_EQ(run_ksdata(game, std::string("import ") + word + " --fill '" + csv + "'"), 0);
    EXPECT_EQ(read_file(path), before);
}

// The sample game directory was typed into the editor's add passes: its question and
// description files survive an export and an import with --fill unchanged.
TEST_F(FillAgainstEditor, TheSampleDirectorySurvivesExportAndFilledImport) {
    std::filesystem::create_directory("demo");
    for (const char* file : {"KSTRIVIA.DAT", "KSDESC.DAT"})
        write_file(std::string("demo/") + file,
                   read_file(std::string(KS_SOURCE_DIR "/tests/data/demo/") + file));
    expect_filled_round_trip(dir + "/demo", "questions", "KSTRIVIA.DAT", 308);
    expect_filled_round_trip(dir + "/demo", "descriptions", "KSDESC.DAT", 181);
}

// Texts typed in the editor's way, each after the other in one add pass (so that each record
// keeps, past its text, the bytes of the one before it): filled and not, blanks typed after the
// fill, at the capacity, one character short of it, and past it.
TEST_F(FillAgainstEditor, TypedTextsSurviveExportAndFilledImport) {
    const std::vector<std::string> questions = {
        x(100),
        "Which reef?",
        x(72) + " " + x(40),
        x(72) + "    three blanks typed after the fill",
        x(75) + " " + x(45),  // filled to exactly 125
        x(75) + " " + x(44),  // 124
        x(75) + " " + x(60),  // past the capacity once filled: the editor keeps 125
        x(125),
        x(79) + " " + x(45),  // a blank as the 80th: no fill, 125
        x(70) + " " + x(8) + " " + x(30),
    };
    const std::vector<std::string> descriptions = {
        x(170),
        "A grey beach.",
        x(72) + " " + x(100),  // filled to exactly 180
        x(72) + " " + x(99),   // 179
        x(72) + " " + x(120),  // past the capacity
        x(78) + "  two blanks as the 79th and 80th",
        x(180),
        x(71) + "          " + x(50),
    };
    std::string question_keys = "Y", description_keys = "Y";
    for (size_t i = 0; i < questions.size(); i++)
        question_keys +=
            dialogue_keys(questions[i], answers_b, "2") + (i + 1 < questions.size() ? "Y" : "N");
    for (size_t i = 0; i < descriptions.size(); i++)
        description_keys += descriptions[i] + "\r" + (i + 1 < descriptions.size() ? "Y" : "N");
    std::filesystem::create_directory("typed");
    ASSERT_EQ(chdir("typed"), 0);
    fresh_editor();
    std::string out;
    virtual_type(question_keys);
    ASSERT_EQ(run_editor(edit_questions, &out), -1);
    virtual_console_start();
    set_window(1, 4, 80, 22);
    virtual_type(description_keys);
    ASSERT_EQ(run_editor(edit_descriptions, &out), -1);
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(read_file("typed/KSTRIVIA.DAT").size(), questions.size() * 308);
    ASSERT_EQ(read_file("typed/KSDESC.DAT").size(), descriptions.size() * 181);
    expect_filled_round_trip(dir + "/typed", "questions", "KSTRIVIA.DAT", 308);
    expect_filled_round_trip(dir + "/typed", "descriptions", "KSDESC.DAT", 181);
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
