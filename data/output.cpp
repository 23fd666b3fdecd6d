// output.cpp: the output of export: CSV text gathered in a buffer and written a block at a time
// to standard output or to a file; the first failed write is kept and reported at the end. A file
// is a new file of the file layer, put in the place of the old one only when it is whole, so that
// a failed export leaves an earlier file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data.h"
#include "decimal.h"
#include "full_io.h"
#include "new_file.h"
#include "result_codes.h"

namespace {

size_t output_length = 0;
int output_fd = -1;
bool output_is_file = false;
NewFile output_file;  // the file's new version, while output_is_file
int output_code = 0;
bool output_reader_gone = false;

// The bytes of each CP437 byte in a CSV field: its glyph in UTF-8, or a quote doubled (a field that
// holds one is in quotes), each copied as four bytes of which field_glyph_length count.
char field_glyph[256][4];
uint8_t field_glyph_length[256];
bool field_glyphs_made = false;

// Fills field_glyph from the glyphs' UTF-8.
void make_field_glyphs() {
    for (int byte = 0; byte < 256; byte++) {
        int length = 2;
        const char* glyph = "\"\"";
        if (byte != '"')
            glyph = glyph_utf8((uint8_t)byte, &length);
        memcpy(field_glyph[byte], glyph, (size_t)length);
        field_glyph_length[byte] = (uint8_t)length;
    }
    field_glyphs_made = true;
}

// Writes the buffer out and empties it; a failure is kept in output_code, a reader that has gone
// in output_reader_gone.
void flush_output() {
    if (output_length > 0 && output_code == 0 && output_is_file) {
        output_code = write_new_file(output_file, (const uint8_t*)output_buffer, output_length);
    } else if (output_length > 0 && output_code == 0) {
        size_t done;
        output_code =
            write_fully(output_fd, (const uint8_t*)output_buffer, output_length, -1, &done);
        output_reader_gone = output_code != 0 && errno == EPIPE;
    }
    output_length = 0;
}

// Checks that the descriptor fd, which a path given to -o names, is open for writing. Returns 0,
// or 103 when it is not.
int check_given_output(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? 0 : io_file_not_open;
}

// True when the glyphs of text need the field in double quotes.
bool needs_quotes(const uint8_t* text, int length, bool only_field) {
    if (length == 0)
        return only_field;  // an empty line at the end would be read as no row at all
    if (text[0] == ' ' || text[length - 1] == ' ')
        return true;  // blanks at the ends of a field are lost in some spreadsheets
    return memchr(text, ',', (size_t)length) || memchr(text, '"', (size_t)length);
}

}  // namespace

int open_export_output(const char* name) {
    output_length = 0;
    output_code = 0;
    output_reader_gone = false;
    output_fd = name ? descriptor_named(name) : STDOUT_FILENO;
    output_is_file = output_fd < 0;
    if (output_is_file)
        return start_new_file(output_file, name, -1);
    return name ? check_given_output(output_fd) : 0;
}

void output_bytes(const char* bytes, size_t length) {
    if (output_length + length > output_buffer_size)
        flush_output();
    memcpy(output_buffer + output_length, bytes, length);
    output_length += length;
}

void output_text_field(const uint8_t* text, int length, bool only_field) {
    if (!field_glyphs_made)
        make_field_glyphs();
    bool quoted = needs_quotes(text, length, only_field);
    // The field is made in place: at most three bytes a glyph, the quotes, and the last glyph's
    // four bytes copied.
    size_t most = 3 * (size_t)length + 2 + sizeof field_glyph[0];
    if (output_length + most > output_buffer_size)
        flush_output();
    char* at = output_buffer + output_length;
    *at = '"';
    at += quoted;
    for (int i = 0; i < length; i++) {
        memcpy(at, field_glyph[text[i]], sizeof field_glyph[0]);
        at += field_glyph_length[text[i]];
    }
    *at = '"';
    at += quoted;
    output_length = (size_t)(at - output_buffer);
}

void output_int(int64_t value) {
    char digits[decimal_size];
    int length = decimal_text(value, digits);
    output_bytes(digits, (size_t)length);
}

bool output_reader_has_gone() {
    return output_reader_gone;
}

int output_close(bool keep) {
    flush_output();
    if (output_is_file && keep && output_code == 0)
        output_code = commit_new_file(output_file);
    else if (output_is_file)
        drop_new_file(output_file);
    output_is_file = false;
    output_fd = -1;
    return output_code;
}
