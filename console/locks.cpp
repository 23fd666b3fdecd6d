// locks.cpp: locks that other programs can honour, taken without waiting so that a second program
// finds out at once: flock(2) on a directory, a whole-file fcntl(2) write lock on a record file.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "console.h"
#include "files.h"

// Opens path as a directory, read-only and close-on-exec, so that no program it starts holds it.
int open_directory(const char* path, int* fd) {
    *fd = open_retrying(path, O_RDONLY | O_DIRECTORY);
    return *fd < 0 ? name_error_code(path, errno, false) : io_ok;
}

// Takes the lock; another holder is io_access_denied, as the platform reports a file in use.
int lock_exclusive(int fd) {
    int result;
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return io_ok;
    return errno == EWOULDBLOCK ? io_access_denied : error_code_for(errno, false);
}

int lock_descriptor(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int result;
    do
        result = fcntl(fd, F_SETLK, &whole);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return io_ok;
    return errno == EACCES || errno == EAGAIN ? io_access_denied : error_code_for(errno, false);
}

// The lock on an open record file: a write lock on the whole file (fcntl), which belongs to the
// program rather than to one descriptor, so that only another program conflicts with it; it goes
// when the program closes any descriptor of the file. 103 when the file is not open.
int lock_record_file(RecordFile& file) {
    note_io_file(file.name);
    if (file.fd <= 2)
        return io_file_not_open;
    return lock_descriptor(file.fd);
}
