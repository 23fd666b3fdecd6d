// record_bytes.h: the fields of the game's records (layouts.h) as the editor, ksmaint, ksdata
// and the tests read and store them: little-endian integers and the lengths of counted strings,
// and the fill rule that the editor's wrapped entry applies to a long text as it is typed.
// Nothing here fails: a text that is full drops the code.
#pragma once
#include <cstdint>

#include "layouts.h"

// ---------------------------------------------------------------------------------------------
// Little-endian fields inside a record buffer. Defined here, so that the passes over a million
// records have them inline.

// The 16-bit word at offset.
inline uint16_t get_u16(const uint8_t* record, int offset) {
    return (uint16_t)(record[offset] | record[offset + 1] << 8);
}

// The signed 16-bit value at offset.
inline int16_t get_i16(const uint8_t* record, int offset) {
    return (int16_t)get_u16(record, offset);
}

// The signed 32-bit value at offset.
inline int32_t get_i32(const uint8_t* record, int offset) {
    uint32_t value = (uint32_t)record[offset] | (uint32_t)record[offset + 1] << 8 |
                     (uint32_t)record[offset + 2] << 16 | (uint32_t)record[offset + 3] << 24;
    return (int32_t)value;
}

// The length of the counted string at offset, clamped to capacity (counted_length, inline).
inline int get_text_length(const uint8_t* record, int offset, int capacity) {
    int length = record[offset];
    return length > capacity ? capacity : length;
}

// Stores a 16-bit word at offset.
inline void put_u16(uint8_t* record, int offset, uint16_t value) {
    record[offset] = (uint8_t)value;
    record[offset + 1] = (uint8_t)(value >> 8);
}

// Stores a signed 32-bit value at offset.
inline void put_i32(uint8_t* record, int offset, int32_t value) {
    uint32_t bits = (uint32_t)value;
    for (int i = 0; i < 4; i++)
        record[offset + i] = (uint8_t)(bits >> (8 * i));
}

// ---------------------------------------------------------------------------------------------
// The fill rule of the long texts (questions and descriptions). A space that makes the text 71
// to 79 characters long fills it with spaces to exactly 80, so that the next word starts the
// second screen row when the text is shown from column 1. The editor's wrapped entry keeps each
// typed code by it; ksdata's import --fill stores a text that arrives whole the same way.
constexpr int wrap_row_width = 80;
constexpr int wrap_fill_threshold = 70;

// Keeps one text code (any code but Enter, Backspace and 0) in the counted string cs when there
// is room, and a space may then fill the first row to 80. False when the text was full and the
// code was dropped.
bool store_typed_code(uint8_t* cs, int capacity, uint8_t code);
