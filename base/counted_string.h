// counted_string.h: counted strings, as the game's records hold them: byte 0 holds the length,
// the next N bytes the characters. A stored length past the capacity (a damaged or foreign file)
// is read as the capacity, never as bytes of the next field. Nothing here fails: what does not fit
// is cut or refused.
#pragma once

#include <cstdint>

template <int N>
struct CountedString {
    static constexpr int capacity = N;
    uint8_t bytes[N + 1];
};

// The length of the counted string at cs, clamped to capacity.
int counted_length(const uint8_t* cs, int capacity);
// Empties the counted string (length 0); the character bytes are left as they are.
void counted_clear(uint8_t* cs);
// Appends one character when there is room; returns false when the string is full.
bool counted_append(uint8_t* cs, int capacity, uint8_t code);
// Sets the text to the first capacity characters of text[0..length).
void counted_assign(uint8_t* cs, int capacity, const uint8_t* text, int length);
