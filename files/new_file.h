// new_file.h: what the new files of console.h (start_new_file ... commit_new_file) add for their
// callers: a fresh file, which never takes the place of an entry, and the owner that drops a new
// file its caller has not committed when it goes out of scope, so that no early return leaves a
// temp. Both follow the new file's life: started, written through its descriptor, committed or
// dropped; every routine returns 0 or the result code.
#pragma once

#include <cstdint>

#include "console.h"

// Starts a new file for target as start_new_file does, for a name where no entry is: an entry
// there (a file, a link, anything; in any case) is refused with 5 before anything is made, and
// commit_new_file puts the file under the name only where still no entry is (one made meanwhile
// is refused with 5 and left as it is). The file gets mode, and this user's owner and group.
// Returns 0 or the code.
int start_fresh_file(NewFile& file, const char* target, uint32_t mode);

// The owner of a new file from its start to its commit: when it goes out of scope, a file that
// was not committed is dropped (drop_new_file), its temp removed; a committed file is left as it
// is, and a work file's commit gives back the file it replaced. It watches a file that is
// zero-filled (a global not yet used), started, or dropped or committed before.
struct NewFileGuard {
    explicit NewFileGuard(NewFile& watched) : file(watched) {}
    ~NewFileGuard() { drop_new_file(file); }
    NewFileGuard(const NewFileGuard&) = delete;
    NewFileGuard& operator=(const NewFileGuard&) = delete;

    NewFile& file;
};
