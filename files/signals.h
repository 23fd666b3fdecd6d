// signals.h: the signals that every program ignores, and the end signals, which drop what a program
// has not finished before they end it: the file layer registers each clean-up with
// add_end_signal_cleanup, and one handler runs them all. Set once at the start; nothing here
// fails.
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

// Registers cleanup (only calls that a signal handler may make) to run when an end signal comes
// to the handler of catch_end_signals, in the reverse order of registration; one already
// registered is not added again. Returns false when the table is full.
bool add_end_signal_cleanup(void (*cleanup)());
// Sets the handler of the end signals: it runs the clean-ups, then the signal ends the program as
// it would have (one signal at a time). With keep_ignored, a signal that is ignored stays so.
void catch_end_signals(bool keep_ignored);
