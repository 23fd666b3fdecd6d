// wrapped_entry.cpp: the keyed entry of the long texts (questions and descriptions), each code
// stored by the fill rule of record_bytes.h, which closes the text's first 80-column row at a
// space typed late in it.
#include "counted_string.h"
#include "editor.h"
#include "line_entry.h"
#include "screen.h"

constexpr uint8_t key_enter = 13;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_extended = 0;  // a key without a character; its second code follows
constexpr uint8_t code_bell = 7;

// Blanks the cell left of the cursor and drops the text's last character, if any.
static void erase_last(uint8_t* cs, int capacity) {
    write_char(8);
    write_char(32);
    write_char(8);
    int length = counted_length(cs, capacity);
    if (length > 0)
        cs[0] = (uint8_t)(length - 1);
}

// Echoes a text code, then stores it as typed. A code past the text's capacity would not be
// stored, so it is not echoed either: the bell rings instead, and the screen shows what is kept.
static void take_code(uint8_t* cs, int capacity, uint8_t code) {
    if (counted_length(cs, capacity) >= capacity) {
        write_char(code_bell);
        return;
    }
    write_char(code);
    store_typed_code(cs, capacity, code);
}

// Reads keys into cs until Enter, which is neither echoed nor stored.
void enter_wrapped_text(uint8_t* cs, int capacity) {
    counted_clear(cs);
    // Pasted text is taken too; the terminal turns its line breaks into blanks, so that a paste
    // never ends the entry by itself.
    for (uint8_t key = read_text_key(); key != key_enter; key = read_text_key()) {
        if (key == key_backspace)
            erase_last(cs, capacity);
        else if (key == key_extended)
            read_text_key();
        else
            take_code(cs, capacity, key);
    }
}
