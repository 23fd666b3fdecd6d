// record_bytes.cpp: the fill rule of the long texts, which closes the text's first 80-column row
// at a space typed late in it.
#include "record_bytes.h"

#include "counted_string.h"

constexpr uint8_t key_space = 32;

// Pads the text with spaces to the full row when a space has just made it 71 to 79 characters
// long; the padding is not echoed, since the screen row is broken there anyway.
static void fill_first_row(uint8_t* cs, int capacity) {
    int length = counted_length(cs, capacity);
    if (length <= wrap_fill_threshold || length >= wrap_row_width)
        return;
    while (length < wrap_row_width && counted_append(cs, capacity, key_space))
        length++;
}

// Keeps a text code when there is room; a space may close the first row. Returns false when the
// text was full and the code was dropped.
bool store_typed_code(uint8_t* cs, int capacity, uint8_t code) {
    bool kept = counted_append(cs, capacity, code);
    if (code == key_space)
        fill_first_row(cs, capacity);
    return kept;
}
