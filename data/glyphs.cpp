// glyphs.cpp: the glyph of every CP437 byte as UTF-8 for export, and the byte of every glyph for
// import, both made once from the console's table (cp437.h), which the editor and ksview draw
// with. Only 0x00 differs: it is drawn as a blank but written as ␀, so that 0x20 stays the blank.
#include "cp437.h"
#include "data.h"

// Every CP437 glyph lies below this code point (the highest is ♫, U+266B).
constexpr uint32_t glyph_range = 0x2700;

static char glyph_bytes[256][4];
static uint8_t glyph_length[256];
static int16_t byte_of_code_point[glyph_range];
static int16_t glyph_of_utf8[glyph_table_size];
static bool tables_made = false;

// Fills glyph_of_utf8 from byte_of_code_point: the overlong forms of two bytes (leads 0xC0 and
// 0xC1) have no glyph.
static void make_utf8_table() {
    for (uint32_t byte = 0; byte < 0x100; byte++)
        glyph_of_utf8[byte] = byte < 0x80 ? byte_of_code_point[byte] : (int16_t)-1;
    for (uint32_t code_point = 0; code_point < 0x800; code_point++)
        glyph_of_utf8[glyphs_of_two + code_point] =
            code_point < 0x80 ? (int16_t)-1 : byte_of_code_point[code_point];
    for (uint32_t low = 0; low < 0x1000; low++) {
        uint32_t code_point = 0x2000 | low;
        glyph_of_utf8[glyphs_of_e2 + low] =
            code_point < glyph_range ? byte_of_code_point[code_point] : (int16_t)-1;
    }
}

// Fills both tables from the console's.
static void make_tables() {
    for (int byte = 0; byte < 256; byte++) {
        uint32_t code_point = byte == 0 ? null_glyph : cp437_to_unicode[byte];
        glyph_length[byte] = (uint8_t)utf8_encode(code_point, glyph_bytes[byte]);
    }
    for (uint32_t code_point = 0; code_point < glyph_range; code_point++)
        byte_of_code_point[code_point] = (int16_t)cp437_from_unicode(code_point);
    // Control characters are not glyphs: the PC's glyphs of those codes stand for them.
    for (uint32_t code_point = 0; code_point < 0x20; code_point++)
        byte_of_code_point[code_point] = -1;
    byte_of_code_point[0x7F] = -1;
    byte_of_code_point[null_glyph] = 0;
    make_utf8_table();
    tables_made = true;
}

// The UTF-8 bytes of byte's glyph.
const char* glyph_utf8(uint8_t byte, int* length) {
    if (!tables_made)
        make_tables();
    *length = glyph_length[byte];
    return glyph_bytes[byte];
}

// The byte of the glyph code_point, or -1.
int byte_for_glyph(uint32_t code_point) {
    if (!tables_made)
        make_tables();
    return code_point < glyph_range ? byte_of_code_point[code_point] : -1;
}

// The byte of each glyph by its UTF-8 bytes.
const int16_t* glyph_utf8_table() {
    if (!tables_made)
        make_tables();
    return glyph_of_utf8;
}
