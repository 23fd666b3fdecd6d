// halt_test.cpp: halt and the run-time error: the message bytes, the exit without flushing, and
// the clean-ups registered with halt, run before the message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "halt.h"
#include "support/halt_status.h"
#include "support/virtual_console.h"

namespace {

class Halt : public ::testing::Test {
protected:
    void SetUp() override { virtual_console_start(); }
    void TearDown() override { virtual_console_start(); }
};

// Runs run_error with standard output captured; returns what was written and the status halted with.
std::pair<std::string, int> captured_run_error(int code, uint16_t source_id, uint16_t line) {
    testing::internal::CaptureStdout();
    int status = halt_status([&] { run_error(code, source_id, line); });
    return {testing::internal::GetCapturedStdout(), status};
}

TEST_F(Halt, RunErrorMessageAndStatus) {
    struct Case {
        int code;
        uint16_t source_id, line;
        const char* message;
    };
    const Case cases[] = {
        {2, 0x0301, 0x0012, "Runtime error 002 at 0301:0012.\r\n"},
        {106, 0x0ABC, 0xFFFF, "Runtime error 106 at 0ABC:FFFF.\r\n"},
        {5, 0x0000, 0x0000, "Runtime error 005 at 0000:0000.\r\n"},
        {162, 0xfedc, 0x00a0, "Runtime error 162 at FEDC:00A0.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        virtual_console_start();
        auto [output, status] = captured_run_error(c.code, c.source_id, c.line);
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(status, c.code);
        EXPECT_EQ(virtual_transcript(), "");  // not through the window
    }
}

// Without a hook halt ends the process with the status and flushes nothing.
TEST(HaltProcess, ExitsWithStatusWithoutFlushing) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        FILE* out = fdopen(pipe_fds[1], "w");
        std::fputs("buffered, never sent", out);
        halt_hook = nullptr;
        halt(7);
    }
    close(pipe_fds[1]);
    char buffer[64];
    ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(got, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(HaltProcess, RunErrorExitsWithCode) {
    halt_hook = nullptr;
    EXPECT_EXIT(run_error(103, 0x0201, 0x0033), testing::ExitedWithCode(103), "");
}

// Clean-ups that leave their mark on standard output, to show which ran and in what order.
void mark_first() {
    (void)!write(STDOUT_FILENO, "<first>", 7);
}
void mark_second() {
    (void)!write(STDOUT_FILENO, "<second>", 8);
}

// Last in the file: the clean-ups registered here stay for the rest of the test program.
TEST_F(Halt, CleanupsRunLastRegisteredFirstOnceEach) {
    ASSERT_TRUE(add_halt_cleanup(mark_first));
    ASSERT_TRUE(add_halt_cleanup(mark_second));
    ASSERT_TRUE(add_halt_cleanup(mark_first));  // already registered: still runs once
    testing::internal::CaptureStdout();
    EXPECT_EQ(halt_status([] { halt(3); }), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<second><first>");
    // run_error runs them before its line, and not again when it ends the program.
    auto [output, status] = captured_run_error(101, 0x0103, 0x0040);
    EXPECT_EQ(output, "<second><first>Runtime error 101 at 0103:0040.\r\n");
    EXPECT_EQ(status, 101);
}

}  // namespace
