// questions_test.cpp: the question editor on the virtual console in a fresh directory: creating
// the file, the browse screen, replacing in place and appending byte-exact, the correct-answer
// entry, damaged and partial files, and files of more records than an int16 counts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "editor_test_support.h"

namespace {

using Answers = std::array<std::string, 5>;
const int answer_at[5] = {126, 162, 198, 234, 270};

// A 308-byte record: the texts and the number at their offsets, a pattern in every other byte.
std::string question_bytes(const std::string& question, const Answers& answers, int16_t correct,
                           uint8_t seed) {
    std::string r = patterned_record(308, seed);
    put_counted(r, 0, question);
    for (int i = 0; i < 5; i++)
        put_counted(r, answer_at[i], answers[(size_t)i]);
    put_int16(r, 306, correct);
    return r;
}

// What a write of these entries makes of the record that was in the buffer.
std::string replaced(std::string buffer, const std::string& question, const Answers& answers,
                     int16_t correct) {
    put_counted(buffer, 0, question);
    for (int i = 0; i < 5; i++)
        put_counted(buffer, answer_at[i], answers[(size_t)i]);
    put_int16(buffer, 306, correct);
    return buffer;
}

// The keys of one question dialogue: text, five answers, the number entry.
std::string dialogue_keys(const std::string& question, const Answers& answers, const std::string& number) {
    std::string keys = question + "\r";
    for (const std::string& a : answers)
        keys += a + "\r";
    return keys + number + "\r";
}

const Answers answers_a = {"Red", "Green", "Blue", "Black", "White"};
const Answers answers_b = {"b1", "b2", "b3", "b4", "b5"};

using QuestionEditor = EditorDirTest;

TEST_F(QuestionEditor, AskYesNoSkipsEverythingButYN) {
    struct Case {
        std::string typed;
        int scan;  // a key without a character first (its second code), or -1
        bool answer;
    } cases[] = {
        {"Y", -1, true}, {"y", -1, true}, {"N", -1, false}, {"n", -1, false},
        {"x\r\x1b" "q7n", -1, false}, {"", 'Y', true}, {"n", 72, false}, {"", 'n', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        virtual_console_start();
        if (c.scan >= 0)
            virtual_scan_key((uint8_t)c.scan);
        virtual_type(c.typed + "Z");
        EXPECT_EQ(ask_yes_no(), c.answer);
        EXPECT_EQ(virtual_keys_left(), 1);  // the Z after the answer is left
        EXPECT_EQ(virtual_transcript(), "");
    }
}

TEST_F(QuestionEditor, MissingOrEmptyFileShowsOnlyTheAddPrompt) {
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "empty file" : "missing file");
        std::filesystem::remove("KSTRIVIA.DAT");
        if (exists)
            write_file("KSTRIVIA.DAT", "");
        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("xN");
        edit_questions();
        EXPECT_TRUE(file_exists("KSTRIVIA.DAT"));
        EXPECT_EQ(std::filesystem::file_size("KSTRIVIA.DAT"), 0u);
        EXPECT_EQ(rows_shown(4, 6),
                  (std::vector<std::string>{"Edit questions", " ADD a question ?? {Y/N}==>", ""}));
        EXPECT_EQ(console.cursor_row, 6);
        EXPECT_EQ(virtual_keys_left(), 0);
    }
}

TEST_F(QuestionEditor, BrowseShowsTheRecordAtItsRows) {
    write_file("KSTRIVIA.DAT", question_bytes("Which colour is the sea?", answers_a, -7, 0x11));
    virtual_type("NN");
    edit_questions();
    EXPECT_EQ(rows_shown(4, 15), (std::vector<std::string>{
                                      "Edit questions",
                                      "Which colour is the sea?",
                                      "ANSWER 1: Red",
                                      "ANSWER 2: Green",
                                      "ANSWER 3: Blue",
                                      "ANSWER 4: Black",
                                      "ANSWER 5: White",
                                      "CORRECT ANSWER IS: -7",
                                      "",
                                      "   EDIT THIS QUESTION [Y/N]?==>",
                                      " ADD a question ?? {Y/N}==>",
                                      "",
                                  }));
    EXPECT_EQ(screen_attr(1, 5), screen_attr(1, 4));
}

