// close_after_exit.cpp: letting go of a replaced file after the program has ended. The last close
// of a file whose name is gone frees its blocks; on a file system that discards what it frees that
// takes some 50 ms per 100 MB, and every other change on that file system waits meanwhile, so it
// is left to a child that goes on after the program instead of holding up the program's last steps.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "close_after_exit.h"
#include "full_io.h"
#include "record_file.h"

int hold_file(const RecordFile& file) {
    if (file.fd < 0)
        return -1;
    return fcntl(file.fd, F_DUPFD_CLOEXEC, 3);
}

// Closes every descriptor of this process but the count in keep (different ones, in rising order).
static void close_all_but(const int* keep, int count) {
    // The gaps before, between and after the kept ones, a range at a time.
    unsigned first = 0;
    bool closed = true;
    for (int i = 0; i < count && closed; i++) {
        unsigned kept = (unsigned)keep[i];
        if (kept > first)
            closed = close_range(first, kept - 1, 0) == 0;
        first = kept + 1;
    }
    if (closed && close_range(first, ~0U, 0) == 0)
        return;
    // A kernel without close_range: one by one, as far as descriptors go.
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 0, i = 0; fd < limit; fd++) {
        if (i < count && fd == keep[i])
            i++;
        else
            close(fd);
    }
}

// Closes the count descriptors of fds that are 0 or above.
static void close_each(const int* fds, int count) {
    for (int i = 0; i < count; i++)
        if (fds[i] >= 0)
            close(fds[i]);
}

// Keeps in keep the descriptors of fds that are 0 or above, and the two given, in rising order,
// without repeats; returns how many.
static int kept_descriptors(const int* fds, int count, int gate, int ready, int* keep) {
    int kept = 0;
    // Each one goes in at its place among the few kept so far, unless it is there already.
    auto keep_one = [&](int fd) {
        int at = 0;
        while (at < kept && keep[at] < fd)
            at++;
        if (at < kept && keep[at] == fd)
            return;
        for (int j = kept; j > at; j--)
            keep[j] = keep[j - 1];
        keep[at] = fd;
        kept++;
    };
    for (int i = 0; i < count; i++)
        if (fds[i] >= 0)
            keep_one(fds[i]);
    keep_one(gate);
    keep_one(ready);
    return kept;
}

// The most descriptors one call lets go of.
constexpr int held_limit = 8;

int close_after_exit(const int* fds, int count) {
    int held = 0;
    for (int i = 0; i < count; i++)
        held += fds[i] >= 0;
    if (held == 0)
        return 0;
    // The child goes on when the gate's writing end closes, which is when this program ends: its
    // close of the files is then the last. It closes its end of ready once it holds nothing else.
    int gate[2], ready[2];
    if (count > held_limit || pipe2(gate, O_CLOEXEC) < 0) {
        close_each(fds, count);
        return 0;
    }
    if (pipe2(ready, O_CLOEXEC) < 0) {
        close(gate[0]);
        close(gate[1]);
        close_each(fds, count);
        return 0;
    }
    pid_t child = fork();
    if (child == 0) {
        // Nothing else is kept: not the standard streams (a reader of the program's output sees
        // its end with the program's), not the lock of the program (the next run may take it as
        // soon as this program has ended).
        close(gate[1]);  // or the gate never opens
        int keep[held_limit + 2];
        close_all_but(keep, kept_descriptors(fds, count, gate[0], ready[1], keep));
        close(ready[1]);
        uint8_t byte;
        size_t got;
        (void)read_some(gate[0], &byte, 1, &got);
        close_each(fds, count);
        _exit(0);
    }
    close(gate[0]);
    close(ready[1]);
    close_each(fds, count);
    if (child < 0) {
        close(gate[1]);
    } else {
        uint8_t byte;
        size_t got;
        (void)read_some(ready[0], &byte, 1, &got);
    }
    close(ready[0]);
    return child < 0 ? 0 : (int)child;
}
