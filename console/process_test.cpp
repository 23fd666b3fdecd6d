// process_test.cpp: the environment, running a program (its arguments, exit status and failures
// to start) and the date as faketime sets it.
#include <climits>

#include "console.h"
#include "file_test_support.h"

namespace {

class ProcessTest : public TempDirTest {};

// The caller gets what fits in env_value_size bytes: the 300-character value set below comes back
// as its first 255.
std::string env_value(const char* name) {
    char value[env_value_size];
    get_env(name, value);
    return value;
}

// A lookup by "ks_test_comspec" finds KS_TEST_COMSPEC because the asked-for name is upper-cased.
// "Ks_Test_Mixed" is therefore sought as KS_TEST_MIXED, which is not set, and gives the same empty
// text as an absent name.
TEST(GetEnv, UpperCasesTheNameOnly) {
    setenv("KS_TEST_COMSPEC", "/bin/kscmd", 1);
    setenv("Ks_Test_Mixed", "mixed", 1);
    setenv("ks_test_lower", "lower", 1);
    setenv("KS_TEST_LONG", std::string(300, 'v').c_str(), 1);
    setenv("KS_TEST_EMPTY", "", 1);
    struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"KS_TEST_COMSPEC", "/bin/kscmd"},
        {"ks_test_comspec", "/bin/kscmd"},
        {"Ks_Test_Comspec", "/bin/kscmd"},
        {"Ks_Test_Mixed", ""},  // the environment's own name is not folded
        {"ks_test_lower", ""},
        {"KS_TEST_LONG", std::string(255, 'v')},
        {"KS_TEST_EMPTY", ""},
        {"KS_TEST_COMSPE", ""},
        {"KS_TEST_COMSPEC=", ""},
        {"KS_TEST_ABSENT", ""},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(env_value(c.name), c.expected) << c.name;
}

// The mode makes the script startable; plain.txt, written below without it, is expected to fail
// with 2.
void write_program(const char* name, const std::string& script) {
    write_file(name, script);
    chmod(name, 0755);
}

// Runs path with command_line and returns what it wrote to standard output.
std::string output_of(const char* path, const char* command_line, int* status) {
    // Text still buffered in stdout would otherwise be written into the capture file once
    // descriptor 1 is switched.
    fflush(stdout);
    int saved = dup(1);
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program inherits descriptor 1, so its output lands in the file; saved keeps the real
    // output for the way back.
    dup2(out, 1);
    close(out);
    *status = run_program(path, command_line);
    dup2(saved, 1);
    close(saved);
    return read_file("stdout.txt");
}

TEST_F(ProcessTest, ArgumentsAreTheBlankSeparatedWords) {
    // The brackets show where each argument begins and ends, so an empty argument from a double
    // blank would appear as "[]".
    write_program("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\nexit 7\n");
    int status = -1;
    EXPECT_EQ(output_of("./args.sh", "/c COPY  a.txt\tb.txt >nul ", &status), "[/c][COPY][a.txt][b.txt][>nul]");
    EXPECT_EQ(status, 7);
    EXPECT_EQ(output_of("./ARGS.SH", "", &status), "") << "the path is matched ignoring case";
    EXPECT_EQ(status, 7);
    // Quotes are ordinary characters here: echo gets three words, it's, "two and words", and joins
    // them with single blanks.
    EXPECT_EQ(output_of("/bin/echo", "it's   \"two words\"", &status), "it's \"two words\"\n") << "no shell";
    EXPECT_EQ(status, 0);
}

TEST_F(ProcessTest, PathAndCommandLineAreCut) {
    write_program("args.sh", "#!/bin/sh\nprintf '%s' \"$1\"\n");
    int status = -1;
    std::string line(200, 'x');
    EXPECT_EQ(output_of("./args.sh", line.c_str(), &status), std::string(126, 'x'));
    EXPECT_EQ(status, 0);
    // The path's first 79 characters name the program; what follows them is dropped.
    std::string name = "./" + std::string(77, 'p');
    // The name is 2 + 77 = 79 characters, exactly the limit, so status 3 shows that "garbage" was
    // cut off and this script ran.
    write_program(name.c_str(), "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(run_program((name + "garbage").c_str(), ""), 3);
}

TEST_F(ProcessTest, ExitStatusAndFailuresToStart) {
    write_program("fails.sh", "#!/bin/sh\nexit 101\n");
    write_program("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
    // The literal is split because E is a hex digit and would be taken into the \x7f escape.
    write_program("garbage", "\x7f" "ELF not really");
    write_file("plain.txt", "not a program");
    mkdir("adir", 0755);
    struct {
        const char* path;
        int expected;
    } cases[] = {
        {"/bin/true", 0},
        {"/bin/false", 1},
        {"./fails.sh", 101},
        {"./killed.sh", 162},
        {"", 2},
        {"./missing", 2},
        {"/no/such/dir/prog", 2},
        {"./plain.txt", 2},
        {"./garbage", 2},
        {"adir", 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(run_program(c.path, "one two"), c.expected) << c.path;
}

// Run once normally, this test runs itself again under faketime and checks the date there.
TEST_F(ProcessTest, DateFollowsFaketime) {
    // Only the inner run finds this variable; it checks the date and returns before it could start
    // yet another run.
    if (const char* expected = getenv("KS_EXPECT_DATE")) {
        int year = 0, month = 0, day = 0, weekday = -1;
        get_date(&year, &month, &day, &weekday);
        char seen[32];
        snprintf(seen, sizeof seen, "%04d-%02d-%02d %d", year, month, day, weekday);
        EXPECT_STREQ(seen, expected);
        return;
    }
    if (access("/usr/bin/faketime", X_OK) != 0)
        GTEST_SKIP() << "faketime is not installed";
    char self[PATH_MAX] = {};
    // readlink adds no terminating NUL, so the last byte of the zero-filled buffer is left out.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_EQ(symlink(self, "t"), 0);  // keeps the command line short
    setenv("KS_EXPECT_DATE", "1995-01-05 4", 1);  // a Thursday
    const char* asan = getenv("ASAN_OPTIONS");
    // Copied, since the setenv below may invalidate the pointer that getenv returned.
    std::string saved_asan = asan ? asan : "";
    // The faketime library is preloaded ahead of the sanitizer's run-time.
    setenv("ASAN_OPTIONS", (saved_asan + (asan ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    int status = -1;
    std::string output = output_of("/usr/bin/faketime", "1995-01-05 ./t --gtest_filter=ProcessTest.DateFollowsFaketime", &status);
    // Left set, it would send a repeat of this test in the same process down the inner branch.
    unsetenv("KS_EXPECT_DATE");
    if (asan)
        setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(status, 0) << output;
    // A filter that matches nothing can also exit with 0, so the count proves that the inner test
    // ran and was not skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
