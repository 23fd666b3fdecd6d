// batch_test.cpp: the batch back end's text on standard error: plain lines for a log, the
// clear-screen and the bell only on a terminal, the interrupt at the next output, the program's
// log line after the console lines.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "batch.h"
#include "halt.h"
#include "screen.h"
#include "support/halt_status.h"
#include "support/test_files.h"
#include "support/virtual_console.h"

namespace {

[[noreturn]] void throw_halt(int status) {
    throw HaltCalled{status};
}

// Standard error sent to fd for the life of the object.
struct StderrTo {
    int saved;
    explicit StderrTo(int fd) : saved(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
    ~StderrTo() {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

// Writes a few lines the way ksmaint does, with a clear, a bell and codes above 127.
void write_sample() {
    clear_window();
    write_text("Kestrel Shoals maintenance");
    new_line();
    write_char(130);
    write_char(7);
    write_text(" done");
    new_line();
}

// All that can be read from fd now.
std::string read_available(int fd) {
    std::string text;
    char buffer[4096];
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)n);
    return text;
}

TEST(BatchConsole, WritesPlainLinesWhenNotATerminal) {
    int fd = unnamed_file();
    ASSERT_GE(fd, 0);
    {
        StderrTo redirect(fd);
        batch_console_start();
        write_sample();
    }
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(read_available(fd), "Kestrel Shoals maintenance\n\xc3\xa9 done\n");
    close(fd);
}

// The log line follows the console lines as it is given (UTF-8, not code page 437), with its
// line end.
TEST(BatchConsole, LogLineFollowsTheConsoleLines) {
    int fd = unnamed_file();
    ASSERT_GE(fd, 0);
    {
        StderrTo redirect(fd);
        batch_console_start();
        write_sample();
        batch_log_line("2026-12-25 01:30:00 ksmaint: night done; \xc3\xa9");
    }
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(read_available(fd),
              "Kestrel Shoals maintenance\n\xc3\xa9 done\n"
              "2026-12-25 01:30:00 ksmaint: night done; \xc3\xa9\n");
    close(fd);
}

TEST(BatchConsole, ClearsAndRingsOnATerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    {
        StderrTo redirect(slave);
        batch_console_start();
        write_sample();
    }
    std::string shown = read_available(master);
    EXPECT_EQ(shown.find("\x1b[H\x1b[2J"), 0u) << shown;
    EXPECT_NE(shown.find("Kestrel Shoals maintenance"), std::string::npos);
    EXPECT_NE(shown.find("\xc3\xa9\a done"), std::string::npos);
    close(slave);
    close(master);
}

// SIGINT (Ctrl-C on the terminal) ends the run at the next output with "^C", a line end and 255.
TEST(BatchConsole, InterruptEndsAtTheNextOutput) {
    int fd = unnamed_file();
    ASSERT_GE(fd, 0);
    int status = -1;
    {
        StderrTo redirect(fd);
        batch_console_start();
        halt_hook = throw_halt;
        write_text("step one");
        new_line();
        EXPECT_FALSE(batch_ended_by_interrupt());
        raise(SIGINT);
        status = halt_status([] { write_text("step two"); });
    }
    halt_hook = nullptr;
    signal(SIGINT, SIG_DFL);
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(batch_ended_by_interrupt());
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(read_available(fd), "step one\n^C\n");
    close(fd);
}

}  // namespace
