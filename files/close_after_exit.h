// close_after_exit.h: a file let go of after the program: a second descriptor of it held past its
// replacement, closed by a child once the program has ended. Nothing here fails the program: a
// descriptor that cannot be had is -1, a child that cannot be made closes at once.
#pragma once

#include "record_file.h"

// A second descriptor of the open record file (3 or above, close-on-exec), which outlives the
// file's close and the replacement of its name: for close_after_exit. -1 when none can be had.
int hold_file(const RecordFile& file);
// Closes fd only after this program has ended, in a child that keeps nothing else open (by the
// time this returns: not the standard streams, not a lock): the last close of a file whose name
// is gone frees its blocks, which takes long on a file system that discards what it frees, and
// nothing of the program needs to wait for it. Returns the child's process id, or 0 when no child
// could be made and fd was closed at once. No-op for fd < 0.
int close_after_exit(int fd);
