// data.h: ksdata, the game's data files as CSV in and out, the check of every data file and the
// repair of a cut-off record. The record layouts are those of layouts.h, their fields read and
// stored by record_bytes.h; this header only says which fields make which CSV column.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layouts.h"
#include "new_file.h"
#include "program_start.h"
#include "record_bytes.h"
#include "record_file.h"

// ---------------------------------------------------------------------------------------------
// Exit statuses. A failed file operation ends a command with its result code (2 to 162, as the
// other tools' run-time error) and one line in words on standard error; status_unreadable (check:
// a file could not be read), usage_error_status and status_output_failed are program_start.h's.
constexpr int status_done = 0;
constexpr int status_rejected = 1;  // import: bad input, nothing changed; check: findings

// ---------------------------------------------------------------------------------------------
// What a CSV column holds.
enum ColumnType { column_text, column_int16, column_int32, column_record_number, column_free };

struct Column {
    const char* header;
    ColumnType type;
    int offset;    // of the counted string or the little-endian integer in the record
    int capacity;  // texts: the counted string's capacity
    bool typed;    // the text is keyed with the wrapped entry in the editor (--fill applies)
};

constexpr int max_columns = 7;

// One record file and its CSV form.
struct RecordKind {
    const char* word;       // on the command line: "questions"
    const char* file_name;  // "KSTRIVIA.DAT"
    const char* singular;   // in messages: "question"
    int record_size;
    int column_count;
    Column columns[max_columns];
    bool importable;  // the players belong to the game: export only
};

extern const RecordKind question_kind;
extern const RecordKind description_kind;
extern const RecordKind player_kind;

// The kind named by word ("questions", "descriptions", "players"), or null.
const RecordKind* kind_for_word(const char* word);
// The kind whose file the last part of name is, without regard to case, or null.
const RecordKind* kind_for_file(const char* name);

// The game's text files that check reads: the news, yesterday's news and the bulletin.
extern const char* const text_file_names[];
extern const int text_file_count;

// ---------------------------------------------------------------------------------------------
// Glyphs: each CP437 byte and its Unicode character, both ways (glyphs.cpp).

// The character written for 0x00: the screen shows a blank there, but 0x20 is the blank, so that
// every byte has a character of its own.
constexpr uint32_t null_glyph = 0x2400;  // ␀

// The UTF-8 bytes of byte's glyph (0x00 as ␀); *length gets their number (1 to 3).
const char* glyph_utf8(uint8_t byte, int* length);
// The byte whose glyph code_point is (␀ for 0x00, the PC look-alikes included), or -1 for a
// character code page 437 has no glyph for (control characters among them).
int byte_for_glyph(uint32_t code_point);

// byte_for_glyph by the UTF-8 bytes of a character, for the import's runs of whole characters
// (csv_read.cpp's take_run): the entry of one byte b is [b], of two bytes [glyphs_of_two + ((lead
// & 0x1F) << 6 | (second & 0x3F))], of three that begin 0xE2 (U+2000 to U+2FFF, where every glyph
// past U+03FF lies) [glyphs_of_e2 + ((second & 0x3F) << 6 | (third & 0x3F))]; -1 for no glyph.
// Continuation bytes are not checked: the caller checks them.
constexpr int glyphs_of_two = 0x100;
constexpr int glyphs_of_e2 = glyphs_of_two + 0x800;
constexpr int glyph_table_size = glyphs_of_e2 + 0x1000;
// That table, made on the first call.
const int16_t* glyph_utf8_table();

// ---------------------------------------------------------------------------------------------
// Reading CSV (csv_read.cpp): RFC 4180, comma-separated, fields in double quotes where needed,
// CRLF or LF line ends, UTF-8. Each field is decoded into CP437 bytes as it is read, so that a row
// takes fixed room however long its fields are. An empty line between rows is a row of one empty
// field (a spreadsheet writes an empty cell so); empty lines before the first row and after the
// last are skipped. A UTF-8 byte order mark at the start is dropped; input that is UTF-16 or
// Latin-1, or separated by semicolons, is refused with a hint at the cause.
constexpr int field_room = 255;  // CP437 bytes kept of a field; the rest is checked and counted

struct CsvField {
    uint8_t bytes[field_room];
    int kept;
    int64_t characters;         // in the whole field
    int64_t first_key_code_at;  // character (from 1) of the first 0x00, 0x08 or 0x0D; 0: none
    uint8_t first_key_code;     // and that code
};

struct CsvRow {
    CsvField fields[max_columns];
    int count;     // fields in the row; those past max_columns are counted, not kept
    int64_t line;  // where the row starts (the header is line 1)
    bool blank;    // an empty line: one empty field
};

struct CsvError {
    int64_t line;
    int column;  // 1-based field number
    char what[160];
};

constexpr int csv_buffer_size = 1 << 16;

