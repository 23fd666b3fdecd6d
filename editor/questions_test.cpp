// questions_test.cpp: what only the question editor does, on the virtual console in a fresh
// directory: the yes-or-no answer, the browse screen, the correct-answer entry, a file name in
// another case, and files of more records than an int16 counts. The dialogues it shares with the
// description editor are in data_editors_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor_test_support.h"
#include "screen.h"

namespace {

using QuestionEditor = EditorDirTest;

TEST_F(QuestionEditor, AskYesNoSkipsEverythingButYN) {
    struct Case {
        std::string typed;
        int scan;  // a key without a character first (its second code), or -1
        bool answer;
    } cases[] = {
        {"Y", -1, true},
        {"y", -1, true},
        {"N", -1, false},
        {"n", -1, false},
        {"x\r\x1b"
         "q7n",
         -1, false},
        {"", 'Y', true},
        {"n", 72, false},
        {"", 'n', false},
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

// The number typed at " CORRECT ANSWER IS ==> " is taken when it names one of the five answers;
// blank entries wait, and the rest of the entry after the number is dropped.
TEST_F(QuestionEditor, CorrectAnswerEntry) {
    struct Case {
        std::string typed;
        int16_t stored;
    } cases[] = {
        {"1", 1}, {"5", 5}, {"+3", 3}, {"$2", 2}, {"004", 4}, {"\r  \r2", 2}, {"4 junk", 4},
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
        EXPECT_EQ(virtual_keys_left(), 0);
    }
}

// A number that names none of the five answers is answered and asked again, as a typo is; so is
// one whose low 16 bits would (65539). The file waits for the complete record.
TEST_F(QuestionEditor, CorrectAnswerOutsideOneToFiveIsAskedAgain) {
    for (const std::string typed : {"0", "6", "7", "-3", "40000", "65539", "$1F", "12 junk"}) {
        SCOPED_TRACE(typed);
        const std::string r0 = question_bytes("Q", answers_a, 1, 0xB1);
        write_file("KSTRIVIA.DAT", r0);
        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("Y" + dialogue_keys("Kept", answers_b, typed));
        EXPECT_THROW(edit_questions(), KeysExhausted);
        EXPECT_EQ(read_file("KSTRIVIA.DAT"), r0);
        EXPECT_EQ(rows_shown(20, 22),
                  (std::vector<std::string>{" CORRECT ANSWER IS ==> " + typed,
                                            " NOT 1 TO 5, TRY AGAIN", " CORRECT ANSWER IS ==>"}));

        virtual_console_start();
        set_window(1, 4, 80, 22);
        virtual_type("Y" + dialogue_keys("Kept", answers_b, typed) +
                     "x\r"
                     "5\r"
                     "N");
        edit_questions();
        EXPECT_EQ(read_file("KSTRIVIA.DAT"), replaced(r0, "Kept", answers_b, 5));
        EXPECT_NE(
            virtual_transcript().find(" CORRECT ANSWER IS ==> " + typed +
                                      "\r\n NOT 1 TO 5, TRY AGAIN\r\n"
                                      " CORRECT ANSWER IS ==> x\r\n NOT A NUMBER, TRY AGAIN\r\n"
                                      " CORRECT ANSWER IS ==> 5\r\n\r\n"),
            std::string::npos);
    }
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
    virtual_type(std::string((size_t)target, 'N').append("Y") +
                 dialogue_keys("Far out", answers_b, "4") +
                 "N"
                 "N");
    edit_questions();
    EXPECT_EQ(virtual_keys_left(), 0);
    const std::string file = read_file("KSTRIVIA.DAT");
    ASSERT_EQ(file.size(), (size_t)(records * 308));
    std::string expected((size_t)(records * 308), '\0');
    expected.replace((size_t)(target * 308), 308,
                     replaced(std::string(308, '\0'), "Far out", answers_b, 4));
    EXPECT_TRUE(file == expected);  // (10 MB: no dump of the difference)
    EXPECT_EQ(file.substr((size_t)(target * 308), 8),
              "\x07"
              "Far out");
    EXPECT_EQ(file.substr((size_t)(target * 308 + 126), 3),
              "\x02"
              "b1");
}

}  // namespace
