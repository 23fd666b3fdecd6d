// signals.cpp: the signals that every program ignores, so that a limit or a vanished reader
// becomes a failed write that the program reports (or drops) instead of its silent end; and the
// end signals, whose one handler runs what the file layer registered before the signal ends the
// program, so that no handler needs to know, or chain to, another.
#include <csignal>
#include <cstring>

#include "signals.h"

// A write beyond ulimit -f then fails with EFBIG, which the file layer reports as 101.
void ignore_file_size_signal() {
    signal(SIGXFSZ, SIG_IGN);
}

// A write to a pipe whose reader has gone then fails with EPIPE.
void ignore_broken_pipe_signal() {
    signal(SIGPIPE, SIG_IGN);
}

const int end_signals[end_signal_count] = {SIGTERM, SIGINT, SIGHUP};

// The clean-ups of add_end_signal_cleanup, in the order of registration; the handler reads them,
// so an entry is whole before the count takes it in.
constexpr int max_end_signal_cleanups = 4;
static void (*volatile end_signal_cleanups[max_end_signal_cleanups])();
static volatile sig_atomic_t end_signal_cleanup_count = 0;

bool add_end_signal_cleanup(void (*cleanup)()) {
    for (int i = 0; i < end_signal_cleanup_count; i++)
        if (end_signal_cleanups[i] == cleanup)
            return true;
    if (end_signal_cleanup_count == max_end_signal_cleanups)
        return false;
    end_signal_cleanups[end_signal_cleanup_count] = cleanup;
    end_signal_cleanup_count = end_signal_cleanup_count + 1;
    return true;
}

// SIGTERM, SIGINT or SIGHUP: the clean-ups run, the last registered first, then the signal ends
// the program as it would have.
static void end_after_cleanups(int sig) {
    for (int i = end_signal_cleanup_count - 1; i >= 0; i--)
        end_signal_cleanups[i]();
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_end_signals(bool keep_ignored) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = end_after_cleanups;
    sigemptyset(&action.sa_mask);
    for (int sig : end_signals)  // one at a time: a second signal waits for the first to end it
        sigaddset(&action.sa_mask, sig);
    for (int sig : end_signals) {
        struct sigaction earlier;
        sigaction(sig, nullptr, &earlier);
        if (!(keep_ignored && earlier.sa_handler == SIG_IGN))
            sigaction(sig, &action, nullptr);
    }
}
