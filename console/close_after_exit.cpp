// close_after_exit.cpp: letting go of a replaced file after the program has ended. The last close
// of a file whose name is gone frees its blocks; on a file system that discards what it frees that
// takes some 50 ms per 100 MB, and every other change on that file system waits meanwhile, so it
// is left to a child that goes on after the program instead of holding up the program's last steps.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "console.h"

int hold_file(const RecordFile& file) {
    if (file.fd < 0)
        return -1;
    return fcntl(file.fd, F_DUPFD_CLOEXEC, 3);
}

// Closes the descriptors first to last (none when first > last); false when close_range cannot.
static bool close_between(unsigned first, unsigned last) {
    return first > last || close_range(first, last, 0) == 0;
}

// Closes every descriptor of this process but keep_a and keep_b (two different ones).
static void close_all_but(int keep_a, int keep_b) {
    unsigned low = (unsigned)(keep_a < keep_b ? keep_a : keep_b);
    unsigned high = (unsigned)(keep_a < keep_b ? keep_b : keep_a);
    if ((low == 0 || close_between(0, low - 1)) && close_between(low + 1, high - 1) &&
        close_between(high + 1, ~0U))
        return;
    // A kernel without close_range: one by one, as far as descriptors go.
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 0; fd < limit; fd++)
        if (fd != keep_a && fd != keep_b)
            close(fd);
}

int close_after_exit(int fd) {
    if (fd < 0)
        return 0;
    // The child goes on when the gate's writing end closes, which is when this program ends: its
    // close of fd is then the last.
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) < 0) {
        close(fd);
        return 0;
    }
    pid_t child = fork();
    if (child == 0) {
        // Nothing else is kept: not the standard streams (a reader of the program's output sees
        // its end at once), not a lock the program held.
        close_all_but(fd, gate[0]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(fd);
        _exit(0);
    }
    close(gate[0]);
    close(fd);
    if (child < 0) {
        close(gate[1]);
        return 0;
    }
    return (int)child;
}
