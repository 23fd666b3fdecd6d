// screen.cpp: the console model: the 80x25 cells, the window, the cursor and the colours, and the
// output operations that write into the window. A back end only shows what this model holds.
#include <cstring>

#include "counted_string.h"
#include "decimal.h"
#include "halt.h"
#include "model.h"
#include "screen.h"

Console console;
const ConsoleBackend* console_backend = nullptr;
volatile sig_atomic_t interrupt_pending = 0;

static constexpr uint8_t blank = 32;
static constexpr uint8_t start_attr = 7;  // light grey on black

// Gives the terminal back, when a back end is attached; the back end makes this safe to repeat.
static void restore_backend() {
    if (console_backend && console_backend->restore)
        console_backend->restore();
}

// Resets the model to a blank whole-screen window and shows it through backend; from then on halt
// gives the terminal back.
void console_attach(const ConsoleBackend* backend) {
    add_halt_cleanup(restore_backend);
    console_backend = backend;
    for (auto& row : console.cells)
        for (Cell& cell : row)
            cell = Cell{blank, start_attr};
    console.window_left = 1;
    console.window_top = 1;
    console.window_right = screen_columns;
    console.window_bottom = screen_rows;
    console.cursor_column = 1;
    console.cursor_row = 1;
    console.attr = start_attr;
    console.pending_key = -1;
    console.line_buffer_length = 0;
    present_console();
}

// Hands the model's cells and cursor to the back end, when one is attached.
void present_console() {
    if (console_backend && console_backend->present)
        console_backend->present(console.cells, console.cursor_column, console.cursor_row);
}

// Blanks the window columns of one screen row in the current colours.
static void blank_row(int row) {
    Cell* cells = console.cells[row - 1];
    for (int column = console.window_left; column <= console.window_right; column++)
        cells[column - 1] = Cell{blank, console.attr};
}

// Moves the window's rows up by one; its bottom row becomes blank. Rows outside stay, and so do
// the columns beside the window.
static void scroll_window_up() {
    int left = console.window_left - 1;
    size_t width = (size_t)(console.window_right - console.window_left + 1) * sizeof(Cell);
    for (int row = console.window_top; row < console.window_bottom; row++)
        std::memmove(&console.cells[row - 1][left], &console.cells[row][left], width);
    blank_row(console.window_bottom);
}

// One row down in the same column, scrolling the window on its bottom row.
static void line_feed() {
    if (console.cursor_row < console.window_bottom)
        console.cursor_row++;
    else
        scroll_window_up();
}

// Draws code at the cursor and moves right; past the right column the cursor goes on at the left
// column of the next row straight away.
static void draw_glyph(uint8_t code) {
    console.cells[console.cursor_row - 1][console.cursor_column - 1] = Cell{code, console.attr};
    if (console.cursor_column < console.window_right) {
        console.cursor_column++;
        return;
    }
    console.cursor_column = console.window_left;
    line_feed();
}

// Puts one code into the model: 13, 10, 8 and 7 act, every other code is a glyph.
void put_code(uint8_t code) {
    if (console_backend && console_backend->emit)
        console_backend->emit(code);
    switch (code) {
        case 13: console.cursor_column = console.window_left; break;
        case 10: line_feed(); break;
        case 8:
            if (console.cursor_column > console.window_left)
                console.cursor_column--;
            break;
        case 7:
            if (console_backend && console_backend->bell)
                console_backend->bell();
            break;
        default: draw_glyph(code);
    }
}

// Ends the program as the interrupt key does: type-ahead dropped, "^C" and a line end, status 255.
void end_by_interrupt() {
    if (console_backend && console_backend->drop_type_ahead)
        console_backend->drop_type_ahead();
    put_code('^');
    put_code('C');
    put_code(13);
    put_code(10);
    if (console_backend && console_backend->show_interrupt)
        console_backend->show_interrupt();
    else
        present_console();
    halt(255);
}

// Acts on a pending interrupt key; returns when there is none.
void check_interrupt() {
    if (!interrupt_pending)
        return;
    interrupt_pending = 0;
    end_by_interrupt();
}

// Blanks the window in the current colours; cursor to its top-left.
void clear_window() {
    check_interrupt();
    for (int row = console.window_top; row <= console.window_bottom; row++)
        blank_row(row);
    console.cursor_column = console.window_left;
    console.cursor_row = console.window_top;
    if (console_backend && console_backend->cleared)
        console_backend->cleared();
    present_console();
}

// A new window when 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25, cursor to its top-left;
// other bounds change nothing. Nothing is cleared.
void set_window(int left, int top, int right, int bottom) {
    check_interrupt();
    if (left < 1 || left > right || right > screen_columns || top < 1 || top > bottom ||
        bottom > screen_rows)
        return;
    console.window_left = left;
    console.window_top = top;
    console.window_right = right;
    console.window_bottom = bottom;
    console.cursor_column = left;
    console.cursor_row = top;
    present_console();
}

// Sets the foreground (low nibble of color); the background stays.
void set_text_color(int color) {
    check_interrupt();
    console.attr = (uint8_t)((console.attr & 0xF0) | (color & 0x0F));
    present_console();
}

// Moves the cursor to column, row counted from the window's top-left; ignored outside the window.
void goto_xy(int column, int row) {
    check_interrupt();
    if (column < 1 || row < 1 || column > console.window_right - console.window_left + 1 ||
        row > console.window_bottom - console.window_top + 1)
        return;
    console.cursor_column = console.window_left + column - 1;
    console.cursor_row = console.window_top + row - 1;
    present_console();
}

void write_text(const char* text) {
    check_interrupt();
    for (const char* p = text; *p; p++)
        put_code((uint8_t)*p);
    present_console();
}

void write_text(const uint8_t* text, int length) {
    check_interrupt();
    for (int i = 0; i < length; i++)
        put_code(text[i]);
    present_console();
}

void write_counted(const uint8_t* cs, int capacity) {
    write_text(cs + 1, counted_length(cs, capacity));
}

void write_char(uint8_t code) {
    check_interrupt();
    put_code(code);
    present_console();
}

// Writes value in decimal, "-" for negatives, after blanks up to width characters.
void write_int(int32_t value, int width) {
    check_interrupt();
    char digits[decimal_size];
    int length = decimal_text(value, digits);
    for (int i = length; i < width; i++)
        put_code(blank);
    for (int i = 0; i < length; i++)
        put_code((uint8_t)digits[i]);
    present_console();
}

void new_line() {
    check_interrupt();
    put_code(13);
    put_code(10);
    present_console();
}
