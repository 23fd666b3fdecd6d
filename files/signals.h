// signals.h: the signals that every program ignores, and the end signals, which drop what a program
// has not finished before they end it. Set once at the start; nothing here fails.
#pragma once

// Ignores SIGXFSZ, so that a write beyond the file-size limit (ulimit -f) fails as a full disk
// (101) rather than ending the program.
void ignore_file_size_signal();
// Ignores SIGPIPE, so that output to a reader that has gone away fails, and is dropped, rather
// than ending the program.
void ignore_broken_pipe_signal();

// The signals that end a program and first drop what it has not finished: the temps
// (remove_temps_on_end_signals) and a data file just made (remove_made_file_on_end_signals).
constexpr int end_signal_count = 3;
extern const int end_signals[end_signal_count];
