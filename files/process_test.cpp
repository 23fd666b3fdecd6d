// process_test.cpp: the environment, running a program (its arguments, exit status and failures
// to start, its signals, its end with the process that started it) and the local date.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "error_words.h"
#include "process.h"
#include "result_codes.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class ProcessTest : public TempDirTest {};

std::string env_value(const char* name) {
    char value[env_value_size];
    get_env(name, value);
    return value;
}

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

void write_program(const char* name, const std::string& script) {
    write_file(name, script);
    chmod(name, 0755);
}

// Runs path with command_line and returns what it wrote to standard output.
std::string output_of(const char* path, const char* command_line, int* status) {
    fflush(stdout);
    int saved = dup(1);
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    *status = run_program(path, command_line);
    dup2(saved, 1);
    close(saved);
    return read_file("stdout.txt");
}

TEST_F(ProcessTest, ArgumentsAreTheBlankSeparatedWords) {
    write_program("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\nexit 7\n");
    int status = -1;
    EXPECT_EQ(output_of("./args.sh", "/c COPY  a.txt\tb.txt >nul ", &status),
              "[/c][COPY][a.txt][b.txt][>nul]");
    EXPECT_EQ(status, 7);
    EXPECT_EQ(output_of("./ARGS.SH", "", &status), "") << "the path is matched ignoring case";
    EXPECT_EQ(status, 7);
    EXPECT_EQ(output_of("/bin/echo", "it's   \"two words\"", &status), "it's \"two words\"\n")
        << "no shell";
    EXPECT_EQ(status, 0);
}

// The command line is cut to 126 characters; the path is never cut, so that a program installed
// deep in a tree (past 79 or 255 characters) runs, and a longer spelling names no program.
TEST_F(ProcessTest, CommandLineIsCutThePathNot) {
    write_program("args.sh", "#!/bin/sh\nprintf '%s' \"$1\"\n");
    int status = -1;
    std::string line(200, 'x');
    EXPECT_EQ(output_of("./args.sh", line.c_str(), &status), std::string(126, 'x'));
    EXPECT_EQ(status, 0);
    std::string dir = ".";
    for (int i = 0; i < 3; i++) {
        dir += "/" + std::string(90, (char)('a' + i));
        mkdir(dir.c_str(), 0755);
    }
    for (const std::string& name : {"./" + std::string(77, 'p') + "ab", dir + "/Prog"}) {
        SCOPED_TRACE(name.size());
        write_program(name.c_str(), "#!/bin/sh\nexit 3\n");
        EXPECT_EQ(check_program(name.c_str()), 0);
        EXPECT_EQ(run_program(name.c_str(), ""), 3);
        EXPECT_EQ(run_program(name.substr(0, name.size() - 1).c_str(), ""), 2);
    }
    EXPECT_NE(check_program((dir + "/PROG").c_str()), 0) << "past the names matched in any case";
    EXPECT_EQ(check_program(std::string(5000, 'x').c_str()), 3);
}

