// error_words_test.cpp: the line in words after a run-time error, for the main codes, with the
// general hints and a program's own, and names shown with their control bytes escaped.
#include <gtest/gtest.h>

#include <string>

#include "error_words.h"
#include "halt.h"
#include "result_codes.h"
#include "support/halt_status.h"
#include "support/virtual_console.h"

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

// The general words and hints, for a program that gives no hints of its own.
TEST(ErrorWords, MainCodesWithTheGeneralHints) {
    const WordsCase cases[] = {
        {"ksmaint", "KSPLAYER.DAT", 2, "ksmaint: KSPLAYER.DAT: no such file"},
        {"kscmd", "STz.TMP", 5, "kscmd: STz.TMP: permission denied"},
        {"kscmd", "in.txt", 2, "kscmd: in.txt: no such file"},
        {"ksmaint", "sub/KSPLAYER.DAT", 3,
         "ksmaint: sub/KSPLAYER.DAT: no such directory on the way to the file"},
        {"ksedit", "KSDESC.DAT", 100,
         "ksedit: KSDESC.DAT: the file ends in the middle of a record (is it cut short or damaged? "
         "\"ksdata repair KSDESC.DAT\" cuts off the partial record)"},
        {"ksmaint", "ksplayer.dat", 100,
         "ksmaint: ksplayer.dat: the file ends in the middle of a record (is it cut short or "
         "damaged? "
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
         "ksedit: the text typed is not a number (type a whole number, or $ and hexadecimal "
         "digits)"},
        {"ksmaint", "KStop5.ans", 150,
         "ksmaint: KStop5.ans: the file system is read-only (remount it writable)"},
        {"ksmaint", "KSYESTER.ANS", 160,
         "ksmaint: KSYESTER.ANS: input/output error while writing (is the disk failing? see "
         "dmesg)"},
        {"ksmaint", "", 2, "ksmaint: no such file"},
        {"ksmaint", "ST1.tmp", 77, "ksmaint: ST1.tmp: run-time error 77"},
        {nullptr, "X", 4, "error: X: too many files open (raise the limit with ulimit -n)"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + (c.program ? c.program : "(no program)"));
        EXPECT_EQ(words_for(c.program, c.file, c.code), c.words);
    }
    program_name = nullptr;
}

// A program's own hint takes the place of its code's general one, or comes where there is none,
// {file} the name shown; its start hints follow the words of a program it could not start. The
// other codes keep the general hints, and the hints go with the program's own table only.
TEST(ErrorWords, AProgramsOwnHints) {
    const ProgramHint file_hints[] = {
        {io_access_denied, "own words"},
        {io_disk_write_error, "free some room beside {file}"},
    };
    const ProgramHint start_hints[] = {{io_file_not_found, "install it"}};
    const ProgramHints own = {file_hints, start_hints};
    program_hints = &own;
    const WordsCase cases[] = {
        {"kstest", "A.DAT", 5, "kstest: A.DAT: permission denied (own words)"},
        {"kstest", "A\x1b.DAT", 101,
         "kstest: A\\x1B.DAT: no room to write (free some room beside A\\x1B.DAT)"},
        {"kstest", "", 101, "kstest: no room to write (free some room beside FILE)"},
        {"kstest", "A.DAT", 2, "kstest: A.DAT: no such file"},
        {"kstest", "A.DAT", 150,
         "kstest: A.DAT: the file system is read-only (remount it writable)"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.file);
        EXPECT_EQ(words_for(c.program, c.file, c.code), c.words);
    }
    // What run_program notes when it could not start a program.
    static const char program[] = "/nonexistent/kstool";
    io_program_name = program;
    note_io_file(program);
    char words[error_words_size];
    error_words(2, words);
    EXPECT_STREQ(words,
                 "kstest: /nonexistent/kstool: the program could not be started (install it)");
    program_hints = nullptr;
    error_words(2, words);
    EXPECT_STREQ(words, "kstest: /nonexistent/kstool: the program could not be started");
    program_name = nullptr;
    io_program_name = nullptr;
    note_io_file("");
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
        {"csi\xc2\x9b"
         "2J",
         64, "csi\\xC2\\x9B2J"},
        {"raw\x9b"
         "2J\xff",
         64, "raw\\x9B2J\\xFF"},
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
        EXPECT_EQ(err, own ? std::string(own) + "\n" : "ksedit: KSTRIVIA.DAT: permission denied\n");
    }
    run_error_words = nullptr;
    program_name = nullptr;
}

}  // namespace
