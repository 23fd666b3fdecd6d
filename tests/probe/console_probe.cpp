// console_probe.cpp: a test program of the terminal back end, run in tmux by the whole-program
// tests. It draws every CP437 code as a glyph (rows 1 to 8, 32 codes a row; 7, 8, 10 and 13,
// which act instead, as blanks) and the 16 colours (row 10: "0123456789ABCDEF", each in its own
// colour), then reads keys until q, writing each one to the file named by its argument as
// "code" or "0 scan" on a line of its own, and showing it on screen.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "halt.h"
#include "line_entry.h"
#include "screen.h"
#include "terminal.h"

static int log_fd = -1;

// Draws the 256 codes and the colour row.
static void draw_probe_screen() {
    set_text_color(7);
    for (int code = 0; code < 256; code++) {
        if (code % 32 == 0)
            goto_xy(1, code / 32 + 1);
        bool acts = code == 7 || code == 8 || code == 10 || code == 13;
        write_char(acts ? (uint8_t)' ' : (uint8_t)code);
    }
    goto_xy(1, 10);
    for (int color = 0; color < 16; color++) {
        set_text_color(color);
        write_char((uint8_t) "0123456789ABCDEF"[color]);
    }
    set_text_color(7);
    set_window(1, 12, 80, 22);
}

// Writes text to the key log.
static void log_text(const char* text) {
    (void)!write(log_fd, text, std::strlen(text));
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    log_fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (log_fd < 0 || terminal_console_start(STDIN_FILENO, STDOUT_FILENO) != 0)
        return 1;
    // Logged before the screen is drawn: a test that has seen the screen then finds it logged.
    log_text("ready\n");
    draw_probe_screen();
    for (;;) {
        uint8_t code = read_key();
        if (code == 'q')
            halt(0);
        char line[16];
        if (code == 0)
            std::snprintf(line, sizeof line, "0 %d", read_key());
        else
            std::snprintf(line, sizeof line, "%d", code);
        log_text(line);
        log_text("\n");
        write_text(line);
        new_line();
    }
}
