// full_io.cpp: whole reads and writes of a descriptor, which every layer's output and input go
// through.
#include "full_io.h"

#include <cerrno>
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
