// terminal_test.cpp: the terminal back end started on the descriptors of a pseudo-terminal that
// the test holds: the screen reaches the pty, and giving the terminal back leaves the descriptors
// open and the pty's modes as they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "backends.h"
#include "console.h"
#include "support/run.h"
#include "virtual_console.h"

namespace {

// A pseudo-terminal of 80x25 whose output side a thread keeps reading, so that the back end's
// writes never wait for the test.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        struct winsize size = {25, 80, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);
        reader_ = std::thread([this] { read_output(); });
    }
    ~Pty() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    int slave() const { return slave_; }

    // Waits up to two seconds for text in what the pty has shown; returns whether it came.
    bool wait_for(const std::string& text) {
        return wait_until([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return output_.find(text) != std::string::npos;
        }, 2000, 10);
    }

private:
    void read_output() {
        while (!stop_) {
            struct pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(buffer, (size_t)n);
        }
    }

    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
};

TEST(TerminalOnGivenDescriptors, DrawsThereAndGivesThemBackOpen) {
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    setenv("TERM", "xterm-256color", 1);
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);

    ASSERT_EQ(terminal_console_start(pty.slave(), pty.slave()), 0);
    goto_xy(30, 12);
    write_text("drawn on the pty");
    EXPECT_TRUE(pty.wait_for("drawn on the pty"));

    halt_hook = [](int status) { throw HaltCalled{status}; };
    EXPECT_THROW(halt(0), HaltCalled);
    EXPECT_TRUE(pty.wait_for("\x1b[?2004l")) << "bracketed paste was not ended";
    EXPECT_NE(fcntl(pty.slave(), F_GETFD), -1) << "the back end closed the caller's descriptor";
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    virtual_console_start();
}

}  // namespace
