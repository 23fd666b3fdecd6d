// terminal.h: the full-screen back end of the console model (screen.h) on a terminal, through
// ncurses. Started once by the program; halt, the end signals and the end of the program give
// the terminal back. A terminal that cannot show the screen is refused at the start, touching
// nothing.
#pragma once

// Starts the full-screen back end on the terminal open on input_fd and output_fd (ksedit gives
// its standard input and output). Returns 0; or, when they are no terminal or it is smaller than
// 80 columns by 23 rows, writes a one-line message to standard error and returns non-zero, having
// touched nothing. The descriptors stay the caller's: the back end never closes them.
int terminal_console_start(int input_fd, int output_fd);
