// files.cpp: the table from system errors to result codes, and the checked system calls that the
// record files, text files, new files and names share.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "result_codes.h"

// Turns the outcome of system calls into result codes, so that callers need not interpret errno
// themselves. Both path and directory opens go through openat_retrying, which leaves errno for its
// caller to read at once. The two directory syncs open a descriptor of their own and hand it to
// finish_descriptor, which syncs, closes and keeps the earliest failure. No state is kept between
// calls.
bool directory_part(const char* name, char* dir, size_t dir_size) {
    const char* slash = strrchr(name, '/');
    if (!slash) {
        snprintf(dir, dir_size, ".");
        return false;
    }
    // A slash at index 0 is itself the directory, so one byte is kept: "/a" gives "/", while
    // "data/a" gives "data" (length 4).
    size_t length = slash == name ? 1 : (size_t)(slash - name);
    if (length >= dir_size)
        length = dir_size - 1;
    memcpy(dir, name, length);
    dir[length] = 0;
    return true;
}

int name_error_code(const char* name, int errno_value, bool writing) {
    if (errno_value == ENOENT) {
        char dir[file_name_size];
        struct stat st;
        if (directory_part(name, dir, sizeof dir) && (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)))
            return io_path_not_found;
    }
    return error_code_for(errno_value, writing);
}

int move_above_standard_streams(int* fd) {
    if (*fd > 2)
        return io_ok;
    int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    // Saved before the close below, which may overwrite errno; the old descriptor is closed even
    // when the duplication failed.
    int saved = errno;
    ::close(*fd);
    *fd = moved;
    return moved < 0 ? error_code_for(saved, false) : io_ok;
}

int open_retrying(const char* path, int flags) {
    return openat_retrying(AT_FDCWD, path, flags);
}

int openat_retrying(int dir_fd, const char* name, int flags, mode_t mode) {
    int fd;
    do
        fd = openat(dir_fd, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void start_writeback(int fd, int64_t from, int64_t to) {
    // Rounds both ends down to whole steps of 4 MiB: a write from 3 to 9 MiB starts 0 to 8, and
    // one from 5 to 7 starts nothing.
    int64_t done_from = from / writeback_step * writeback_step;
    int64_t done_to = to / writeback_step * writeback_step;
    if (done_to > done_from)
        sync_file_range(fd, (off_t)done_from, (off_t)(done_to - done_from), SYNC_FILE_RANGE_WRITE);
}

int sync_descriptor(int fd) {
    int result;
    do
        result = fsync(fd);
    while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINVAL && errno != EROFS)
        return error_code_for(errno, true);
    return io_ok;
}

int close_descriptor(int fd) {
    // Linux releases the descriptor even when close reports EINTR; retrying could close another.
    if (::close(fd) < 0 && errno != EINTR)
        return error_code_for(errno, true);
    return io_ok;
}

int finish_descriptor(int fd, bool sync, int first_code) {
    int code = first_code;
    if (sync) {
        int synced = sync_descriptor(fd);
        if (!code)
            code = synced;
    }
    // Runs even after a failed sync, so the descriptor is not leaked.
    int closed = close_descriptor(fd);
    return code ? code : closed;
}

int sync_directory_of(const char* name) {
    char dir[file_name_size];
    directory_part(name, dir, sizeof dir);
    int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return name_error_code(dir, errno, false);
    return finish_descriptor(fd, true, io_ok);
}

int sync_directory_at(int dir_fd) {
    // fsync refuses an O_PATH descriptor, so "." is opened through it to get one that can be
    // synced.
    int fd = openat_retrying(dir_fd, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return error_code_for(errno, false);
    return finish_descriptor(fd, true, io_ok);
}
