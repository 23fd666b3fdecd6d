// records.h: the game's data records for the tests as strings of bytes, built field by field
// (the layouts are in base/layouts.h; the little-endian stores are record_bytes.h's).
#pragma once
#include <cstdint>
#include <string>

#include "record_bytes.h"

// A record of size bytes whose every byte differs from its neighbours (seed ^ position), so that
// bytes carried beyond a text's length can be told apart.
inline std::string patterned_record(int size, uint8_t seed) {
    std::string r((size_t)size, '\0');
    for (int i = 0; i < size; i++)
        r[(size_t)i] = (char)(uint8_t)(seed ^ (i * 7));
    return r;
}

// Puts a counted string's length byte and characters at offset; later bytes stay.
inline void put_counted(std::string& record, int offset, const std::string& text) {
    record[(size_t)offset] = (char)(uint8_t)text.size();
    record.replace((size_t)offset + 1, text.size(), text);
}

// Stores a signed 16-bit value at offset, little-endian.
inline void put_int16(std::string& record, int offset, int16_t value) {
    put_u16((uint8_t*)record.data(), offset, (uint16_t)value);
}
