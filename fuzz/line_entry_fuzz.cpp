// line_entry_fuzz.cpp: the console's line entries and the wrapped text entry fed random key
// streams in random windows. The input gives the window and, per entry, which routine runs and
// its capacity; the rest is keys. Texts never exceed their capacity, the cursor never leaves the
// window, the window and the cells outside it never change, and read_int gives 0 or 106.
#include "counted_string.h"
#include "editor.h"
#include "fuzz_support.h"
#include "line_entry.h"
#include "result_codes.h"
#include "screen.h"

namespace {

// The screen outside the window, to see that nothing is drawn there.
std::string outside_window() {
    std::string cells;
    for (int row = 1; row <= screen_rows; row++)
        for (int column = 1; column <= screen_columns; column++)
            if (row < console.window_top || row > console.window_bottom ||
                column < console.window_left || column > console.window_right) {
                cells += (char)console.cells[row - 1][column - 1].code;
                cells += (char)console.cells[row - 1][column - 1].attr;
            }
    return cells;
}

void check_cursor() {
    fuzz_check(console.cursor_column >= console.window_left &&
               console.cursor_column <= console.window_right);
    fuzz_check(console.cursor_row >= console.window_top &&
               console.cursor_row <= console.window_bottom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    virtual_console_start();
    for (int row = 1; row <= screen_rows; row++)  // something to see outside the window
        for (int column = 1; column <= screen_columns; column++)
            console.cells[row - 1][column - 1] = Cell{(uint8_t)(row * 7 + column), 0x1E};
    int left = 1 + data[0] % 80, top = 1 + data[1] % 25;
    int right = left + data[2] % (81 - left), bottom = top + data[3] % (26 - top);
    set_window(left, top, right, bottom);
    set_text_color(data[4] & 15);
    uint8_t plan = data[5];
    data += 6;
    size -= 6;
    const std::string outside = outside_window();
    queue_keys(data, size);
    static CountedString<255> text;
    try {
        for (int entry = 0;; entry++) {
            int kind = (plan >> (entry % 4 * 2)) & 3;
            int capacity = 1 + (plan + entry * 37) % 200;
            if (kind == 0) {
                read_line(text.bytes, capacity);
                fuzz_check(counted_length(text.bytes, 255) <= capacity);
            } else if (kind == 1) {
                int32_t value = 0;
                int code = read_int(&value);
                fuzz_check(code == io_ok || code == io_invalid_numeric_format);
            } else {
                int wrapped = kind == 2 ? 125 : 180;
                enter_wrapped_text(text.bytes, wrapped);
                fuzz_check(counted_length(text.bytes, 255) <= wrapped);
            }
            check_cursor();
            fuzz_check(console.window_left == left && console.window_top == top &&
                       console.window_right == right && console.window_bottom == bottom);
            fuzz_check(outside_window() == outside);
        }
    } catch (const KeysExhausted&) {
    }
    check_cursor();
    fuzz_check(outside_window() == outside);
    return 0;
}
