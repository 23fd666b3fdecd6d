// file_state.h: what a file is and how it stands, read before and after a change to tell whether
// someone else changed it meanwhile, and the room and limits a write meets. Every call returns 0
// or the result code, never halts.
#pragma once

#include <cstdint>

#include "record_file.h"

// What a file is and how it stands: the same device and inode is the same file; size and
// modification time tell whether it was written since.
struct FileState {
    bool exists;
    uint64_t device, inode;
    int64_t size;
    int64_t modified_seconds, modified_nanoseconds;
};
// The state of the open record file (fstat).
int open_file_state(const RecordFile& file, FileState* state);
// The state of the file name names (matched without regard to case, a link followed); a name that
// is not there gives exists false and 0.
int named_file_state(const char* name, FileState* state);
// True when both are the same existing file.
bool same_file(const FileState& a, const FileState& b);
// True when nothing changed between a and b: both absent, or the same file with the same size and
// modification time.
bool same_file_state(const FileState& a, const FileState& b);
// The bytes that this user may still write on the file system that holds path, into *bytes; -1
// when the file system does not tell.
int free_room(const char* path, int64_t* bytes);
// The largest file this program may write (ulimit -f), or -1 when there is no limit.
int64_t file_size_limit();
