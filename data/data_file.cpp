// data_file.cpp: how ksdata opens, locks and replaces the game's data files, and how it words a
// failed file operation. Every write of a data file goes through write_data_file, a new file of
// the file layer put in the old one's place; the lock is the one the editor takes, on the file
// that the name leads to once it is locked.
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
#include "error_words.h"
#include "locks.h"
#include "new_file.h"
#include "open_file.h"
#include "record_file.h"
#include "result_codes.h"

int open_data_file_locked(const char* name, int record_size, bool create,
                          const char* nothing_done) {
    LockRefusal refusal;
    int code = open_locked(data_file, name, record_size, create, &refusal);
    if (refusal == lock_refusal_in_use)
        complain("%s is locked: ksedit or an import has it open; %s", data_file.name, nothing_done);
    else if (refusal == lock_refusal_kept_replaced)
        complain("%s kept being replaced by another program while it was opened; %s", name,
                 nothing_done);
    else if (code)
        complain("%s: %s; %s", name, code_name(code), nothing_done);
    return code;
}

int write_data_file(const char* target, int record_size, int (*fill)(RecordFile& temp)) {
    NewFile& out = new_data_file;
    NewFileGuard guard(out);  // a file not committed is dropped on every return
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
    if (code)
        return code;
    return commit_new_file(out);
}

int descriptor_named(const char* name) {
    const char* const streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; fd++)
        if (strcmp(name, streams[fd]) == 0)
            return fd;
    const char* const prefixes[] = {"/dev/fd/", "/proc/self/fd/"};
    for (const char* prefix : prefixes) {
        size_t length = strlen(prefix);
        if (strncmp(name, prefix, length) != 0)
            continue;
        const char* digits = name + length;
        int fd = 0;
        for (const char* at = digits; *at; at++) {
            if (*at < '0' || *at > '9' || fd > 99999)
                return -1;
            fd = fd * 10 + (*at - '0');
        }
        return *digits ? fd : -1;
    }
    return -1;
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

void complain(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "ksdata: %s\n", line);
}
