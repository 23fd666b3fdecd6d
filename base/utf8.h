// utf8.h: the one UTF-8 decoder, strict as RFC 3629 is: no overlong form, no surrogate, nothing
// beyond U+10FFFF. A character is begun at its lead byte (utf8_start) and fed its continuation
// bytes one at a time (utf8_continue), so that a reader may decode across the ends of its
// buffers; utf8_decode does both over bytes in memory. Inline: ksdata's import decodes every
// byte of a CSV through it.
#pragma once

#include <cstdint>

// A character being decoded.
struct Utf8Decoder {
    uint32_t code_point;  // the bits taken so far
    int needed;           // continuation bytes still to come; 0 once code_point is whole
    uint8_t low, high;    // the range of the next continuation byte
};

// Begins a character at the byte lead of 0x80 or above (a byte below is a character itself).
// Returns false for a byte that begins none (a continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF).
inline bool utf8_start(Utf8Decoder& d, uint8_t lead) {
    d.low = 0x80;
    d.high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        d.code_point = lead & 0x1Fu;
        d.needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        d.code_point = lead & 0x0Fu;
        d.needed = 2;
        if (lead == 0xE0)
            d.low = 0xA0;  // shorter forms are overlong
        if (lead == 0xED)
            d.high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        d.code_point = lead & 0x07u;
        d.needed = 3;
        if (lead == 0xF0)
            d.low = 0x90;  // overlong
        if (lead == 0xF4)
            d.high = 0x8F;  // beyond U+10FFFF
    } else {
        return false;
    }
    return true;
}

// Takes the next byte of the character begun. Returns false for a byte outside the range the
// character allows there (the character is broken; the byte is not taken and may begin the next).
inline bool utf8_continue(Utf8Decoder& d, uint8_t byte) {
    if (byte < d.low || byte > d.high)
        return false;
    d.code_point = d.code_point << 6 | (byte & 0x3Fu);
    d.low = 0x80;
    d.high = 0xBF;
    d.needed--;
    return true;
}

// Decodes the character at bytes, of which length (at least 1) are there. Returns its size with
// *code_point; 0 when the bytes there begin a character but end before it does; -n when the first
// n bytes are no character (the byte after them may begin one).
inline int utf8_decode(const uint8_t* bytes, int length, uint32_t* code_point) {
    if (bytes[0] < 0x80) {
        *code_point = bytes[0];
        return 1;
    }
    Utf8Decoder d;
    if (!utf8_start(d, bytes[0]))
        return -1;
    int size = 1;
    for (; d.needed > 0; size++) {
        if (size >= length)
            return 0;
        if (!utf8_continue(d, bytes[size]))
            return -size;
    }
    *code_point = d.code_point;
    return size;
}
