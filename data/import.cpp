// import.cpp: ksdata import: the rows of a CSV file appended to a record file, or put in place of
// its contents. The whole input is checked while the records are written to a temp file beside
// the data file, which takes the data file's place only when every row was good; the first bad
// row ends the import with one line naming its line and column.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "counted_string.h"
#include "data.h"
#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "locks.h"
#include "open_file.h"
#include "record_file.h"
#include "result_codes.h"

namespace {

// The import in progress; write_data_file's fill works on it.
const RecordKind* kind;
ImportOptions options;
const char* input_label;
char data_name[file_name_size];
int64_t old_size;
bool complained;

CsvRow row;
uint8_t record[question_record_size];
int64_t rows_taken, texts_cut;

// The header of column (from 1), or "" past the last.
const char* column_name(int column) {
    return column >= 1 && column <= kind->column_count ? kind->columns[column - 1].header : "";
}

// Reports a bad input at line and column (from 1) with one line on standard error. Returns
// status_rejected.
int reject(int64_t line, int column, const char* what) {
    const char* name = column_name(column);
    complain("%s line %lld, column %d%s%s%s: %s; %s is unchanged", input_label, (long long)line,
             column, *name ? " (" : "", name, *name ? ")" : "", what, data_name);
    complained = true;
    return status_rejected;
}

// Reports a failed read of the input. Returns its code.
int input_failed(int code) {
    complain("%s: %s; %s is unchanged", input_label, code_name(code), data_name);
    complained = true;
    return code;
}

// The header row as it must be: the column names joined by commas.
void expected_header(char* text, size_t size) {
    text[0] = 0;
    for (int i = 0; i < kind->column_count; i++) {
        if (i > 0)
            strncat(text, ",", size - strlen(text) - 1);
        strncat(text, kind->columns[i].header, size - strlen(text) - 1);
    }
}

// True when field holds exactly the text name.
bool field_is(const CsvField& field, const char* name) {
    size_t length = strlen(name);
    return field.characters == (int64_t)length && memcmp(field.bytes, name, length) == 0;
}

// True when a field of the header row just read holds a semicolon: a spreadsheet that was told to
// separate the fields so.
bool header_has_semicolon() {
    for (int i = 0; i < row.count && i < max_columns; i++)
        if (memchr(row.fields[i].bytes, ';', (size_t)row.fields[i].kept))
            return true;
    return false;
}

// Reads and checks the header row. Returns 0 or the status.
int take_header() {
    CsvError error;
    CsvResult result = csv_read_row(csv_input, row, error);
    if (result == csv_failed)
        return input_failed(csv_input.read_code);
    if (result == csv_bad)
        return reject(error.line, error.column, error.what);
    char expected[128], what[160];
    expected_header(expected, sizeof expected);
    snprintf(what, sizeof what, "the header row must be %s", expected);
    if (result == csv_ended)
        return reject(1, 1, what);
    for (int i = 0; i < kind->column_count || i < row.count; i++)
        if (i >= kind->column_count || i >= row.count ||
            !field_is(row.fields[i], kind->columns[i].header)) {
            if (row.count < kind->column_count && header_has_semicolon())
                strncat(what, "; its fields are separated by semicolons: use commas",
                        sizeof what - strlen(what) - 1);
            return reject(row.line, i + 1, what);
        }
    return 0;
}

// Stores the CP437 bytes of field into the counted string text as the editor stores them typed,
// what is past the capacity dropped. The blanks that stand in the field after the blank that
// fills the first row, up to its end, are taken as part of that fill: a text the editor stored
// is filled already, and its fill must not be widened. Returns the length the whole text has
// once filled, which is the field's length when nothing was cut.
int64_t store_typed_text(uint8_t* text, int capacity, const CsvField& field) {
    int64_t added = 0;  // blanks of the fill, less those of the field that it took up
    int fill_end = 0;   // the fill takes up the field's blanks before this index
    for (int i = 0; i < field.kept; i++) {
        if (i < fill_end && field.bytes[i] == ' ') {
            added--;
            continue;
        }
        fill_end = 0;
        int before = counted_length(text, capacity);
        store_typed_code(text, capacity, field.bytes[i]);
        int after = counted_length(text, capacity);
        if (after > before + 1) {  // the blank filled the row up to its end
            added += after - before - 1;
            fill_end = i + 1 + (after - before - 1);
        }
    }
    return field.characters + added;
}

// Puts the text of field into the counted string of column as typed in the editor: its fill
// rule applies, and what is past the capacity is dropped. Returns 0 or the status.
int put_typed_text(const Column& column, const CsvField& field, int index) {
    if (field.first_key_code_at) {
        char what[160];
        snprintf(what, sizeof what,
                 "character %lld is the code 0x%02X, which the editor's text entry takes as a key; "
                 "import it without --fill",
                 (long long)field.first_key_code_at, field.first_key_code);
        return reject(row.line, index + 1, what);
    }
    counted_clear(record + column.offset);
    int64_t filled = store_typed_text(record + column.offset, column.capacity, field);
    if (filled <= column.capacity)
        return 0;
    if (!options.cut) {
        char what[160];
        snprintf(what, sizeof what,
                 "%lld characters once its first row is filled, more than the %d the column holds "
                 "(--cut keeps the first ones)",
                 (long long)filled, column.capacity);
        return reject(row.line, index + 1, what);
    }
    texts_cut++;
    return 0;
}

// Puts the text of field into the counted string of column as it is. Returns 0 or the status.
int put_text(const Column& column, const CsvField& field, int index) {
    if (options.fill && column.typed)
        return put_typed_text(column, field, index);
    int length = field.kept < column.capacity ? field.kept : column.capacity;
    if (field.characters > column.capacity) {
        if (!options.cut) {
            char what[160];
            snprintf(
                what, sizeof what,
                "%lld characters, more than the %d the column holds (--cut keeps the first ones)",
                (long long)field.characters, column.capacity);
            return reject(row.line, index + 1, what);
        }
        texts_cut++;
    }
    counted_assign(record + column.offset, column.capacity, field.bytes, length);
    return 0;
}

// The value of a field that is a decimal integer (an optional sign and digits) into *value;
// false when it is not one or lies outside -32768 to 32767.
bool field_int16(const CsvField& field, int32_t* value) {
    if (field.characters != field.kept || field.kept == 0)
        return false;
    int at = field.bytes[0] == '-' || field.bytes[0] == '+' ? 1 : 0;
    if (at == field.kept)
        return false;
    int64_t number = 0;
    for (int i = at; i < field.kept; i++) {
        if (field.bytes[i] < '0' || field.bytes[i] > '9')
            return false;
        number = number * 10 + (field.bytes[i] - '0');
        if (number > 32768)
            return false;
    }
    if (field.bytes[0] == '-')
        number = -number;
    if (number > 32767)
        return false;
    *value = (int32_t)number;
    return true;
}

// Puts the number of field into the int16 of column; a correct answer outside 1 to 5 is taken
// with a warning. Returns 0 or the status.
int put_int16(const Column& column, const CsvField& field, int index) {
    int32_t value;
    if (!field_int16(field, &value))
        return reject(row.line, index + 1, "not an integer from -32768 to 32767");
    put_u16(record, column.offset, (uint16_t)(int16_t)value);
    if (kind == &question_kind && (value < 1 || value > 5))
        complain(
            "%s line %lld, column %d (%s): %d is not the number of an answer (1 to 5); taken as it "
            "is",
            input_label, (long long)row.line, index + 1, column.header, (int)value);
    return 0;
}

// Makes the record of the row just read: on zeros, or with --fill over the record before it, as
// the editor's add pass writes each entry over the record it last read. Returns 0 or the status.
int make_record() {
    if (row.count != kind->column_count) {
        char what[96];
        snprintf(what, sizeof what, "%s%d field%s where the header has %d",
                 row.blank ? "an empty line: " : "", row.count, row.count == 1 ? "" : "s",
                 kind->column_count);
        int column = row.count < kind->column_count ? row.count + 1 : kind->column_count + 1;
        return reject(row.line, column, what);
    }
    if (!options.fill)
        memset(record, 0, (size_t)kind->record_size);
    for (int i = 0; i < kind->column_count; i++) {
        const Column& column = kind->columns[i];
        int status = column.type == column_text ? put_text(column, row.fields[i], i)
                                                : put_int16(column, row.fields[i], i);
        if (status)
            return status;
    }
    return 0;
}

// Copies the records of the old file into temp. Returns 0 or the code.
int copy_old_records(RecordFile& temp) {
    size_t wanted = (size_t)block_records * (size_t)kind->record_size;
    for (;;) {
        size_t done;
        int code = read_fully(data_file.fd, record_block, wanted, -1, &done);
        if (!code && done > 0)
            code = write_records(temp, record_block, (int)(done / (size_t)kind->record_size));
        if (code || done < wanted)
            return code;
    }
}

// Puts into record, for --fill, what the editor's buffer holds when its add pass begins: the last
// record of the file (when appending to one), else zeros. Returns 0 or the code.
int start_from_last_record() {
    memset(record, 0, (size_t)kind->record_size);
    if (options.replace || old_size == 0)
        return 0;
    size_t done;
    int code = read_fully(data_file.fd, record, (size_t)kind->record_size,
                          old_size - kind->record_size, &done);
    return code || done == (size_t)kind->record_size ? code : io_disk_read_error;
}

// write_data_file's fill: the old records (when appending), then a record for each row. Returns
// 0 or the status.
int fill_records(RecordFile& temp) {
    int status = take_header();
    if (status)
        return status;
    if (!options.replace && (status = copy_old_records(temp)) != 0)
        return status;
    if (options.fill && (status = start_from_last_record()) != 0)
        return status;
    for (;;) {
        CsvError error;
        CsvResult result = csv_read_row(csv_input, row, error);
        if (result == csv_ended)
            return 0;
        if (result == csv_failed)
            return input_failed(csv_input.read_code);
        if (result == csv_bad)
            return reject(error.line, error.column, error.what);
        if ((status = make_record()) != 0)
            return status;
        if ((status = write_record(temp, record)) != 0)
            return status;
        rows_taken++;
    }
}

// Checks that the descriptor fd, which the caller gave this program as its input, is open for
// reading. Returns 0 or the status, told on standard error.
int check_given_input(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY)
        return 0;
    if (fd == STDIN_FILENO)
        complain("standard input is %s; nothing imported",
                 flags < 0 ? "closed" : "open only for writing");
    else
        complain("%s: descriptor %d is %s; nothing imported", input_label, fd,
                 flags < 0 ? "not open" : "open only for writing");
    return io_file_not_open;
}

