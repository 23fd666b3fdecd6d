// batch.cpp: the line back end of a batch program (ksmaint). It follows the text written to the
// console and sends it to standard error as UTF-8 lines: plain text for a scheduler's log, or the
// terminal itself, where the lines stay visible after the end (no alternate screen). A clear
// screen reaches only a terminal. There is no key input. The program's own log line goes the same
// way, after the console lines.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "cp437.h"
#include "full_io.h"
#include "screen.h"

static const int batch_fd = STDERR_FILENO;
static bool batch_on_terminal = false;

// Text not yet written; sent at every present and when full.
static char batch_buffer[4096];
static int batch_length = 0;

static const char clear_screen[] = "\x1b[H\x1b[2J";

// Whether the interrupt ended the run (its "^C" was shown).
static bool batch_interrupted = false;

// Writes the buffer to standard error; drops it when that fails.
static void batch_flush() {
    size_t sent;
    write_fully(batch_fd, (const uint8_t*)batch_buffer, (size_t)batch_length, -1, &sent);
    batch_length = 0;
}

// Adds length bytes to the buffer.
static void batch_put(const char* bytes, int length) {
    if (batch_length + length > (int)sizeof batch_buffer)
        batch_flush();
    std::memcpy(batch_buffer + batch_length, bytes, (size_t)length);
    batch_length += length;
}

// One code written to the console: 10 ends the line, 13 is dropped (every line end is 13 then
// 10), 8 and 7 reach only a terminal, every other code is its glyph.
static void batch_emit(uint8_t code) {
    if (code == 10) {
        batch_put("\n", 1);
        return;
    }
    if (code == 13)
        return;
    if (code == 8 || code == 7) {
        if (batch_on_terminal)
            batch_put(code == 8 ? "\b" : "\a", 1);
        return;
    }
    char utf8[4];
    batch_put(utf8, utf8_encode(cp437_to_unicode[code], utf8));
}

// The window was cleared: a terminal's screen is cleared, a log gets nothing.
static void batch_cleared() {
    if (batch_on_terminal)
        batch_put(clear_screen, (int)sizeof clear_screen - 1);
}

// There are no keys in a batch run.
static bool batch_read_key(KeyEvent*) {
    return false;
}

// SIGINT: the interrupt, acted on at the next console output.
static void on_batch_interrupt(int) {
    interrupt_pending = 1;
}

// The lines follow the codes written, so showing the model is sending what is buffered.
static void batch_present(const Cell[screen_rows][screen_columns], int, int) {
    batch_flush();
}

// The interrupt's "^C" and line end are buffered: sends them, and notes that the run ends so.
static void batch_show_interrupt() {
    batch_interrupted = true;
    batch_flush();
}

static const ConsoleBackend batch_backend = {
    .present = batch_present,
    .emit = batch_emit,
    .cleared = batch_cleared,
    .read_key_event = batch_read_key,
    .restore = batch_flush,
    .show_interrupt = batch_show_interrupt,
};

void batch_console_start() {
    batch_on_terminal = isatty(batch_fd);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_batch_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    console_attach(&batch_backend);
}

bool batch_ended_by_interrupt() {
    return batch_interrupted;
}

void batch_log_line(const char* text) {
    batch_flush();
    // One write, so that a reader of lines (logger) takes it whole; a longer text is cut.
    char line[8192];
    int length = std::snprintf(line, sizeof line - 1, "%s", text);
    if (length < 0)
        return;
    if (length > (int)sizeof line - 2)
        length = (int)sizeof line - 2;
    line[length++] = '\n';
    size_t sent;
    write_fully(batch_fd, (const uint8_t*)line, (size_t)length, -1, &sent);
}
