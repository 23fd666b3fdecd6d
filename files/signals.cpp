// signals.cpp: the signals that every program ignores, so that a limit or a vanished reader
// becomes a failed write that the program reports (or drops) instead of its silent end.
#include <csignal>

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