// Texts are shown from column 1; one that ends at column 80 leaves an empty row.
TEST_F(QuestionEditor, LongAndEmptyTextsOnScreen) {
    const std::string filled = std::string(72, 'f') + std::string(8, ' ') + std::string(45, 's');
    struct Case {
        std::string question;
        std::vector<std::string> rows;  // screen rows 5 to 7
    } cases[] = {
        {std::string(80, 'e'), {std::string(80, 'e'), "", "ANSWER 1: Red"}},
        {filled, {std::string(72, 'f'), std::string(45, 's'), "ANSWER 1: Red"}},
        {"", {"", "ANSWER 1: Red", "ANSWER 2: Green"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.size());
        virtual_console_start();
        set_window(1, 4, 80, 22);
        write_file("KSTRIVIA.DAT", question_bytes(c.question, answers_a, 1, 0x22));
        virtual_type("NN");
        edit_questions();
        EXPECT_EQ(rows_shown(5, 7), c.rows);
    }
}

TEST_F(QuestionEditor, AnsweringNToEverythingLeavesTheBytes) {
    std::string damaged = question_bytes("Damaged", answers_a, 3, 0x33);
    damaged[0] = (char)200;   // question length past 125
    damaged[126] = (char)99;  // answer 1 length past 35
    const std::string file = question_bytes("One", answers_a, 1, 0x44) + damaged +
                             question_bytes("Three", answers_b, 40, 0x55);
    write_file("KSTRIVIA.DAT", file);
    virtual_type("NxNqNN");
    edit_questions();
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), file);
    EXPECT_EQ(virtual_keys_left(), 0);
}

TEST_F(QuestionEditor, ReplaceWritesInPlaceCarryingTheBytesBeyondTheTexts) {
    const std::string r0 = question_bytes("First question", answers_a, 1, 0x61);
    const std::string r1 = question_bytes(std::string(100, 'L'), answers_a, 2, 0x62);
    const std::string r2 = question_bytes("Third", answers_b, 3, 0x63);
    write_file("KSTRIVIA.DAT", r0 + r1 + r2);
    const Answers typed = {"a1", "", std::string(35, 'x'), "Blue", "five"};
    virtual_type("N" "Y" + dialogue_keys("New question", {"a1", "", std::string(50, 'x'), "Blue", "five"}, "4") +
                 "N" "N");
    edit_questions();
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), r0 + replaced(r1, "New question", typed, 4) + r2);
    EXPECT_EQ(virtual_keys_left(), 0);
}

TEST_F(QuestionEditor, ReplacingTheLastRecordShowsTheDialogueAndEndsTheBrowse) {
    const std::string r0 = question_bytes("Old", answers_a, 5, 0x71);
    write_file("KSTRIVIA.DAT", r0);
    virtual_type("Y" + dialogue_keys("Q", answers_b, "2") + "N");
    edit_questions();
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), replaced(r0, "Q", answers_b, 2));
    // Two lines have scrolled off the top of the work area by now.
    EXPECT_EQ(rows_shown(12, 22), (std::vector<std::string>{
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
                                   }));
}

// Two add passes: a key without a character at " ADD ANOTHER?" starts the second, and its second
// code becomes the first character of the next question.
TEST_F(QuestionEditor, AppendCarriesTheLastRecordRead) {
    const std::string r0 = question_bytes("Existing", answers_a, 1, 0x81);
    write_file("KSTRIVIA.DAT", r0);
    virtual_type("N" "Y" + dialogue_keys("Added one", answers_b, "5"));
    virtual_scan_key('A');
    virtual_type(dialogue_keys("nother", answers_a, "-2") + "n");
    edit_questions();
    const std::string r1 = replaced(r0, "Added one", answers_b, 5);
    const std::string r2 = replaced(r1, "Another", answers_a, -2);
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), r0 + r1 + r2);
    EXPECT_NE(virtual_transcript().find(" ADD ANOTHER? [Y/N]==> \r\nENTER THE NEW QUESTION: \r\nAnother\r\n"),
              std::string::npos);
    EXPECT_EQ(virtual_keys_left(), 0);
}

