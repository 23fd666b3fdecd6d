// files.cpp: the table from system errors to result codes, and the checked system calls that the
// record files, text files, new files and names share.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"

struct ErrnoCode {
    int errno_value;
    int code;
};

// errno values and their codes; EIO is decided by the direction, anything absent is 162.
static const ErrnoCode errno_codes[] = {
    {ENOENT, io_file_not_found},
    {ENOTDIR, io_path_not_found},
    {ENAMETOOLONG, io_path_not_found},
    {ELOOP, io_path_not_found},
    {EMFILE, io_too_many_open_files},
    {ENFILE, io_too_many_open_files},
    {EACCES, io_access_denied},
    {EPERM, io_access_denied},
    {EISDIR, io_access_denied},
    {EEXIST, io_access_denied},
    {ENOTEMPTY, io_access_denied},
    {ETXTBSY, io_access_denied},
    {EBUSY, io_access_denied},
    {EBADF, io_file_not_open},
    {EROFS, io_write_protected},
    {ENXIO, io_drive_not_ready},
    {ENODEV, io_drive_not_ready},
    {ESPIPE, io_seek_error},
    {ENOSPC, io_disk_write_error},
    {EDQUOT, io_disk_write_error},
    {EFBIG, io_disk_write_error},
};

int error_code_for(int errno_value, bool writing) {
    if (errno_value == 0)
        return io_ok;
    if (errno_value == EIO)
        return writing ? io_write_fault : io_read_fault;
    for (const ErrnoCode& entry : errno_codes)
        if (entry.errno_value == errno_value)
            return entry.code;
    return io_general_failure;
}

bool directory_part(const char* name, char* dir, size_t dir_size) {
    const char* slash = strrchr(name, '/');
    if (!slash) {
        snprintf(dir, dir_size, ".");
        return false;
    }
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

// Takes the descriptor fd just opened with flags (O_NONBLOCK among them) as a regular file:
// anything else is refused with 5, and the open's O_NONBLOCK is cleared again, so that reads and
// writes wait as they should. Stores its fstat in *st. Returns 0 or the code; fd is closed after a
// failure.
static int take_regular_file(int fd, int flags, struct stat* st) {
    int code = io_ok;
    if (fstat(fd, st) != 0)
        code = error_code_for(errno, false);
    else if (!S_ISREG(st->st_mode))
        code = io_access_denied;
    else if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        code = error_code_for(errno, false);
    if (code)
        close(fd);
    return code;
}

int open_regular_at(int dir_fd, const char* base, int flags, int* fd, struct stat* st) {
    *fd = -1;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // Without waiting: a fifo put under the name would otherwise hold the open until a writer
    // (or reader) comes, which may be never.
    int opened = openat_retrying(dir_fd, base, flags | O_NOFOLLOW | O_NONBLOCK);
    if (opened < 0)
        // A link now, where the name was resolved to no link: put there meanwhile, not followed.
        return errno == ELOOP ? io_access_denied : error_code_for(errno, writing);
    int code = move_above_standard_streams(&opened);
    struct stat own;
    if (!code)
        code = take_regular_file(opened, flags, st ? st : &own);
    if (!code)
        *fd = opened;
    return code;
}

int open_resolved(const char* name, int flags, int* fd, char* resolved, struct stat* st) {
    *fd = -1;
    snprintf(resolved, file_name_size, "%s", name);
    Place place;
    int code = resolve_place(name, true, &place);
    if (code)
        return code;
    snprintf(resolved, file_name_size, "%s", place.name);
    if (place.exists && !S_ISREG(place.st.st_mode))
        code = io_access_denied;  // a directory, device, fifo or socket is never opened
    else if (!place.exists && !(flags & O_CREAT))
        code = io_file_not_found;
    else
        code = open_regular_at(place.dir_fd, place.base, flags, fd, st);
    close_place(&place);
    return code;
}

int open_input_file(const char* name, int* fd) {
    char resolved[file_name_size];
    return open_input_resolved(name, fd, resolved);
}

int open_input_resolved(const char* name, int* fd, char* resolved) {
    note_io_file(name);
    return open_resolved(name, O_RDONLY, fd, resolved);
}

void start_writeback(int fd, int64_t from, int64_t to) {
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
    int fd = openat_retrying(dir_fd, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return error_code_for(errno, false);
    return finish_descriptor(fd, true, io_ok);
}
