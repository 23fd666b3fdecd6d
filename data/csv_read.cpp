// csv_read.cpp: the CSV reader of import. It decodes each field from UTF-8 into CP437 bytes while
// it reads, so that memory stays the same however long a field runs, and it stops at the first
// thing that is not CSV of glyphs, naming the line and the column.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "data.h"
#include "full_io.h"
#include "result_codes.h"
#include "utf8.h"

namespace {

constexpr int end_of_input = -1;

// Where the decoding of one UTF-8 character stands (utf8.h), with what the hint at Latin-1 needs.
struct Utf8State : Utf8Decoder {
    uint8_t lead;    // the character's first byte
    bool continued;  // a continuation byte has been taken
};

// How take_run decodes the character that a byte begins: its entry in glyph_utf8_table is
// offset + (((second & 0x3F) << 6 | (third & 0x3F)) >> shift), and its bytes after the first must
// be continuation bytes where mask (over second | third << 8) says. A byte that ends a run leads to
// the entry of 0x00, which has no glyph.
struct RunLead {
    uint16_t offset;
    uint16_t mask;
    uint8_t shift;
};

constexpr uint64_t every_byte = 0x0101010101010101u;

struct RunBytes {
    RunLead of[256];
    uint64_t ending_ascii;  // eight times the ASCII glyph besides the quote that ends a run
};

// The run bytes of a field: in quotes when quoted (a comma is text there), else without. A quote,
// CR and LF end a run, as does what needs a closer look: a control character (no glyph), a byte
// that only continues a character, a lead of a character of no glyph or no UTF-8.
constexpr RunBytes run_bytes(bool quoted) {
    RunBytes bytes{};
    for (RunLead& lead : bytes.of)
        lead = RunLead{0, 0, 12};
    for (int byte = 0x20; byte < 0x7F; byte++)
        if (byte != '"' && (byte != ',' || quoted))
            bytes.of[byte] = RunLead{(uint16_t)byte, 0, 12};
    for (int byte = 0xC0; byte < 0xE0; byte++)
        bytes.of[byte] = RunLead{(uint16_t)(glyphs_of_two + ((byte & 0x1F) << 6)), 0x00C0, 6};
    bytes.of[0xE2] = RunLead{(uint16_t)glyphs_of_e2, 0xC0C0, 0};
    bytes.ending_ascii = (quoted ? '"' : ',') * every_byte;
    return bytes;
}

constexpr RunBytes plain_run_bytes = run_bytes(false);
constexpr RunBytes quoted_run_bytes = run_bytes(true);

// True when some byte of the eight is zero.
constexpr bool has_zero_byte(uint64_t eight) {
    return ((eight - every_byte) & ~eight & 0x80 * every_byte) != 0;
}

// True when the eight bytes are all ASCII glyphs of a run: blank to tilde, no quote, and not the
// byte of ending_ascii.
bool all_ascii_glyphs(uint64_t eight, uint64_t ending_ascii) {
    // A byte below the blank borrows into its high bit, one of 0x7F carries into it (the lowest
    // such byte takes no borrow or carry from below).
    uint64_t outside =
        (eight | (eight - 0x20 * every_byte) | (eight + every_byte)) & 0x80 * every_byte;
    return !outside && !has_zero_byte(eight ^ '"' * every_byte) &&
           !has_zero_byte(eight ^ ending_ascii);
}

// Notes byte, the glyph of character number at of the field, when it is the first of the field
// that is a key code of the editor (0x00, 0x08 or 0x0D), for --fill's warning.
inline void note_key_code(CsvField& field, uint8_t byte, int64_t at) {
    if ((byte == 0x00 || byte == 0x08 || byte == 0x0D) && field.first_key_code_at == 0) {
        field.first_key_code_at = at;
        field.first_key_code = byte;
    }
}

// The UTF-8 length of the character that lead begins, for the leads of a run.
int lead_length(uint8_t lead) {
    return 1 + (lead >= 0xC0) + (lead >= 0xE0);
}

// Takes, from the reader's place to near the end of its buffer, the run of the field's characters
// that need no closer look: ASCII glyphs (eight at a time where they come so), and whole UTF-8
// characters of two or three bytes that are glyphs. It stops before the first byte that the
// byte-by-byte reading must see (a quote, comma, line end, control character, one that is no glyph
// or no UTF-8, the last bytes of the buffer), so that every message and its place stay that
// reading's. Keeps and counts the glyphs as keep_byte does.
void take_run(CsvReader& reader, CsvField& field, const RunBytes& bytes) {
    const int16_t* glyphs = glyph_utf8_table();
    const uint8_t* at = reader.buffer + reader.position;
    const uint8_t* last = reader.buffer + reader.length;
    int64_t characters = field.characters;
    int kept = field.kept;
    while (last - at >= 8) {  // a character's bytes are read as three, the ASCII ones as eight
        uint64_t eight;
        memcpy(&eight, at, sizeof eight);
        if (all_ascii_glyphs(eight, bytes.ending_ascii)) {
            int taken = field_room - kept < 8 ? field_room - kept : 8;
            memcpy(field.bytes + kept, at, (size_t)taken);
            kept += taken;
            characters += 8;
            at += 8;
            continue;
        }
        const RunLead& lead = bytes.of[at[0]];
        unsigned low = (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
        int glyph = glyphs[lead.offset + (low >> lead.shift)];
        unsigned wrong = ((at[1] | at[2] << 8) ^ 0x8080u) & lead.mask;
        if (glyph < 0 || wrong)
            break;
        characters++;
        note_key_code(field, (uint8_t)glyph, characters);
        if (kept < field_room)
            field.bytes[kept++] = (uint8_t)glyph;
        at += lead_length(at[0]);
    }
    field.characters = characters;
    field.kept = kept;
    reader.position = (int)(at - reader.buffer);
}

// Refills the buffer when it is used up; false at the end of the input or after a failed read.
bool fill(CsvReader& reader) {
    if (reader.position < reader.length)
        return true;
    if (reader.ended)
        return false;
    size_t got;
    reader.read_code = read_some(reader.fd, reader.buffer, sizeof reader.buffer, &got);
    if (got == 0) {
        reader.ended = true;
        return false;
    }
    reader.length = (int)got;
    reader.position = 0;
    return true;
}

// The next byte without taking it, or end_of_input.
int peek(CsvReader& reader) {
    return fill(reader) ? reader.buffer[reader.position] : end_of_input;
}

// Takes the next byte, or end_of_input; counts the lines.
int next(CsvReader& reader) {
    if (!fill(reader))
        return end_of_input;
    uint8_t byte = reader.buffer[reader.position++];
    if (byte == '\n')
        reader.line++;
    return byte;
}

// Drops a UTF-8 byte order mark at the start of the input (spreadsheets write one); notes one
// of UTF-16, which no UTF-8 reading can take.
void skip_byte_order_mark(CsvReader& reader) {
    while (reader.length < 3 && !reader.ended) {
        size_t got;
        reader.read_code = read_some(reader.fd, reader.buffer + reader.length,
                                     sizeof reader.buffer - (size_t)reader.length, &got);
        if (got == 0) {
            reader.ended = true;
            break;
        }
        reader.length += (int)got;
    }
    if (reader.length >= 3 && memcmp(reader.buffer, "\xEF\xBB\xBF", 3) == 0)
        reader.position = 3;
    reader.utf16 = reader.length >= 2 && (memcmp(reader.buffer, "\xFF\xFE", 2) == 0 ||
                                          memcmp(reader.buffer, "\xFE\xFF", 2) == 0);
}

// Fills error; returns csv_bad.
CsvResult bad(const CsvReader& reader, CsvError& error, int column, const char* what) {
    error.line = reader.line;
    error.column = column;
    snprintf(error.what, sizeof error.what, "%s", what);
    return csv_bad;
}

// Starts the decoding of a character at lead byte; false for a byte that cannot start one.
bool utf8_lead(Utf8State& state, uint8_t lead) {
    state.lead = lead;
    state.continued = false;
    return utf8_start(state, lead);
}

// Stores one CP437 byte of the field: kept while there is room, always counted.
void keep_byte(CsvField& field, uint8_t byte) {
    field.characters++;
    note_key_code(field, byte, field.characters);
    if (field.kept < field_room)
        field.bytes[field.kept++] = byte;
}

// Takes a whole character of the field. Returns csv_row, or csv_bad for a character without a
// glyph.
CsvResult take_character(const CsvReader& reader, CsvField& field, uint32_t code_point,
                         CsvError& error, int column) {
    int byte = byte_for_glyph(code_point);
    if (byte >= 0) {
        keep_byte(field, (uint8_t)byte);
        return csv_row;
    }
    char what[160];
    if (code_point > 0 && code_point < 0x20)
        snprintf(what, sizeof what,
                 "character %lld is the control character U+%04X, not a glyph (the glyph of the "
                 "byte 0x%02X "
                 "is U+%04X)",
                 (long long)field.characters + 1, (unsigned)code_point, (unsigned)code_point,
                 (unsigned)cp437_to_unicode[code_point]);
    else
        snprintf(what, sizeof what, "character %lld, U+%04X, has no glyph in code page 437",
                 (long long)field.characters + 1, (unsigned)code_point);
    return bad(reader, error, column, what);
}

// True for a byte that can only continue a UTF-8 character.
bool is_continuation(int byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// Fills error for the byte at character position of a field (from 1) that begins no UTF-8
// character, though it stands alone as one in Latin-1 (a spreadsheet's other way to save), with
// the hint to save the file as UTF-8. Returns csv_bad.
CsvResult latin1_byte(const CsvReader& reader, CsvError& error, int column, int64_t position,
                      uint8_t byte) {
    char what[160];
    if (byte >= 0xA0) {
        char glyph[3] = {(char)(0xC0 | byte >> 6), (char)(0x80 | (byte & 0x3F)), 0};
        snprintf(
            what, sizeof what,
            "invalid UTF-8 at character %lld (byte 0x%02X, which is %s in Latin-1); save the file "
            "as UTF-8",
            (long long)position, byte, glyph);
    } else {
        snprintf(what, sizeof what,
                 "invalid UTF-8 at character %lld (byte 0x%02X, as Latin-1 and Windows-1252 write "
                 "text); save the file as UTF-8",
                 (long long)position, byte);
    }
    return bad(reader, error, column, what);
}

// Takes one byte of the field's UTF-8 text. Returns csv_row, or csv_bad; a byte that no UTF-8
// continues, where Latin-1 would make it a character of its own, gets the hint at the cause.
CsvResult take_byte(CsvReader& reader, CsvField& field, Utf8State& state, uint8_t byte,
                    CsvError& error, int column) {
    char what[160];
    int64_t position = field.characters + 1;
    if (state.needed == 0) {
        if (byte < 0x80)
            return take_character(reader, field, byte, error, column);
        if (utf8_lead(state, byte))
            return csv_row;
        if (!is_continuation(peek(reader)))
            return latin1_byte(reader, error, column, position, byte);
    } else if (utf8_continue(state, byte)) {
        state.continued = true;
        if (state.needed == 0)
            return take_character(reader, field, state.code_point, error, column);
        return csv_row;
    } else if (!state.continued && !is_continuation(byte)) {
        return latin1_byte(reader, error, column, position, state.lead);
    }
    snprintf(what, sizeof what, "invalid UTF-8 at character %lld (byte 0x%02X)",
             (long long)position, byte);
    return bad(reader, error, column, what);
}

// Reads the rest of a field that began with a double quote, up to and past its closing quote.
CsvResult read_quoted(CsvReader& reader, CsvField& field, Utf8State& state, CsvError& error,
                      int column) {
    for (;;) {
        if (state.needed == 0 && fill(reader))
            take_run(reader, field, quoted_run_bytes);
        int byte = next(reader);
        if (byte == end_of_input)
            return reader.read_code
                       ? csv_failed
                       : bad(reader, error, column, "the input ends inside a quoted field");
        if (byte == '"') {
            if (peek(reader) != '"')
                return csv_row;
            next(reader);
        } else if (byte == '\r' || byte == '\n') {
            // RFC 4180 allows it, but no record's text can hold a line break.
            bad(reader, error, column,
                "the quoted field holds a line break, which a text cannot hold");
            if (byte == '\n')
                error.line--;  // named on the line that it ends
            return csv_bad;
        }
        CsvResult result = take_byte(reader, field, state, (uint8_t)byte, error, column);
        if (result != csv_row)
            return result;
    }
}

// Reads a field without quotes up to the comma or line end after it, which are left.
CsvResult read_plain(CsvReader& reader, CsvField& field, Utf8State& state, CsvError& error,
                     int column) {
    for (;;) {
        if (state.needed == 0 && fill(reader))
            take_run(reader, field, plain_run_bytes);
        int byte = peek(reader);
        if (byte == end_of_input)
            break;
        if (byte == ',' || byte == '\r' || byte == '\n')
            return csv_row;
        if (byte == '"')
            return bad(reader, error, column,
                       "a double quote inside a field that does not begin with one");
        next(reader);
        CsvResult result = take_byte(reader, field, state, (uint8_t)byte, error, column);
        if (result != csv_row)
            return result;
    }
    return reader.read_code ? csv_failed : csv_row;
}

// Takes a CR and the LF that must follow it. Returns csv_row, or csv_bad for a CR alone.
CsvResult take_line_end(CsvReader& reader, CsvError& error, int column) {
    if (next(reader) == '\r' && next(reader) != '\n')
        return bad(reader, error, column, "a CR that is not followed by LF");
    return csv_row;
}

// Takes the empty lines before a row, counted in reader.blank_rows once a row has been read.
// Returns csv_row when a row follows them, csv_ended when the input ends after them (the empty
// lines at the end are no rows), csv_failed or csv_bad.
CsvResult take_blank_lines(CsvReader& reader, CsvError& error) {
    for (;;) {
        int byte = peek(reader);
        if (byte == end_of_input) {
            reader.blank_rows = 0;
            return reader.read_code ? csv_failed : csv_ended;
        }
        if (byte != '\r' && byte != '\n')
            return csv_row;
        if (take_line_end(reader, error, 1) != csv_row)
            return csv_bad;
        if (reader.row_read)
            reader.blank_rows++;
    }
}

// Gives the next of the empty lines taken as a row of one empty field. Returns csv_row.
CsvResult blank_row(CsvReader& reader, CsvRow& row) {
    row.line = reader.line - reader.blank_rows;
    reader.blank_rows--;
    row.count = 1;
    row.blank = true;
    CsvField& field = row.fields[0];
    field.kept = 0;
    field.characters = 0;
    field.first_key_code_at = 0;
    return csv_row;
}

// Reads the fields of the row that starts at the reader's place. Returns csv_row, or csv_bad,
// csv_failed.
CsvResult read_fields(CsvReader& reader, CsvRow& row, CsvError& error) {
    static CsvField spare;  // fields past max_columns are read into it and forgotten
    CsvResult result;
    row.count = 0;
    row.line = reader.line;
    row.blank = false;
    for (;;) {
        int column = row.count + 1;
        CsvField& field = row.count < max_columns ? row.fields[row.count] : spare;
        field.kept = 0;
        field.characters = 0;
        field.first_key_code_at = 0;
        Utf8State state{0, 0, 0x80, 0xBF, 0, false};
        if (peek(reader) == '"') {
            next(reader);
            result = read_quoted(reader, field, state, error, column);
        } else {
            result = read_plain(reader, field, state, error, column);
        }
        if (result != csv_row)
            return result;
        if (state.needed != 0 && !state.continued)
            return latin1_byte(reader, error, column, field.characters + 1, state.lead);
        if (state.needed != 0) {
            char what[96];
            snprintf(what, sizeof what, "invalid UTF-8 at character %lld (a character cut short)",
                     (long long)field.characters + 1);
            return bad(reader, error, column, what);
        }
        row.count++;
        int byte = peek(reader);
        if (byte == ',') {
            next(reader);
        } else if (byte == '\r' || byte == '\n') {
            return take_line_end(reader, error, column) == csv_row ? csv_row : csv_bad;
        } else if (byte == end_of_input) {
            return reader.read_code ? csv_failed : csv_row;
        } else if (byte == ';') {
            return bad(reader, error, column,
                       "a semicolon after the closing quote of a field; use commas "
                       "between the fields");
        } else {
            return bad(reader, error, column, "text after the closing quote of a field");
        }
    }
}

}  // namespace

void csv_start(CsvReader& reader, int fd) {
    reader.fd = fd;
    reader.length = 0;
    reader.position = 0;
    reader.ended = false;
    reader.read_code = 0;
    reader.line = 1;
    reader.started = false;
    reader.utf16 = false;
    reader.row_read = false;
    reader.blank_rows = 0;
}

CsvResult csv_read_row(CsvReader& reader, CsvRow& row, CsvError& error) {
    if (!reader.started) {
        skip_byte_order_mark(reader);
        reader.started = true;
    }
    if (reader.utf16)
        return bad(reader, error, 1,
                   "the input is UTF-16 (it begins with the byte order mark of UTF-16); "
                   "save it as UTF-8");
    if (reader.blank_rows == 0) {
        CsvResult result = take_blank_lines(reader, error);
        if (result != csv_row)
            return result;
    }
    if (reader.blank_rows > 0)
        return blank_row(reader, row);
    reader.row_read = true;
    return read_fields(reader, row, error);
}
