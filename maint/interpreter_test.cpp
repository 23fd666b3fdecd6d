// interpreter_test.cpp: which command interpreter the run starts, and ksmaint's hints after a
// run-time error, that one's failure to start among them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "maint.h"

namespace {

TEST(Interpreter, ComspecWhenSetOtherwiseKscmdBesideTheProgram) {
    char path[interpreter_path_size];
    setenv("COMSPEC", "/opt/some where/cmd", 1);
    find_interpreter(path);
    EXPECT_STREQ(path, "/opt/some where/cmd");

    unsetenv("COMSPEC");
    find_interpreter(path);
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(path), (self.parent_path() / "kscmd").string());

    // An empty COMSPEC is no interpreter either.
    setenv("COMSPEC", "", 1);
    find_interpreter(path);
    EXPECT_EQ(std::string(path), (self.parent_path() / "kscmd").string());
    unsetenv("COMSPEC");
}

// ksmaint's own hints in the line in words after a run-time error: on a file, and after an
// interpreter that could not be started; the other codes keep the general ones.
TEST(KsmaintHints, InTheLineInWords) {
    struct Case {
        const char* file;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {"KSPLAYER.DAT", 2, "ksmaint: KSPLAYER.DAT: no such file (is this the game directory?)"},
        {"", 2, "ksmaint: no such file (is this the game directory?)"},
        {"NEW.DAT", 5,
         "ksmaint: NEW.DAT: permission denied (ksmaint replaces the game's files: run it as the "
         "owner of the game directory)"},
        {"KStop5.ans", 150,
         "ksmaint: KStop5.ans: the file system is read-only (remount it writable)"},
    };
    program_name = "ksmaint";
    program_hints = &ksmaint_hints;
    char words[error_words_size];
    for (const Case& c : cases) {
        note_io_file(c.file);
        error_words(c.code, words);
        EXPECT_STREQ(words, c.words);
    }
    EXPECT_EQ(run_program("/nonexistent/kscmd", "/c copy a b"), 2);
    error_words(2, words);
    EXPECT_STREQ(words,
                 "ksmaint: /nonexistent/kscmd: the program could not be started (set "
                 "COMSPEC to a command interpreter, or install kscmd beside ksmaint)");
    program_hints = nullptr;
    program_name = nullptr;
}

}  // namespace