TEST_F(QuestionEditor, AddToAMissingFile) {
    virtual_type("Y" + dialogue_keys("Only", answers_b, "3") + "N");
    edit_questions();
    const std::string file = read_file("KSTRIVIA.DAT");
    ASSERT_EQ(file.size(), 308u);
    EXPECT_EQ(file.substr(0, 5), "\x04Only");
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(file.substr((size_t)answer_at[i], 3), "\x02" + answers_b[(size_t)i]);
    EXPECT_EQ(file.substr(306), std::string("\x03\x00", 2));
}

// The number typed at " CORRECT ANSWER IS ==> " keeps its low 16 bits; blank entries wait.
TEST_F(QuestionEditor, CorrectAnswerEntry) {
    struct Case {
        std::string typed;
        int16_t stored;
    } cases[] = {
        {"0", 0}, {"-3", -3}, {"7", 7}, {"40000", -25536}, {"70000", 4464}, {"-32769", 32767},
        {"$1F", 31}, {"\r  \r9", 9}, {"12 junk", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string r0 = question_bytes("Q", answers_a, 1, 0x91);
        write_file("KSTRIVIA.DAT", r0);
        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("Y" + dialogue_keys("Q", answers_a, c.typed) + "N");
        edit_questions();
        EXPECT_EQ(read_file("KSTRIVIA.DAT"), replaced(r0, "Q", answers_a, c.stored));
    }
}

// A typo at the number is answered and asked again; the file waits for the complete record.
TEST_F(QuestionEditor, NotANumberIsAskedAgain) {
    const std::string r0 = question_bytes("Q", answers_a, 1, 0xA1);
    write_file("KSTRIVIA.DAT", r0);
    virtual_type("Y" + dialogue_keys("Kept", answers_b, "12x"));
    EXPECT_THROW(edit_questions(), KeysExhausted);
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), r0);
    EXPECT_EQ(rows_shown(20, 22), (std::vector<std::string>{" CORRECT ANSWER IS ==> 12x",
                                                             " NOT A NUMBER, TRY AGAIN",
                                                             " CORRECT ANSWER IS ==>"}));

    virtual_console_start();
    set_window(1, 4, 80, 22);
    virtual_type("Y" + dialogue_keys("Kept", answers_b, "12x") + "abc\r" "3\r" "N");
    edit_questions();
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), replaced(r0, "Kept", answers_b, 3));
    EXPECT_NE(virtual_transcript().find(" CORRECT ANSWER IS ==> 12x\r\n NOT A NUMBER, TRY AGAIN\r\n"
                                        " CORRECT ANSWER IS ==> abc\r\n NOT A NUMBER, TRY AGAIN\r\n"
                                        " CORRECT ANSWER IS ==> 3\r\n\r\n"),
              std::string::npos);
}

// A length byte past the capacity shows the capacity and never the next field's bytes; a replace
// writes the typed lengths and keeps the other bytes as read.
TEST_F(QuestionEditor, DamagedLengthBytesAreClamped) {
    std::string r0(308, '\0');
    for (int i = 1; i <= 125; i++)
        r0[(size_t)i] = (char)('A' + (i - 1) / 80);  // 80 'A' then 45 'B'
    r0[0] = (char)255;
    r0[126] = (char)200;
    r0.replace(127, 35, std::string(35, 'c'));
    r0[162] = 2;
    r0.replace(163, 35, "de" + std::string(33, 'z'));
    put_int16(r0, 306, 1);
    write_file("KSTRIVIA.DAT", r0);
    virtual_type("NN");
    edit_questions();
    EXPECT_EQ(rows_shown(5, 8), (std::vector<std::string>{std::string(80, 'A'), std::string(45, 'B'),
                                                           "ANSWER 1: " + std::string(35, 'c'),
                                                           "ANSWER 2: de"}));
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), r0);

    virtual_console_start();
    set_window(1, 4, 80, 22);
    virtual_type("Y" + dialogue_keys("New", answers_b, "2") + "N");
    edit_questions();
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), replaced(r0, "New", answers_b, 2));
}