TEST_F(ProcessTest, ExitStatusAndFailuresToStart) {
    write_program("fails.sh", "#!/bin/sh\nexit 101\n");
    write_program("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
    write_program("garbage",
                  "\x7f"
                  "ELF not really");
    write_file("plain.txt", "not a program");
    mkdir("adir", 0755);
    struct {
        const char* path;
        int expected;
    } cases[] = {
        {"/bin/true", 0}, {"/bin/false", 1}, {"./fails.sh", 101},      {"./killed.sh", 162},
        {"", 2},          {"./missing", 2},  {"/no/such/dir/prog", 2}, {"./plain.txt", 2},
        {"./garbage", 2}, {"adir", 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(run_program(c.path, "one two"), c.expected) << c.path;
}

// start_program_run returns while the program runs, so the caller works beside it; the program
// here only ends once the caller has written "go" (or after some seconds, with another status).
// wait_program_run gives what run_program would, and without a program started, a failure.
TEST_F(ProcessTest, StartedRunGoesOnBesideTheCaller) {
    write_program(
        "waits.sh",
        "#!/bin/sh\nfor i in $(seq 100); do [ -e go ] && exit 5; sleep 0.05; done\nexit 9\n");
    ASSERT_EQ(start_program_run("./waits.sh", ""), 0);
    write_file("go", "");
    EXPECT_EQ(wait_program_run(), 5);
    EXPECT_EQ(wait_program_run(), io_general_failure) << "nothing left to wait for";
    EXPECT_EQ(start_program_run("./missing", ""), 2);
    EXPECT_EQ(wait_program_run(), io_general_failure);
}

// The program starts with every signal handled by default and none blocked, whatever its caller
// set for itself (ignored, caught, blocked), as /proc shows for it.
TEST_F(ProcessTest, ProgramStartsWithDefaultSignalsAndNoneBlocked) {
    struct sigaction ignore = {}, caught = {}, old_pipe, old_usr1;
    ignore.sa_handler = SIG_IGN;
    caught.sa_handler = [](int) {};
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGUSR1, &caught, &old_usr1);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, &old_mask);
    int status = -1;
    std::string shown = output_of("/bin/cat", "/proc/self/status", &status);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGUSR1, &old_usr1, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    EXPECT_EQ(status, 0);
    for (const char* field : {"SigBlk:\t", "SigIgn:\t", "SigCgt:\t"}) {
        size_t at = shown.find(field);
        ASSERT_NE(at, std::string::npos) << field << shown;
        // Signals 32 and 33 are the C library's own, which it keeps from programs: they stay as
        // this process got them.
        uint64_t signals = std::stoull(shown.substr(at + strlen(field), 16), nullptr, 16);
        EXPECT_EQ(signals & ~(uint64_t)0x180000000, 0u) << field << shown;
    }
}

// A program started by a process that is then killed outright ends too, rather than going on
// alone: the started program here would sleep for minutes.
TEST_F(ProcessTest, ProgramEndsWithTheProcessThatStartedIt) {
    write_program("held.sh", "#!/bin/sh\necho $$ >pid.new && mv pid.new pid\nexec sleep 300\n");
    int status = in_child([] {
        if (start_program_run("./held.sh", "") != 0)
            return 1;
        wait_until([] { return file_exists("pid"); }, 30000);
        kill(getpid(), SIGKILL);
        return 2;
    });
    EXPECT_EQ(status, -1) << "the child was not killed";
    ASSERT_TRUE(file_exists("pid")) << "the program did not start";
    pid_t started = std::stoi(read_file("pid"));
    EXPECT_TRUE(wait_until([&] { return !process_alive(started); }, 10000))
        << "the program started goes on after its parent was killed";
    if (process_alive(started))
        kill(started, SIGKILL);
}

// What check_program says before a run: only a regular file this user may execute passes.
TEST_F(ProcessTest, CheckProgramTellsWhatRunProgramWouldFind) {
    write_program("fails.sh", "#!/bin/sh\nexit 101\n");
    write_file("plain.txt", "not a program");
    mkdir("adir", 0755);
    struct {
        const char* path;
        int expected;
    } cases[] = {
        {"/bin/true", 0},         {"./FAILS.SH", 0},  {"", 2},     {"./missing", 2},
        {"/no/such/dir/prog", 2}, {"./plain.txt", 5}, {"adir", 5},
    };
    for (auto& c : cases)
        EXPECT_EQ(check_program(c.path), c.expected) << c.path;
}

// A program whose way leads through a link that another user planted in a directory others may
// write is refused (5) before anything runs, as every file of the layer is: the name resolution's
// refusal is not left for a stat that would follow the link.
TEST_F(ProcessTest, ProgramBehindAnotherUsersLinkIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's link needs root";
    mkdir("real", 0755);
    write_program("real/ran.sh", "#!/bin/sh\ntouch ../ran\n");
    mkdir("shared", 0777);
    chmod("shared", 0777);
    ASSERT_EQ(symlink("../real", "shared/bin"), 0);
    ASSERT_EQ(lchown("shared/bin", 4242, (gid_t)-1), 0);
    EXPECT_EQ(check_program("shared/bin/ran.sh"), 5);
    EXPECT_EQ(run_program("shared/bin/ran.sh", ""), 5);
    EXPECT_FALSE(file_exists("ran"));
    // The same link of this user is followed.
    ASSERT_EQ(lchown("shared/bin", 0, (gid_t)-1), 0);
    EXPECT_EQ(check_program("shared/bin/RAN.SH"), 0);
}

// The date is the local one: it agrees with date(1) in zones 26 hours apart, which never show
// the same day.
TEST_F(ProcessTest, DateIsTheLocalDate) {
    const char* tz = getenv("TZ");
    std::string saved_tz = tz ? tz : "";
    std::vector<std::string> seen_in_zone;
    for (const char* zone : {"XST-14", "YST12"}) {
        setenv("TZ", zone, 1);
        std::string before, after, seen;
        for (int attempt = 0; attempt < 3; attempt++) {  // again if midnight passed in between
            int status = -1;
            before = output_of("/bin/date", "+%Y-%m-%d_%w", &status);
            ASSERT_EQ(status, 0);
            int year = 0, month = 0, day = 0, weekday = -1;
            get_date(&year, &month, &day, &weekday);
            char text[32];
            snprintf(text, sizeof text, "%04d-%02d-%02d_%d\n", year, month, day, weekday);
            seen = text;
            after = output_of("/bin/date", "+%Y-%m-%d_%w", &status);
            if (before == after)
                break;
        }
        EXPECT_EQ(seen, after) << zone;
        seen_in_zone.push_back(seen);
    }
    if (tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    EXPECT_NE(seen_in_zone[0], seen_in_zone[1]);
}

// After run_program the code is the program's result: it could not start, was killed, or ended
// with that status; a file operation after it makes the code a file's again.
TEST(RunProgram, TheWordsOfAFailureAreOfTheProgramUntilAFileComes) {
    program_name = "ksmaint";
    EXPECT_EQ(run_program("/nonexistent/kscmd", "/c copy a b"), 2);
    char words[error_words_size];
    error_words(2, words);
    EXPECT_STREQ(words, "ksmaint: /nonexistent/kscmd: the program could not be started");
    EXPECT_EQ(run_program("/bin/false", ""), 1);
    error_words(1, words);
    EXPECT_STREQ(words, "ksmaint: /bin/false: the program ended with status 1");
    error_words(162, words);
    EXPECT_STREQ(words, "ksmaint: /bin/false: the program was ended by a signal");
    note_io_file("KStop5.ans");
    error_words(2, words);
    EXPECT_STREQ(words, "ksmaint: KStop5.ans: no such file");
    program_name = nullptr;
}

}  // namespace
