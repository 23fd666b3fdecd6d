// full_io.cpp: the loops over read, write, ftruncate and fallocate that retry after EINTR and go
// on after short counts, written once for the whole tree: every layer's output and input go
// through them.
#include "full_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "result_codes.h"

int write_fully(int fd, const uint8_t* data, size_t length, int64_t offset, size_t* done) {
    *done = 0;
    while (*done < length) {
        ssize_t n = offset < 0 ? write(fd, data + *done, length - *done)
                               : pwrite(fd, data + *done, length - *done, (off_t)(offset + *done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_code_for(errno, true);
        if (n == 0)  // no progress and no reason given: treat as a full disk rather than spin
            return io_disk_write_error;
        *done += (size_t)n;
    }
    return io_ok;
}

int read_fully(int fd, uint8_t* data, size_t length, int64_t offset, size_t* done) {
    *done = 0;
    while (*done < length) {
        ssize_t n = offset < 0 ? read(fd, data + *done, length - *done)
                               : pread(fd, data + *done, length - *done, (off_t)(offset + *done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_code_for(errno, false);
        if (n == 0)
            break;
        *done += (size_t)n;
    }
    return io_ok;
}

// The buffer of copy_descriptor.
static uint8_t copy_buffer[1 << 16];

int copy_descriptor(int from_fd, int to_fd) {
    for (;;) {
        size_t got, put;
        int code = read_fully(from_fd, copy_buffer, sizeof copy_buffer, -1, &got);
        if (code == 0 && got > 0)
            code = write_fully(to_fd, copy_buffer, got, -1, &put);
        if (code != 0 || got < sizeof copy_buffer)
            return code;
    }
}

int truncate_descriptor(int fd, int64_t length) {
    int result;
    do
        result = ftruncate(fd, (off_t)length);
    while (result < 0 && errno == EINTR);
    return result < 0 ? error_code_for(errno, true) : io_ok;
}

int read_some(int fd, uint8_t* data, size_t length, size_t* got) {
    *got = 0;
    ssize_t n;
    do
        n = read(fd, data, length);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return error_code_for(errno, false);
    *got = (size_t)n;
    return io_ok;
}

int reserve_room(int fd, int mode, int64_t at, int64_t length) {
    int result;
    do
        result = fallocate(fd, mode, (off_t)at, (off_t)length);
    while (result < 0 && errno == EINTR);
    return result < 0 ? error_code_for(errno, true) : io_ok;
}
