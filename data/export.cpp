// export.cpp: ksdata export: a record file as CSV, one header row and one row per record in
// record order, each text's bytes as their glyphs; the file is only read, and a file given with
// -o is replaced only by a whole export.
#include <sys/stat.h>

#include <cstring>

#include "counted_string.h"
#include "data.h"
#include "error_words.h"
#include "file_state.h"
#include "files.h"
#include "full_io.h"
#include "open_file.h"
#include "program_start.h"
#include "result_codes.h"

namespace {

// Writes the header row of kind.
void write_header(const RecordKind& kind) {
    for (int i = 0; i < kind.column_count; i++) {
        if (i > 0)
            output_bytes(",", 1);
        output_bytes(kind.columns[i].header, strlen(kind.columns[i].header));
    }
    output_bytes("\n", 1);
}

// Writes one column of record number index.
void write_column(const RecordKind& kind, const Column& column, const uint8_t* record,
                  int64_t index) {
    switch (column.type) {
        case column_text:
            output_text_field(record + column.offset + 1,
                              counted_length(record + column.offset, column.capacity),
                              kind.column_count == 1);
            break;
        case column_int16: output_int(get_i16(record, column.offset)); break;
        case column_int32: output_int(get_i32(record, column.offset)); break;
        case column_record_number: output_int(index); break;
        case column_free:
            output_bytes(record[column.offset] == 0 ? "yes" : "no",
                         record[column.offset] == 0 ? 3 : 2);
            break;
    }
}

// Writes the row of record number index.
void write_row(const RecordKind& kind, const uint8_t* record, int64_t index) {
    for (int i = 0; i < kind.column_count; i++) {
        if (i > 0)
            output_bytes(",", 1);
        write_column(kind, kind.columns[i], record, index);
    }
    output_bytes("\n", 1);
}

// Writes a row for every whole record of fd. Returns 0 or the read's code; *left_over gets the
// bytes of a partial last record.
int write_rows(const RecordKind& kind, int fd, int* left_over) {
    size_t wanted = (size_t)block_records * (size_t)kind.record_size;
    int64_t index = 0;
    for (;;) {
        size_t done;
        int code = read_fully(fd, record_block, wanted, -1, &done);
        if (code)
            return code;
        size_t whole = done / (size_t)kind.record_size;
        for (size_t i = 0; i < whole; i++)
            write_row(kind, record_block + i * (size_t)kind.record_size, index++);
        if (done < wanted) {
            *left_over = (int)(done % (size_t)kind.record_size);
            return 0;
        }
    }
}

// True when name is an existing entry that is the open file fd itself.
// A name whose way cannot be searched is not: the output's own open reports that.
bool is_same_file(const char* name, int fd) {
    FileState named;
    struct stat st;
    return named_file_state(name, &named) == io_ok && named.exists && fstat(fd, &st) == 0 &&
           named.device == (uint64_t)st.st_dev && named.inode == (uint64_t)st.st_ino;
}

}  // namespace

int export_records(const RecordKind& kind, const char* output_name) {
    int fd;
    char resolved[file_name_size];
    int code = open_input_resolved(kind.file_name, &fd, resolved);
    if (code) {
        complain("%s: %s%s", kind.file_name, code_name(code),
                 code == io_file_not_found ? " (is this the game directory?)" : "");
        return code;
    }
    if (output_name && is_same_file(output_name, fd)) {
        complain("-o %s would write over the file being exported", output_name);
        close_descriptor(fd);
        return usage_error_status;
    }
    code = open_export_output(output_name);
    if (code) {
        complain("%s: %s", output_name, code_name(code));
        close_descriptor(fd);
        return code;
    }
    write_header(kind);
    int left_over = 0;
    code = write_rows(kind, fd, &left_over);
    close_descriptor(fd);
    int output_code = output_close(code == 0);  // a file cut short by a failed read is dropped
    if (code) {
        complain("%s: %s", resolved, code_name(code));
        return code;
    }
    if (output_code && output_name) {
        complain("%s: %s", output_name, code_name(output_code));
        return output_code;
    }
    if (output_code) {  // a reader of standard output that has gone wanted no more: no line
        if (!output_reader_has_gone())
            complain("standard output: %s", code_name(output_code));
        return status_output_failed;
    }
    if (left_over) {
        complain(
            "%s ends in a partial record of %d bytes, which was not exported; "
            "\"ksdata repair %s\" cuts it off",
            resolved, left_over, resolved);
        return status_rejected;
    }
    return status_done;
}
