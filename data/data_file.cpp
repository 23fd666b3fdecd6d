// data_file.cpp: how ksdata opens, locks and replaces the game's data files, and how it words a
// failed file operation. lock_data_file and write_data_file stand in for the file layer's shared
// lock and safe replacement; every write of a data file goes through write_data_file.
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

// 0666 less the umask: the mode a new file gets.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file that a write to target reaches: the file a symbolic link points to (so that the link
// stays a link), else target itself. Returns 0 or the code.
int real_target(const char* target, char* real) {
    struct stat st;
    if (lstat(target, &st) != 0 || !S_ISLNK(st.st_mode)) {
        snprintf(real, file_name_size, "%s", target);
        return 0;
    }
    char path[PATH_MAX];
    if (realpath(target, path) == nullptr)
        return name_error_code(target, errno, false);
    size_t length = strlen(path);
    if (length >= (size_t)file_name_size)
        return io_path_not_found;
    memcpy(real, path, length + 1);
    return 0;
}

// Makes the temp file beside target and opens it as a record file. Returns 0 or the code; on
// success temp_name holds its name.
int open_temp_beside(const char* target, int record_size, RecordFile& temp, char* temp_name) {
    const char* slash = strrchr(target, '/');
    int dir_length = slash ? (int)(slash - target) + 1 : 0;
    const char* base = target + dir_length;
    if (snprintf(temp_name, file_name_size, "%.*s.%s.ksdata-XXXXXX", dir_length, target, base) >=
        file_name_size)
        return io_path_not_found;
    int fd = mkstemp(temp_name);
    if (fd < 0)
        return name_error_code(temp_name, errno, true);
    int code = open_existing(temp, temp_name, record_size);
    struct stat made, opened;
    // The name must still be the file mkstemp made.
    if (!code && (fstat(fd, &made) != 0 || fstat(temp.fd, &opened) != 0 || made.st_ino != opened.st_ino ||
                  made.st_dev != opened.st_dev)) {
        close(temp);
        code = io_access_denied;
    }
    close_descriptor(fd);
    if (code)
        unlink(temp_name);
    return code;
}

// Gives the open temp the owner, group and mode that the new file is to have. Returns 0 or the
// code (a file of another owner that this user may not make is refused, not given to this user).
int set_owner_and_mode(int fd, const struct stat* old, mode_t mode) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return error_code_for(errno, true);
    if (old && (st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
        fchown(fd, old->st_uid, old->st_gid) != 0)
        return error_code_for(errno, true);
    if (fchmod(fd, mode) != 0)
        return error_code_for(errno, true);
    return 0;
}

}  // namespace

int lock_data_file(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EWOULDBLOCK)
            return io_access_denied;
        if (errno != EINTR)
            return error_code_for(errno, true);
    }
}

int write_data_file(const char* target, int record_size, int (*fill)(RecordFile& temp)) {
    char real[file_name_size], temp_name[file_name_size];
    int code = real_target(target, real);
    if (code)
        return code;
    struct stat old;
    bool exists = stat(real, &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return io_access_denied;
    if (exists && old.st_nlink > 1)
        return io_access_denied;  // a rename would part it from its other names
    RecordFile& temp = temp_file;
    code = open_temp_beside(real, record_size, temp, temp_name);
    if (code)
        return code;
    set_append_buffering(temp, true);
    code = fill(temp);
    if (!code)
        code = set_owner_and_mode(temp.fd, exists ? &old : nullptr,
                                  exists ? old.st_mode & 07777 : new_file_mode());
    int closed = close(temp);
    if (!code)
        code = closed;
    if (!code)
        code = replace_file(temp_name, real);
    if (code)
        unlink(temp_name);
    return code;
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
