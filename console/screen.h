// screen.h: the console model, an 80x25 screen of code-page-437 cells shown by a back end
// (terminal.h, batch.h; the tests' virtual back end). Life cycle: a back end attaches the model
// (console_attach), the program writes to it, halt gives the terminal back. Positions are 1-based
// screen cells. Nothing here fails: the interrupt key ends the program (status 255), and only the
// line entry (line_entry.h) returns a code.
#pragma once

#include <csignal>
#include <cstdint>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct Cell {
    uint8_t code;  // code-page-437 byte
    uint8_t attr;  // standard text attribute: foreground in the low nibble, background in the high
};

constexpr int line_buffer_size = 256;

struct Console {
    Cell cells[screen_rows][screen_columns];
    int window_left, window_top, window_right, window_bottom;
    int cursor_column, cursor_row;  // screen position of the cursor
    uint8_t attr;                   // current colours
    int pending_key;                // second code of a key without a character, or -1
    // Line entry's memory of the previous entry, for Ctrl-D and Ctrl-F.
    uint8_t line_buffer[line_buffer_size];
    int line_buffer_length;
};

extern Console console;

// One key from a back end: code is the character (CP437), or 0 for a key without a character, in
// which case scan is its second code. pasted: the character came in text that the terminal marked
// as pasted (a line break in it arrives as a blank); only the readers of text take such keys.
struct KeyEvent {
    uint8_t code;
    uint8_t scan;
    bool pasted = false;
};

// What a back end does for the model. Null members are skipped; fill it with designated
// initialisers (.present = ...), so that every slot is named and the others stay null.
struct ConsoleBackend {
    // Shows the cells, the cursor at that screen cell (1-based); called before every console
    // operation returns. The cells are the model's: a back end that needs them later copies them.
    void (*present)(const Cell cells[screen_rows][screen_columns], int cursor_column,
                    int cursor_row) = nullptr;
    void (*emit)(uint8_t code) = nullptr;  // each code written (stream back ends follow the text)
    void (*cleared)() = nullptr;           // the window was cleared
    void (*bell)() = nullptr;              // code 7 was written
    bool (*read_key_event)(KeyEvent* key) = nullptr;  // waits for a key; false when input ended
    void (*drop_type_ahead)() = nullptr;
    void (*restore)() = nullptr;  // gives the terminal back; safe to call more than once
    // The interrupt's "^C" and line end are in the model: shows them where the user sees them after
    // the program has ended. Null: they are shown with present like any output.
    void (*show_interrupt)() = nullptr;
};

// Set by the interrupt key (Ctrl-\ on the terminal) and by SIGINT; acted on at the next read_key or
// console output: type-ahead dropped, "^C" and a line end written, exit status 255.
extern volatile sig_atomic_t interrupt_pending;

// Resets the model (blank screen, attribute 7, whole-screen window, cursor at 1,1, no pending key)
// and shows it through backend.
void console_attach(const ConsoleBackend* backend);

void clear_window();
void set_window(int left, int top, int right, int bottom);
void set_text_color(int color);
void goto_xy(int column, int row);
void write_text(const char* text);  // NUL-terminated CP437 text
void write_text(const uint8_t* text, int length);
void write_counted(const uint8_t* cs, int capacity);  // the text of a counted string
void write_char(uint8_t code);
void write_int(int32_t value, int width);
void new_line();
