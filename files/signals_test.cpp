// signals_test.cpp: the end signals' one handler: the clean-ups registered with it run, the last
// registered first, before the signal ends the program; an ignored signal may stay ignored.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "signals.h"

namespace {

// The pipe that the clean-ups of the child write their marks to.
int mark_fd = -1;

void mark_first() {
    (void)!write(mark_fd, "<first>", 7);
}
void mark_second() {
    (void)!write(mark_fd, "<second>", 8);
}

struct ChildEnd {
    std::string marks;
    int status;  // exit status, or -1 when a signal ended it
    int signal;  // the signal that ended it, or 0
};

// Runs body in a child whose clean-ups write to a pipe; returns their marks and how it ended.
ChildEnd child_end(void (*body)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        mark_fd = fds[1];
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildEnd end{"", -1, 0};
    char buffer[64];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        end.marks.append(buffer, (size_t)got);
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

TEST(EndSignals, CleanupsRunLastRegisteredFirstThenTheSignalEnds) {
    ChildEnd end = child_end([] {
        add_end_signal_cleanup(mark_first);
        add_end_signal_cleanup(mark_second);
        add_end_signal_cleanup(mark_first);  // already registered: runs once
        catch_end_signals(false);
        raise(SIGTERM);
    });
    EXPECT_EQ(end.marks, "<second><first>");
    EXPECT_EQ(end.signal, SIGTERM);
}

TEST(EndSignals, EachEndSignalIsCaughtAndEndsByItself) {
    static int sent;
    for (int sig : end_signals) {
        SCOPED_TRACE(sig);
        sent = sig;
        ChildEnd end = child_end([] {
            add_end_signal_cleanup(mark_first);
            catch_end_signals(false);
            raise(sent);
        });
        EXPECT_EQ(end.marks, "<first>");
        EXPECT_EQ(end.signal, sig);
    }
}

TEST(EndSignals, AnIgnoredSignalStaysIgnoredWhenAsked) {
    struct Case {
        bool keep_ignored;
        const char* marks;
        int signal;
    };
    static const Case cases[] = {{true, "", 0}, {false, "<first>", SIGHUP}};
    static bool keep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_ignored);
        keep = c.keep_ignored;
        ChildEnd end = child_end([] {
            signal(SIGHUP, SIG_IGN);
            add_end_signal_cleanup(mark_first);
            catch_end_signals(keep);
            raise(SIGHUP);
        });
        EXPECT_EQ(end.marks, c.marks);
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_EQ(end.status, c.signal ? -1 : 0);
    }
}

}  // namespace
