// counted_string.cpp: counted strings, the length byte followed by the characters.
#include <cstring>

#include "counted_string.h"

// The stored length, read as the capacity when a damaged byte claims more.
int counted_length(const uint8_t* cs, int capacity) {
    int length = cs[0];
    return length > capacity ? capacity : length;
}

// Empties the string; the character bytes stay as they are.
void counted_clear(uint8_t* cs) {
    cs[0] = 0;
}

// Appends code when there is room; false when the string is already full.
bool counted_append(uint8_t* cs, int capacity, uint8_t code) {
    int length = counted_length(cs, capacity);
    if (length >= capacity)
        return false;
    cs[1 + length] = code;
    cs[0] = (uint8_t)(length + 1);
    return true;
}

// Sets the text to the first capacity characters of text[0..length). text may lie inside cs.
void counted_assign(uint8_t* cs, int capacity, const uint8_t* text, int length) {
    if (length < 0)
        length = 0;
    if (length > capacity)
        length = capacity;
    std::memmove(cs + 1, text, (size_t)length);
    cs[0] = (uint8_t)length;
}
