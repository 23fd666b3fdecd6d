// data_editors_test.cpp: the dialogues that the question and the description editor share, one
// table over both on the virtual console, each case in a fresh directory: an empty or missing
// file, a replace in place, a replace of the last record, the add passes, an add to a missing
// file, damaged length bytes, a partial trailing record and a name that cannot be opened. What
// only one editor does is in questions_test.cpp and descriptions_test.cpp.
#include <filesystem>
#include <functional>
#include <optional>

#include "editor_test_support.h"
#include "screen.h"
#include "support/runtime_error.h"

namespace {

struct DataEditor {
    const char* file;
    int record_size;
    void (*edit)();
    const char* place;  // the first group of its run-time error's place
};

const DataEditor questions = {"KSTRIVIA.DAT", 308, edit_questions, "0203"};
const DataEditor descriptions = {"KSDESC.DAT", 181, edit_descriptions, "0204"};

// One dialogue: the data file before (none when unset, a directory under its name when
// directory_in_the_way), the keys, and what must be found after. Unset and empty fields are not
// checked.
struct Dialogue {
    const char* name = "";  // the test's name
    const DataEditor* editor = nullptr;
    std::optional<std::string> before;
    bool directory_in_the_way = false;
    std::string keys;  // "\0" and a code: a key without a character (scan)
    int status = -1;   // -1: the editor returned; else the run-time error's code; 0: any but 2
    std::optional<std::string> after;  // the file's bytes
    // The file after is this of itself: one record, the typed fields over whatever the buffer
    // held (the bytes beyond the texts are not the test's to know).
    std::function<std::string(const std::string&)> typed_over;
    int first_row = 0;
    std::vector<std::string> rows;  // screen rows from first_row on
    int cursor_row = 0, cursor_column = 0;
    std::vector<std::string> shown;  // each in the transcript
    std::string not_shown;           // nowhere in the transcript
    bool keys_used = false;          // every key was read
};

// The case's name in test output, in place of its bytes.
void PrintTo(const Dialogue& d, std::ostream* out) {
    *out << d.name;
}

Dialogue dialogue(const char* name, const DataEditor* editor,
                  std::optional<std::string> before = std::nullopt) {
    Dialogue d;
    d.name = name;
    d.editor = editor;
    d.before = before;
    return d;
}

// A key without a character: its second code.
std::string scan(char code) {
    return std::string(1, '\0') + code;
}

void queue_keys(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i] == '\0' && i + 1 < keys.size())
            virtual_scan_key((uint8_t)keys[++i]);
        else
            virtual_type(std::string(1, keys[i]));
    }
}