// A trailing partial record: the whole records are shown, then run-time error 100; nothing is
// written, and the keys meant for the add prompt are never read.
TEST_F(QuestionEditor, PartialTrailingRecordIsRuntimeError100) {
    const std::string file = question_bytes("Whole one", answers_a, 1, 0xB1) +
                             question_bytes("Whole two", answers_b, 2, 0xB2) + std::string(50, 'p');
    write_file("KSTRIVIA.DAT", file);
    virtual_type("NN" "Y" + dialogue_keys("Never", answers_a, "1") + "N");
    std::string out;
    int status = run_editor(edit_questions, &out);
    EXPECT_EQ(status, 100);
    EXPECT_EQ(out.rfind("Runtime error 100 at 0203:", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 3), ".\r\n");
    EXPECT_EQ(read_file("KSTRIVIA.DAT"), file);
    const std::string& shown = virtual_transcript();
    EXPECT_NE(shown.find("Whole one"), std::string::npos);
    EXPECT_NE(shown.find("Whole two"), std::string::npos);
    EXPECT_EQ(shown.find("ADD a question"), std::string::npos);
}

// A name that exists but cannot be opened for reading and writing is the run-time error; only a
// missing file is created.
TEST_F(QuestionEditor, UnopenableFileIsRuntimeError) {
    ASSERT_TRUE(std::filesystem::create_directory("KSTRIVIA.DAT"));
    virtual_type("N");
    std::string out;
    int status = run_editor(edit_questions, &out);
    EXPECT_GT(status, 0);
    EXPECT_NE(status, 2);
    EXPECT_EQ(out.rfind("Runtime error ", 0), 0u) << out;
    EXPECT_TRUE(std::filesystem::is_directory("KSTRIVIA.DAT"));
}

TEST_F(QuestionEditor, FileNameMatchedWithoutRegardToCase) {
    const std::string file = question_bytes("lower case file", answers_a, 1, 0xC1);
    write_file("kstrivia.dat", file);
    virtual_type("NN");
    edit_questions();
    EXPECT_EQ(screen_row_trimmed(5), "lower case file");
    EXPECT_EQ(read_file("kstrivia.dat"), file);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename(), "kstrivia.dat");
        entries++;
    }
    EXPECT_EQ(entries, 1);
}

// Record 32768 and later: the record written is the one on screen, not a 16-bit wrap of it.
TEST_F(QuestionEditor, ReplaceBeyondRecord32767) {
    const int64_t records = 32770;
    const int64_t target = 32768;
    int fd = open("KSTRIVIA.DAT", O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, records * 308), 0);
    close(fd);
    virtual_type(std::string((size_t)target, 'N') + "Y" + dialogue_keys("Far out", answers_b, "9") + "N" "N");
    edit_questions();
    EXPECT_EQ(virtual_keys_left(), 0);
    const std::string file = read_file("KSTRIVIA.DAT");
    ASSERT_EQ(file.size(), (size_t)(records * 308));
    std::string expected((size_t)(records * 308), '\0');
    expected.replace((size_t)(target * 308), 308, replaced(std::string(308, '\0'), "Far out", answers_b, 9));
    EXPECT_TRUE(file == expected);  // (10 MB: no dump of the difference)
    EXPECT_EQ(file.substr((size_t)(target * 308), 8), "\x07" "Far out");
    EXPECT_EQ(file.substr((size_t)(target * 308 + 126), 3), "\x02" "b1");
}

}  // namespace
