// terminal_test.cpp: the terminal back end started on the descriptors of a pseudo-terminal that
// the test holds: the screen reaches the pty, and giving the terminal back leaves the descriptors
// open and the pty's modes as they were; a paste whose closing mark never comes ends at a pause
// or at a key that a paste cannot hold, and the keys after it act.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "halt.h"
#include "line_entry.h"
#include "screen.h"
#include "support/halt_status.h"
#include "support/run.h"
#include "support/virtual_console.h"
#include "terminal.h"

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

    // Sends bytes as the terminal sends what is typed or pasted.
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }

    // Waits up to two seconds for text in what the pty has shown; returns whether it came.
    bool wait_for(const std::string& text) {
        return wait_until(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return output_.find(text) != std::string::npos;
            },
            2000, 10);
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

// The back end started on a pty of its own; given back, and the virtual console attached again,
// at the end.
class TerminalOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty.slave(), 0);
        setenv("TERM", "xterm-256color", 1);
        ASSERT_EQ(terminal_console_start(pty.slave(), pty.slave()), 0);
        halt_hook = [](int status) { throw HaltCalled{status}; };
    }
    void TearDown() override {
        EXPECT_THROW(halt(0), HaltCalled);
        virtual_console_start();
    }

    Pty pty;
};

// One line entry (read_line) read from the back end in a thread of its own, so that the test
// can send keys and watch the reader while the entry waits for them.
class EntryRead {
public:
    explicit EntryRead(Pty& pty) : pty_(pty) {
        thread_ = std::thread([this] { read(); });
    }
    ~EntryRead() {
        // An entry that a failed test left waiting: the closing mark and Enter end it.
        if (!done_)
            pty_.send("\x1b[201~\r");
        thread_.join();
    }
    // The reader thread's id, once it runs.
    pid_t tid() {
        wait_until([&] { return tid_ != 0; }, 5000, 1);
        return tid_;
    }
    // Waits for Enter to end the entry; false when it did not within five seconds.
    bool wait_done() {
        return wait_until([&] { return done_.load(); }, 5000, 5);
    }
    bool done() const { return done_; }
    // The entry's text, once done.
    std::string text() const { return text_; }

private:
    void read() {
        tid_ = gettid();
        uint8_t cs[127];
        if (halt_status([&] {
                read_line(cs, 126);
                text_.assign((const char*)cs + 1, cs[0]);
            }) >= 0)
            text_ = "(the input ended)";
        done_ = true;
    }

    Pty& pty_;
    std::string text_;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A paste whose closing mark never comes ends once nothing has come for the pause: the Enter
// typed after it ends the entry, which keeps what was pasted (its line break a blank).
TEST_F(TerminalOnPty, UnclosedPasteEndsAfterAPause) {
    EntryRead entry(pty);
    pty.send("\x1b[200~Gull\r\nRen\xc3\xa9");
    // Its last character shown: the back end has read the whole paste.
    ASSERT_TRUE(pty.wait_for("\xc3\xa9"));
    // From there the back end waits with a time limit (the pause) until the paste has ended.
    ASSERT_TRUE(wait_until([&] { return waits_without_time_limit(entry.tid()); }, 5000, 5));
    EXPECT_FALSE(entry.done());
    pty.send("\r");
    ASSERT_TRUE(entry.wait_done()) << "Enter after the pause was taken as pasted";
    EXPECT_EQ(entry.text(), "Gull Ren\x82");
}

struct PasteEndCase {
    const char* name;
    const char* bytes;  // sent at once: an unclosed paste, the key that ends it, what follows
    const char* text;   // the entry that Enter ends
};

// A key that a paste cannot hold (a cursor or function key, Alt with a key, Esc) ends it at once,
// in place of its closing mark: the text keeps what was pasted, the keys after it act (a second
// Esc erases the entry, Enter ends it). The closing mark itself: the pasted line break is a
// blank, the typed Enter ends the entry.
TEST_F(TerminalOnPty, KeyThatAPasteCannotHoldEndsIt) {
    const PasteEndCase cases[] = {
        {"closing mark", "\x1b[200~Gull\r\x1b[201~tern\r", "Gull tern"},
        {"Left", "\x1b[200~Gull\x1b[Dtern\r", "Gulltern"},
        {"Ctrl-Right", "\x1b[200~Gull\x1b[1;5Ctern\r", "Gulltern"},
        {"F1", "\x1b[200~Gull\x1bOPtern\r", "Gulltern"},
        {"Page Down", "\x1b[200~Gull\x1b[6~tern\r", "Gulltern"},
        {"Alt-X", "\x1b[200~Gull\x1bxtern\r", "Gulltern"},
        {"Esc", "\x1b[200~Gull\x1b!tern\r", "Gull!tern"},
        {"Esc, then Esc", "\x1b[200~Gull\x1b!\x1b!tern\r", "!tern"},
    };
    for (const PasteEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntryRead entry(pty);
        pty.send(c.bytes);
        EXPECT_TRUE(entry.wait_done()) << "the Enter after the key was taken as pasted";
        if (entry.done()) {
            EXPECT_EQ(entry.text(), c.text);
        }
    }
}

}  // namespace
