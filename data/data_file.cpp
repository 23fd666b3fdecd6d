// data_file.cpp: how ksdata opens, locks and replaces the game's data files, and how it words a
// failed file operation. Every write of a data file goes through write_data_file, a new file of
// the file layer put in the old one's place; the lock is the one the editor takes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data.h"
#include "files.h"

namespace {

struct CodeText {
    int code;
    const char* text;
};

const CodeText code_texts[] = {
    {io_file_not_found, "file not found"},
    {io_path_not_found, "path not found"},
    {io_too_many_open_files, "too many open files"},
    {io_access_denied, "access denied"},
    {io_disk_read_error, "disk read error (the file ends inside a record)"},
    {io_disk_write_error, "disk write error (disk full)"},
    {io_file_not_open, "file not open"},
    {io_write_protected, "the file system is read-only"},
    {io_drive_not_ready, "drive not ready"},
    {io_seek_error, "seek error (not a regular file)"},
    {io_write_fault, "I/O error while writing"},
    {io_read_fault, "I/O error while reading"},
};

}  // namespace

int lock_data_file(int fd) {
    return lock_descriptor(fd);
}

int write_data_file(const char* target, int record_size, int (*fill)(RecordFile& temp)) {
    NewFile& out = new_data_file;
    int code = start_new_file(out, target, -1);
    if (code)
        return code;
    RecordFile& temp = temp_file;
    code = open_new_record_file(temp, out, record_size);
    if (!code) {
        set_append_buffering(temp, true);
        code = fill(temp);
        int closed = close(temp);
        if (!code)
            code = closed;
    }
    if (code) {
        drop_new_file(out);
        return code;
    }
    return commit_new_file(out);
}

int open_for_reading(const char* name, int* fd, char* resolved) {
    return open_resolved(name, O_RDONLY, fd, resolved);
}

int file_size_of(int fd, int64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return error_code_for(errno, false);
    if (!S_ISREG(st.st_mode))
        return io_seek_error;
    *size = st.st_size;
    return 0;
}

const char* code_words(int code) {
    for (const CodeText& entry : code_texts)
        if (entry.code == code)
            return entry.text;
    return "system error";
}

void complain(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "ksdata: %s\n", line);
}