// Opens the input into *fd: standard input for "-", the descriptor itself for a path of one
// (a pipe given as a path, <(cmd), is the user's own stream, read as standard input is, not a
// name in the game directory), else the file name. Returns 0 or the status, told on standard
// error.
int open_input(const char* input_name, int* fd) {
    *fd = strcmp(input_name, "-") == 0 ? STDIN_FILENO : descriptor_named(input_name);
    if (*fd >= 0)
        return check_given_input(*fd);
    char resolved[file_name_size];
    int code = open_input_resolved(input_name, fd, resolved);
    if (code)
        complain("%s: %s; nothing imported", input_name, code_name(code));
    return code;
}

// Opens the data file (for writing too: the editor's lock is a write lock) and takes its lock. A
// data file that does not exist yet is made, empty, and locked at once: two imports into a new
// file would otherwise each make one, and the later commit would put its file in the place of
// the earlier's. Returns 0 or the status.
int open_old_file() {
    int code = open_data_file_locked(kind->file_name, kind->record_size, true, "nothing imported");
    if (code)
        return code;
    snprintf(data_name, sizeof data_name, "%s", data_file.name);
    code = file_size_of(data_file.fd, &old_size);
    if (code) {
        complain("%s: %s; nothing imported", data_name, code_name(code));
        return code;
    }
    if (!options.replace && old_size % kind->record_size != 0) {
        complain(
            "%s ends in a partial record of %lld bytes; \"ksdata repair %s\" cuts it off, "
            "or --replace the whole file; nothing imported",
            data_name, (long long)(old_size % kind->record_size), data_name);
        return io_disk_read_error;
    }
    return 0;
}

