// check.cpp: ksdata check: every data file of the directory that is present is read, and each
// thing that would trouble the editor, ksmaint or the game is reported on a line of its own:
// a partial last record, a length byte above its text's capacity, a correct answer outside 1 to
// 5, a text file whose last line has no CR LF. A directory without any of them is said to be no
// game directory. Nothing is written.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data.h"
#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "open_file.h"
#include "result_codes.h"

namespace {

constexpr uint8_t end_of_text = 0x1A;  // Ctrl-Z: what follows is not text

int files_read, findings, unreadable;

// Prints one finding.
void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));
void finding(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    findings++;
}

// Reports a file that is there but could not be read.
void cannot_read(const char* name, int code) {
    printf("%s: could not be read: %s\n", name, code_name(code));
    unreadable++;
}

// Opens name when it exists; false when it is absent or could not be read (reported).
bool open_present(const char* name, int* fd, char* resolved, int64_t* size) {
    int code = open_input_resolved(name, fd, resolved);
    if (code == io_file_not_found)
        return false;
    if (!code && (code = file_size_of(*fd, size)) != 0)
        close_descriptor(*fd);
    if (code) {
        cannot_read(name, code);
        return false;
    }
    return true;
}

// Reports the length bytes above their capacity and the correct answers outside 1 to 5 of
// record number index.
void check_record(const RecordKind& kind, const char* name, const uint8_t* record, int64_t index) {
    for (int i = 0; i < kind.column_count; i++) {
        const Column& column = kind.columns[i];
        if (column.type == column_text && record[column.offset] > column.capacity)
            finding("%s record %lld: the length byte of %s is %d, above its capacity %d", name,
                    (long long)index, column.header, record[column.offset], column.capacity);
    }
    if (&kind == &question_kind) {
        int correct = get_i16(record, correct_answer_offset);
        if (correct < 1 || correct > 5)
            finding("%s record %lld: the correct answer %d is not 1 to 5", name, (long long)index,
                    correct);
    }
}

// Checks one record file, when present.
void check_record_file(const RecordKind& kind) {
    int fd;
    char name[file_name_size];
    int64_t size;
    if (!open_present(kind.file_name, &fd, name, &size))
        return;
    size_t wanted = (size_t)block_records * (size_t)kind.record_size;
    int64_t index = 0;
    size_t done = wanted;
    while (done == wanted) {
        int code = read_fully(fd, record_block, wanted, -1, &done);
        if (code) {
            close_descriptor(fd);
            cannot_read(name, code);
            return;
        }
        for (size_t at = 0; at + (size_t)kind.record_size <= done; at += (size_t)kind.record_size)
            check_record(kind, name, record_block + at, index++);
    }
    close_descriptor(fd);
    files_read++;
    int64_t left_over = size % kind.record_size;
    if (left_over)
        finding(
            "%s: %lld bytes, %lld whole records of %d and a partial one of %lld bytes "
            "(\"ksdata repair %s\" cuts it off)",
            name, (long long)size, (long long)(size / kind.record_size), kind.record_size,
            (long long)left_over, name);
}

// Checks that the text of one text file, when present, ends its last line with CR LF.
void check_text_file(const char* file_name) {
    int fd;
    char name[file_name_size];
    int64_t size;
    if (!open_present(file_name, &fd, name, &size))
        return;
    uint8_t last[2] = {0, 0};
    int64_t text_length = 0;
    size_t done = sizeof record_block;
    bool ended = false;
    while (!ended && done == sizeof record_block) {
        int code = read_fully(fd, record_block, sizeof record_block, -1, &done);
        if (code) {
            close_descriptor(fd);
            cannot_read(name, code);
            return;
        }
        const uint8_t* stop = (const uint8_t*)memchr(record_block, end_of_text, done);
        size_t text = stop ? (size_t)(stop - record_block) : done;
        ended = stop != nullptr;
        for (size_t i = text > 2 ? text - 2 : 0; i < text; i++) {
            last[0] = last[1];
            last[1] = record_block[i];
        }
        text_length += (int64_t)text;
    }
    close_descriptor(fd);
    files_read++;
    if (text_length > 0 && !(text_length >= 2 && last[0] == '\r' && last[1] == '\n'))
        finding("%s: the last line has no CR LF", name);
}

// Tells that none of the game's files is in the directory, on standard error. Returns
// status_unreadable: there was nothing to check.
int no_game_file() {
    complain(
        "no game file here (none of KSTRIVIA.DAT, KSDESC.DAT, KSPLAYER.DAT, the news and the "
        "bulletin); is this the game directory?");
    return status_unreadable;
}

}  // namespace

int check_files() {
    files_read = findings = unreadable = 0;
    const RecordKind* const kinds[] = {&question_kind, &description_kind, &player_kind};
    for (const RecordKind* kind : kinds)
        check_record_file(*kind);
    for (int i = 0; i < text_file_count; i++)
        check_text_file(text_file_names[i]);
    if (files_read == 0 && unreadable == 0)
        return no_game_file();
    printf("ksdata check: %d file%s read, %d finding%s", files_read, files_read == 1 ? "" : "s",
           findings, findings == 1 ? "" : "s");
    if (unreadable)
        printf(", %d file%s could not be read", unreadable, unreadable == 1 ? "" : "s");
    printf("\n");
    fflush(stdout);
    if (unreadable)
        return status_unreadable;
    return findings ? status_rejected : status_done;
}