std::vector<Dialogue> dialogues() {
    std::vector<Dialogue> list;

    // An empty or missing file shows only the add prompt; other keys than Y and N wait.
    for (bool empty : {false, true}) {
        Dialogue q = dialogue(empty ? "QuestionsEmptyFile" : "QuestionsMissingFile", &questions);
        if (empty)
            q.before = "";
        q.keys = "xN";
        q.after = "";
        q.first_row = 4;
        q.rows = {"Edit questions", " ADD a question ?? {Y/N}==>", ""};
        q.cursor_row = 6;
        q.keys_used = true;
        list.push_back(q);
        Dialogue d =
            dialogue(empty ? "DescriptionsEmptyFile" : "DescriptionsMissingFile", &descriptions);
        if (empty)
            d.before = "";
        d.keys = "N";
        d.after = "";
        d.first_row = 4;
        d.rows = {"Edit Description", "", "Add new description [Y/N]==>", ""};
        d.cursor_row = 7;
        d.keys_used = true;
        list.push_back(d);
    }

    // A replace writes in place and carries the bytes beyond the texts; typed texts are cut at
    // their room (an answer at 35, a description filled at its last space before column 80).
    {
        const std::string r0 = question_bytes("First question", answers_a, 1, 0x61);
        const std::string r1 = question_bytes(std::string(100, 'L'), answers_a, 2, 0x62);
        const std::string r2 = question_bytes("Third", answers_b, 3, 0x63);
        const Answers typed = {"a1", "", std::string(35, 'x'), "Blue", "five"};
        Dialogue q = dialogue("QuestionsReplaceInPlace", &questions, r0 + r1 + r2);
        const Answers long_third = {"a1", "", std::string(50, 'x'), "Blue", "five"};
        q.keys =
            "N"
            "Y" +
            dialogue_keys("New question", long_third, "4") +
            "N"
            "N";
        q.after = r0 + replaced(r1, "New question", typed, 4) + r2;
        q.keys_used = true;
        list.push_back(q);
    }
    const std::string last_text = std::string(72, 'x') + std::string(8, ' ') + "tail";
    {
        const std::string r0 = description_bytes("First", 0x10);
        const std::string r1 = description_bytes(std::string(150, 'L'), 0x20);
        const std::string r2 = description_bytes("Last", 0x30);
        Dialogue d = dialogue("DescriptionsReplaceInPlace", &descriptions, r0 + r1 + r2);
        d.keys =
            "N"
            "Y"
            "Short one\r"
            "Y" +
            std::string(72, 'x') +
            " tail\r"
            "N";
        d.after = r0 + replaced(r1, "Short one") + replaced(r2, last_text);
        // The replaced last record ends the browse: the dialogue, then the add prompt.
        d.shown = {"DESCRIPTION==>\r\n" + std::string(72, 'x') +
                   " tail\r\n\r\n"
                   "Add new description [Y/N]==>\r\n"};
        d.keys_used = true;
        list.push_back(d);

        // Shown again, the filled text breaks its first row at the typed space.
        Dialogue shown =
            dialogue("DescriptionsFilledTextShownAgain", &descriptions, replaced(r2, last_text));
        shown.keys = "NN";
        shown.first_row = 5;
        shown.rows = {std::string(72, 'x'), "tail"};
        list.push_back(shown);
    }

    // Replacing the last record shows the dialogue and ends the browse at the add prompt.
    {
        const std::string r0 = question_bytes("Old", answers_a, 5, 0x71);
        Dialogue q = dialogue("QuestionsReplaceTheLastRecord", &questions, r0);
        q.keys = "Y" + dialogue_keys("Q", answers_b, "2") + "N";
        q.after = replaced(r0, "Q", answers_b, 2);
        // Two lines have scrolled off the top of the work area by now.
        q.first_row = 12;
        q.rows = {
            "ENTER THE WEW QUESTION:",
            "Q",
            " ANSWER 1==> b1",
            " ANSWER 2==> b2",
            " ANSWER 3==> b3",
            " ANSWER 4==> b4",
            " ANSWER 5==> b5",
            " CORRECT ANSWER IS ==> 2",
            "",
            " ADD a question ?? {Y/N}==>",
            "",
        };
        list.push_back(q);
        const std::string d0 = description_bytes("Old", 0x72);
        Dialogue d = dialogue("DescriptionsReplaceTheLastRecord", &descriptions, d0);
        d.keys =
            "Y"
            "New\r"
            "N";
        d.after = replaced(d0, "New");
        d.shown = {"DESCRIPTION==>\r\nNew\r\n\r\nAdd new description [Y/N]==>\r\n"};
        d.keys_used = true;
        list.push_back(d);
    }

    // Two add passes: a key without a character at " ADD ANOTHER?" starts the second, and its
    // second code becomes the first character of the next text; each new record carries the last
    // one read beyond its texts.
    {
        const std::string r0 = question_bytes("Existing", answers_a, 1, 0x81);
        const std::string r1 = replaced(r0, "Added one", answers_b, 5);
        const std::string r2 = replaced(r1, "Another", answers_a, 2);
        Dialogue q = dialogue("QuestionsAddPasses", &questions, r0);
        q.keys =
            "N"
            "Y" +
            dialogue_keys("Added one", answers_b, "5") + scan('A') +
            dialogue_keys("nother", answers_a, "2") + "n";
        q.after = r0 + r1 + r2;
        q.shown = {" ADD ANOTHER? [Y/N]==> \r\nENTER THE NEW QUESTION: \r\nAnother\r\n"};
        q.keys_used = true;
        list.push_back(q);
    }
    {
        const std::string r0 = description_bytes("Existing", 0x40);
        const std::string r1 = replaced(r0, "Sand");
        const std::string r2 = replaced(r1, "Rocks");
        Dialogue d = dialogue("DescriptionsAddPasses", &descriptions, r0);
        d.keys =
            "N"
            "Y"
            "Sand\r" +
            scan('R') +
            "ocks\r"
            "n";
        d.after = r0 + r1 + r2;
        // The next prompt shares the row of " ADD ANOTHER?".
        d.first_row = 9;
        d.rows = {
            " ENTER THE NEW TERRAIN DESCRIPTION:",
            "Sand",
            " ADD ANOTHER? [Y/N]==>  ENTER THE NEW TERRAIN DESCRIPTION:",
            "Rocks",
            " ADD ANOTHER? [Y/N]==>",
            "",
        };
        d.cursor_row = 13;
        d.cursor_column = 24;
        d.keys_used = true;
        list.push_back(d);
    }

    // An add to a missing file creates it with the one record typed.
    {
        Dialogue q = dialogue("QuestionsAddToAMissingFile", &questions);
        q.keys = "Y" + dialogue_keys("Only", answers_b, "3") + "N";
        q.typed_over = [](const std::string& file) { return replaced(file, "Only", answers_b, 3); };
        list.push_back(q);
        Dialogue d = dialogue("DescriptionsAddToAMissingFile", &descriptions);
        d.keys =
            "Y"
            "Reef\r"
            "N";
        d.typed_over = [](const std::string& file) { return replaced(file, "Reef"); };
        list.push_back(d);
    }

    // A length byte past the capacity shows the capacity and never the next field's bytes; a
    // replace writes the typed lengths and keeps the other bytes as read.
    {
        std::string r0(308, '\0');
        for (int i = 1; i <= 125; i++)
            r0[(size_t)i] = (char)('A' + (i - 1) / 80);  // 80 'A' then 45 'B'
        r0[0] = (char)255;
        r0[126] = (char)200;
        r0.replace(127, 35, std::string(35, 'c'));
        r0[162] = 2;
        r0.replace(163, 35, "de" + std::string(33, 'z'));
        put_int16(r0, 306, 1);
        Dialogue shown = dialogue("QuestionsDamagedLengthsShown", &questions, r0);
        shown.keys = "NN";
        shown.after = r0;
        shown.first_row = 5;
        shown.rows = {std::string(80, 'A'), std::string(45, 'B'),
                      "ANSWER 1: " + std::string(35, 'c'), "ANSWER 2: de"};
        list.push_back(shown);
        Dialogue replace = dialogue("QuestionsDamagedLengthsReplaced", &questions, r0);
        replace.keys = "Y" + dialogue_keys("New", answers_b, "2") + "N";
        replace.after = replaced(r0, "New", answers_b, 2);
        list.push_back(replace);
    }
    {
        std::string r0 = description_bytes(std::string(180, 'd'), 0x50);
        r0[0] = (char)181;
        const std::string r1 = description_bytes("Next", 0x60);
        Dialogue shown = dialogue("DescriptionsDamagedLengthShown", &descriptions, r0 + r1);
        shown.keys = "NNN";
        shown.after = r0 + r1;
        shown.first_row = 5;
        shown.rows = {std::string(80, 'd'), std::string(80, 'd'), std::string(20, 'd'),
                      "Edit this description?  [Y/N]==>", "Next"};
        list.push_back(shown);
        Dialogue replace = dialogue("DescriptionsDamagedLengthReplaced", &descriptions, r0 + r1);
        replace.keys =
            "Y"
            "New\r"
            "NN";
        replace.after = replaced(r0, "New") + r1;
        list.push_back(replace);
    }

    // A trailing partial record: the whole records are shown, then run-time error 100; nothing
    // is written, and the keys meant for the add prompt are never read.
    {
        const std::string file = question_bytes("Whole one", answers_a, 1, 0xB1) +
                                 question_bytes("Whole two", answers_b, 2, 0xB2) +
                                 std::string(50, 'p');
        Dialogue q = dialogue("QuestionsPartialTrailingRecord", &questions, file);
        q.keys =
            "NN"
            "Y" +
            dialogue_keys("Never", answers_a, "1") + "N";
        q.status = 100;
        q.after = file;
        q.shown = {"Whole one", "Whole two"};
        q.not_shown = "ADD a question";
        list.push_back(q);
        const std::string d_file = description_bytes("Whole", 0x70) + std::string(180, 'p');
        Dialogue d = dialogue("DescriptionsPartialTrailingRecord", &descriptions, d_file);
        d.keys =
            "N"
            "Y"
            "Never\r"
            "N";
        d.status = 100;
        d.after = d_file;
        d.shown = {"Whole"};
        d.not_shown = "Add new description";
        list.push_back(d);
    }

    // A name that exists but cannot be opened for reading and writing is a run-time error (not
    // "not found": only a missing file is created), and it stays as it was.
    for (const DataEditor* editor : {&questions, &descriptions}) {
        bool q = editor == &questions;
        Dialogue u = dialogue(q ? "QuestionsUnopenableName" : "DescriptionsUnopenableName", editor);
        u.directory_in_the_way = true;
        u.keys = "N";
        u.status = 0;
        list.push_back(u);
    }
    return list;
}

