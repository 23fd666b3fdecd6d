// batch.h: the line back end of the console model (screen.h) for a batch program (ksmaint).
// Started once by the program; its output is sent as it goes, and a write that fails is dropped,
// as there is nowhere left to report it.
#pragma once

// Starts the line back end of a batch program (ksmaint): on a terminal the lines are written there
// and stay visible after the end; otherwise they go to standard error as plain text, without
// escape codes, for a scheduler's log.
void batch_console_start();

// True once the interrupt (SIGINT) has ended the batch program: its "^C" was shown.
bool batch_ended_by_interrupt();

// Writes text and a line end where the batch back end's lines go (standard error), after the
// console lines still buffered, in one write: the program's own log line. A failure is dropped.
void batch_log_line(const char* text);
