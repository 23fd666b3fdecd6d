// error_words_test.cpp: the line in words after a run-time error, for the main codes in each
// program, and names shown with their control bytes escaped.
#include <gtest/gtest.h>

#include <string>

#include "support/halt_status.h"
#include "virtual_console.h"

namespace {

struct WordsCase {
    const char* program;
    const char* file;  // the name the last file operation noted
    int code;
    const char* words;
};

// Sets the program and the last file as the programs would, then makes the words for code.
std::string words_for(const char* program, const char* file, int code) {
    program_name = program;
    note_io_file(file);
    char words[error_words_size];
    error_words(code, words);
    return words;
}

TEST(ErrorWords, MainCodesInEachProgram) {
    const WordsCase cases[] = {
        {"ksmaint", "KSPLAYER.DAT", 2, "ksmaint: KSPLAYER.DAT: no such file (is this the game directory?)"},
        {"ksedit", "KSTRIVIA.DAT", 5,
         "ksedit: KSTRIVIA.DAT: permission denied (the editor opens it for reading and writing)"},
        {"ksmaint", "NEW.DAT", 5,
         "ksmaint: NEW.DAT: permission denied (ksmaint replaces the game's files: run it as the "
         "owner of the game directory)"},
        {"kscmd", "STz.TMP", 5, "kscmd: STz.TMP: permission denied"},
        {"kscmd", "in.txt", 2, "kscmd: in.txt: no such file"},
        {"ksmaint", "sub/KSPLAYER.DAT", 3,
         "ksmaint: sub/KSPLAYER.DAT: no such directory on the way to the file"},
        {"ksedit", "KSDESC.DAT", 100,
         "ksedit: KSDESC.DAT: the file ends in the middle of a record (is it cut short or damaged? "
         "\"ksdata repair KSDESC.DAT\" cuts off the partial record)"},
        {"ksmaint", "ksplayer.dat", 100,
         "ksmaint: ksplayer.dat: the file ends in the middle of a record (is it cut short or damaged? "
         "\"ksdata repair ksplayer.dat\" cuts off the partial record)"},
        {"ksedit", "", 100,
         "ksedit: the file ends in the middle of a record (is it cut short or damaged? "
         "\"ksdata repair FILE\" cuts off the partial record)"},
        {"ksmaint", "NEW.DAT", 101,
         "ksmaint: NEW.DAT: no room to write (the disk or the quota is full, or a file-size "
         "limit was reached)"},
        {"ksedit", "KSTRIVIA.DAT", 103,
         "ksedit: KSTRIVIA.DAT: the file is not open (a fault of the program: please report it)"},
        // 106 is about the number typed, whatever file came before.
        {"ksedit", "KSTRIVIA.DAT", 106,
         "ksedit: the text typed is not a number (type a whole number, or $ and hexadecimal digits)"},
        {"ksmaint", "KStop5.ans", 150, "ksmaint: KStop5.ans: the file system is read-only (remount it writable)"},
        {"ksmaint", "KSYESTER.ANS", 160,
         "ksmaint: KSYESTER.ANS: input/output error while writing (is the disk failing? see dmesg)"},
        {"ksmaint", "", 2, "ksmaint: no such file (is this the game directory?)"},
        {"ksmaint", "ST1.tmp", 77, "ksmaint: ST1.tmp: run-time error 77"},
        {nullptr, "X", 4, "error: X: too many files open (raise the limit with ulimit -n)"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + (c.program ? c.program : "(no program)"));
        EXPECT_EQ(words_for(c.program, c.file, c.code), c.words);
    }
    program_name = nullptr;
}

// After run_program the code is the program's result: it could not start, was killed, or ended
// with that status; a file operation after it makes the code a file's again.
TEST(ErrorWords, ProgramResults) {
    program_name = "ksmaint";
    EXPECT_EQ(run_program("/nonexistent/kscmd", "/c copy a b"), 2);
    char words[error_words_size];
    error_words(2, words);
    EXPECT_STREQ(words, "ksmaint: /nonexistent/kscmd: the program could not be started (set "
                        "COMSPEC to a command interpreter, or install kscmd beside ksmaint)");
    EXPECT_EQ(run_program("/bin/false", ""), 1);
    error_words(1, words);
    EXPECT_STREQ(words, "ksmaint: /bin/false: the program ended with status 1");
    error_words(162, words);
    EXPECT_STREQ(words, "ksmaint: /bin/false: the program was ended by a signal");
    note_io_file("KStop5.ans");
    error_words(2, words);
    EXPECT_STREQ(words, "ksmaint: KStop5.ans: no such file (is this the game directory?)");
    program_name = nullptr;
}

// Control bytes, C1 controls, bytes that are no UTF-8 and the backslash are escaped; printable
// ASCII and whole UTF-8 characters stay; the result is cut at a whole character.
TEST(ErrorWords, PrintableNames) {
    struct Case {
        std::string name;
        size_t size;
        std::string shown;
    };
    const Case cases[] = {
        {"KSPLAYER.DAT", 64, "KSPLAYER.DAT"},
        {"a\x1b]0;owned\x07.ans", 64, "a\\x1B]0;owned\\x07.ans"},
        {"line\nbreak\r", 64, "line\\x0Abreak\\x0D"},
        {"caf\xc3\xa9 \xe2\x96\x80", 64, "caf\xc3\xa9 \xe2\x96\x80"},
        {"csi\xc2\x9b" "2J", 64, "csi\\xC2\\x9B2J"},
        {"raw\x9b" "2J\xff", 64, "raw\\x9B2J\\xFF"},
        // Not UTF-8 though shaped like it: a surrogate and an overlong slash, byte by byte.
        {"s\xed\xa0\x80", 64, "s\\xED\\xA0\\x80"},
        {"o\xe0\x80\xaf", 64, "o\\xE0\\x80\\xAF"},
        {"back\\slash\x7f", 64, "back\\\\slash\\x7F"},
        {"abc\x01", 7, "abc"},
        {"\xc3\xa9\xc3\xa9", 4, "\xc3\xa9"},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        printable_name(c.name.c_str(), out, c.size);
        EXPECT_EQ(std::string(out), c.shown) << c.shown;
    }
}

// run_error writes the words after the run-time error line, on standard error; a program's own
// words take their place.
TEST(ErrorWords, RunErrorWritesTheWordsOnStandardError) {
    virtual_console_start();
    program_name = "ksedit";
    for (const char* own : {(const char*)nullptr, "ksedit: own words"}) {
        run_error_words = own;
        note_io_file("KSTRIVIA.DAT");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = halt_status([] { run_error(5, 0x0203, 0x002A); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 005 at 0203:002A.\r\n");
        EXPECT_EQ(status, 5);
        EXPECT_EQ(err, own ? std::string(own) + "\n"
                           : "ksedit: KSTRIVIA.DAT: permission denied (the editor opens it for "
                             "reading and writing)\n");
    }
    run_error_words = nullptr;
    program_name = nullptr;
}

}  // namespace
