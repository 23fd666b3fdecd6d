// terminal_type.h: what the terminal database says of a terminal type, asked before the full-screen
// back end starts, so that a terminal that cannot show the screen is refused with a clear line.
// It changes nothing and never fails: a type it cannot look up is terminal_type_unknown.
#pragma once

enum TerminalTypeResult {
    terminal_type_ok,
    terminal_type_unknown,     // not in the terminal database (or no database)
    terminal_type_no_cursor,   // cannot place the cursor (dumb, hard-copy and the like)
    terminal_type_few_colors,  // fewer colours than the screen needs
};

// Looks term up for the terminal on fd; *color_count gets the number of colours it shows (0 for
// none). Changes nothing on the terminal.
TerminalTypeResult check_terminal_type(const char* term, int fd, int min_colors, int* color_count);