struct CsvReader {
    int fd;
    uint8_t buffer[csv_buffer_size];
    int length, position;
    bool ended;
    int read_code;  // a failed read's result code
    int64_t line;   // line of the next byte
    bool started;
    bool utf16;          // the input begins with a UTF-16 byte order mark
    bool row_read;       // a row (the header) has been read: empty lines are rows from now on
    int64_t blank_rows;  // empty lines taken and not yet returned as rows
};

enum CsvResult { csv_row, csv_ended, csv_bad, csv_failed };

// Starts reading fd at its first byte.
void csv_start(CsvReader& reader, int fd);
// Reads the next row into row. Returns csv_row, csv_ended at the end of the input, csv_bad with
// error filled for input that is not CSV of glyphs, or csv_failed with reader.read_code.
CsvResult csv_read_row(CsvReader& reader, CsvRow& row, CsvError& error);

// ---------------------------------------------------------------------------------------------
// Writing: the output of export (output.cpp), buffered, to standard output or a file.

// Opens the output: standard output when name is null, the descriptor itself when name is a path
// of one (descriptor_named), else a new file for name (start_new_file: the old file is replaced
// only by output_close, and keeps its mode, owner and group). Returns 0 or the result code.
int open_export_output(const char* name);
// Appends bytes; a failed write is kept and reported by output_close.
void output_bytes(const char* bytes, size_t length);
// Appends the CSV field of the CP437 text: glyphs in UTF-8, in double quotes when it holds a comma
// or a quote, begins or ends with a blank, or is a whole row's only field and empty.
void output_text_field(const uint8_t* text, int length, bool only_field);
// Appends a decimal integer.
void output_int(int64_t value);
// Sends what is buffered; a file output is then put in place of the old file when keep and
// nothing failed (commit_new_file), else removed with the old file as it was. Returns 0 or the
// code of the first failure.
int output_close(bool keep);
// True when that failure was a pipe whose reader had gone (EPIPE): the rest was not wanted.
bool output_reader_has_gone();

// ---------------------------------------------------------------------------------------------
// Files (data_file.cpp): the data file opened under the editor's lock, the safe replacement of a
// data file, and how ksdata words a failure.

// Opens the data file name (matched without regard to case) as data_file, of records of
// record_size bytes, under the lock that the editor holds while it is open, given up at once when
// another program holds it, and checked to be the file its name leads to (open_locked; with
// create, made empty when it does not exist, and removed again by remove_made_file and the end
// signals). A failure is told on standard error, the line ending in nothing_done. Returns 0, or
// io_access_denied (5) when the file is locked or kept being replaced, or the code.
int open_data_file_locked(const char* name, int record_size, bool create, const char* nothing_done);

// Writes a new version of the data file target through fill, which writes its records into the
// temp file beside target; then puts it in target's place in one step, durable, with target's
// mode, owner and group (a new file: 0666 less the umask). Returns 0 when the new file is in
// place; else fill's own non-zero result or the code of the failed step, with target as it was
// and the temp removed.
int write_data_file(const char* target, int record_size, int (*fill)(RecordFile& temp));

// The descriptor that name is a path of, when it names one of this program's own descriptors
// (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: what a shell's process
// substitution gives), which is the user's own stream and no name in the game directory; else -1.
int descriptor_named(const char* name);

// The size of the open file fd into *size. Returns 0 or the code.
int file_size_of(int fd, int64_t* size);

// Writes "ksdata: " and the formatted line to standard error.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// The large buffers of a run (data_buffers.cpp). The passes over a file (export, check, the copy of
// the old records in an import) take it a block of whole records at a time; they never run
// together, so they share one block.
constexpr int block_records = 4096;
extern uint8_t record_block[block_records * question_record_size];
extern CsvReader csv_input;  // import's input
constexpr size_t output_buffer_size = 1 << 16;
extern char output_buffer[output_buffer_size];
extern RecordFile temp_file;   // the new version of a data file, written beside it
extern RecordFile data_file;   // the data file that import and repair hold under its lock
extern NewFile new_data_file;  // the temp that becomes the data file

// Zero-fills the buffers, so that all the memory of a run is in place from its start whatever
// the size of the files.
void clear_data_buffers();

// ---------------------------------------------------------------------------------------------
// The commands. Each returns the exit status.

struct ImportOptions {
    bool replace;  // the rows replace the file's contents; else they are appended
    bool fill;     // typed texts go through the wrapped entry's fill rule
    bool cut;      // texts past their capacity keep their first characters
};

// Writes the records of kind's file as CSV to output (null: standard output).
int export_records(const RecordKind& kind, const char* output_name);
// Imports the rows of the CSV file input_name ("-": standard input) into kind's file.
int import_records(const RecordKind& kind, const char* input_name, const ImportOptions& options);
// Checks every data file present and prints the findings and a summary line.
int check_files();
// Cuts a partial last record off the record file name, saving it to name.tail first.
int repair_file(const char* name);