// Tells what the import did, on standard output.
void report_import() {
    const char* plural = rows_taken == 1 ? "" : "s";
    if (options.replace)
        printf("%s: replaced by %lld %s%s", data_name, (long long)rows_taken, kind->singular,
               plural);
    else
        printf("%s: %lld %s%s appended, %lld in all", data_name, (long long)rows_taken,
               kind->singular, plural, (long long)(old_size / kind->record_size + rows_taken));
    if (texts_cut)
        printf(" (%lld text%s cut)", (long long)texts_cut, texts_cut == 1 ? "" : "s");
    printf("\n");
    fflush(stdout);
}

}  // namespace

int import_records(const RecordKind& import_kind, const char* input_name,
                   const ImportOptions& import_options) {
    kind = &import_kind;
    options = import_options;
    old_size = 0;
    complained = false;
    rows_taken = texts_cut = 0;
    snprintf(data_name, sizeof data_name, "%s", kind->file_name);
    input_label = strcmp(input_name, "-") == 0 ? "standard input" : input_name;
    int input_fd;
    int status = open_input(input_name, &input_fd);
    if (status)
        return status;
    status = open_old_file();
    if (!status) {
        csv_start(csv_input, input_fd);
        status = write_data_file(data_name, kind->record_size, fill_records);
        if (status && !complained)
            complain("%s: %s; the file is unchanged", data_name, code_name(status));
    }
    // A data file this import made goes again when it failed (the name still that empty file).
    if (status)
        remove_made_file();
    else
        keep_made_file();
    if (data_file.fd > 2)
        close(data_file);  // and with it the lock
    if (input_fd > STDERR_FILENO)
        close_descriptor(input_fd);
    if (!status)
        report_import();
    return status;
}
