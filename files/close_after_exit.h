// close_after_exit.h: a file let go of after the program: a second descriptor of it held past its
// replacement, closed by a child once the program has ended. Nothing here fails the program: a
// descriptor that cannot be had is -1, a child that cannot be made closes at once.
#pragma once

#include "record_file.h"

// A second descriptor of the open record file (3 or above, close-on-exec), which outlives the
// file's close and the replacement of its name: for close_after_exit. -1 when none can be had.
int hold_file(const RecordFile& file);
// Closes the count descriptors of fds only after this program has ended, in one child that keeps
// nothing else open (by the time this returns: not the standard streams, not a lock): the last
// close of a file whose name is gone frees its blocks, which takes long on a file system that
// discards what it frees, and nothing of the program needs to wait for it. Those below 0 are
// skipped. Returns the child's process id, or 0 when there was none to close or no child could
// be made and they were closed at once.
int close_after_exit(const int* fds, int count);
// The size from which a replaced file is worth holding for close_after_exit: below it, its blocks
// are freed in less time than the child takes to start.
constexpr int64_t held_file_bytes = 1 << 20;
