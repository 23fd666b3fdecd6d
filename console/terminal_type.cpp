// terminal_type.cpp: the terminal database's answers about a terminal type, apart from
// terminal.cpp because term.h's capability macros (lines, columns, bell...) clash with ordinary
// names there.
#define NCURSES_WIDECHAR 1
#include "terminal_type.h"

#include <curses.h>
#include <term.h>

// Reads the type's entry, takes what the screen needs from it and lets the entry go again.
TerminalTypeResult check_terminal_type(const char* term, int fd, int min_colors, int* color_count) {
    *color_count = 0;
    int error = 0;
    if (setupterm(term, fd, &error) != OK)
        return terminal_type_unknown;
    const char* placing = tigetstr("cup");
    int count = tigetnum("colors");
    del_curterm(cur_term);
    *color_count = count < 0 ? 0 : count;
    if (placing == nullptr || placing == (const char*)-1)
        return terminal_type_no_cursor;
    return *color_count < min_colors ? terminal_type_few_colors : terminal_type_ok;
}
