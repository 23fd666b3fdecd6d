// backends.h: starting the console on a real output. Tests use virtual_console.h instead.
#pragma once

// Starts the full-screen back end on the terminal open on input_fd and output_fd (ksedit gives
// its standard input and output). Returns 0; or, when they are no terminal or it is smaller than
// 80 columns by 23 rows, writes a one-line message to standard error and returns non-zero, having
// touched nothing. The descriptors stay the caller's: the back end never closes them.
int terminal_console_start(int input_fd, int output_fd);

// Starts the line back end of a batch program (ksmaint): on a terminal the lines are written there
// and stay visible after the end; otherwise they go to standard error as plain text, without
// escape codes, for a scheduler's log.
void batch_console_start();

// True once the interrupt (SIGINT) has ended the batch program: its "^C" was shown.
bool batch_ended_by_interrupt();

// Writes text and a line end where the batch back end's lines go (standard error), after the
// console lines still buffered, in one write: the program's own log line. A failure is dropped.
void batch_log_line(const char* text);