class DataEditorDialogue : public EditorDirTest, public testing::WithParamInterface<Dialogue> {};

TEST_P(DataEditorDialogue, Runs) {
    const Dialogue& d = GetParam();
    const char* file = d.editor->file;
    if (d.before)
        write_file(file, *d.before);
    if (d.directory_in_the_way) {
        ASSERT_TRUE(std::filesystem::create_directory(file));
    }
    queue_keys(d.keys);
    std::string out;
    int status = run_editor(d.editor->edit, &out);

    if (d.status < 0) {
        EXPECT_EQ(status, -1) << out;
        EXPECT_EQ(out, "");
    } else {
        RuntimeErrorLine error;
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
        EXPECT_TRUE(parse_runtime_error(out.substr(0, out.size() - 2), &error)) << out;
        EXPECT_EQ(error.file, d.editor->place);
        EXPECT_EQ(error.code, status);
        if (d.status > 0) {
            EXPECT_EQ(status, d.status);
        } else {
            EXPECT_GT(status, 0);
            EXPECT_NE(status, 2);
        }
    }
    if (d.after) {
        EXPECT_TRUE(file_exists(file));
        EXPECT_EQ(read_file(file), *d.after);
    }
    if (d.typed_over) {
        std::string after = read_file(file);
        ASSERT_EQ(after.size(), (size_t)d.editor->record_size);
        EXPECT_EQ(d.typed_over(after), after);
    }
    if (d.directory_in_the_way) {
        EXPECT_TRUE(std::filesystem::is_directory(file));
    }
    if (!d.rows.empty()) {
        EXPECT_EQ(rows_shown(d.first_row, d.first_row + (int)d.rows.size() - 1), d.rows);
    }
    if (d.cursor_row) {
        EXPECT_EQ(console.cursor_row, d.cursor_row);
    }
    if (d.cursor_column) {
        EXPECT_EQ(console.cursor_column, d.cursor_column);
    }
    for (const std::string& text : d.shown) {
        EXPECT_NE(virtual_transcript().find(text), std::string::npos) << text;
    }
    if (!d.not_shown.empty()) {
        EXPECT_EQ(virtual_transcript().find(d.not_shown), std::string::npos);
    }
    if (d.keys_used) {
        EXPECT_EQ(virtual_keys_left(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditors, DataEditorDialogue, testing::ValuesIn(dialogues()),
                         [](const testing::TestParamInfo<Dialogue>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
