// names.h: file names resolved one component at a time from a directory descriptor, the last one
// matched without regard to case, and a link followed only under the link rule. A resolve_place
// holds its directory open until close_place; every routine returns 0 or the result code, never
// halts.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "files.h"

// Writes into resolved the name of the directory entry that matches name without regard to case
// (the exact spelling first when several match, else the lowest in byte order), or name itself
// when none does. A name with a directory part is matched in that directory, reached one part at
// a time with the links on the way followed only as start_new_file allows. Returns 0 (also when
// no entry matches or a directory on the way is missing: the name's use shows that) or the code
// of a directory that could not be searched, or of a link on the way refused (5); the name is
// then left as given, but must not be used: it could make a second file beside the one meant, or
// miss one that exists. A name that does not fit in resolved_size is 3, with an empty name.
[[nodiscard]] int resolve_name(const char* name, char* resolved, size_t resolved_size);

// Calls visit with the name of every entry of the open directory dir_fd and data. Returns 0, or
// the code of a directory that could not be read to its end.
int each_directory_entry(int dir_fd, void (*visit)(const char* name, void* data), void* data);

// Links followed one after the other on the way to a file before the name counts as a loop
// (path not found).
constexpr int max_link_steps = 8;

// Where a name leads: the directory that holds its last entry, open, and that entry's spelling
// there. Every directory on the way was opened from the one before it, so the *at calls on dir_fd
// reach what was checked, whatever is put under the names on the way meanwhile.
struct Place {
    int dir_fd;                 // the directory, an O_PATH descriptor, 3 or above; -1 when none
    char base[file_name_size];  // the entry in it: its spelling there, or as given when absent
    char name[file_name_size];  // the name as given, its last part spelled as the entry is
    char path[file_name_size];  // the name with the links on the way followed (for messages)
    bool exists;                // an entry is there
    struct stat st;             // what it is (lstat); no link when the last link was followed
};

// Resolves name one component at a time from "/" (an absolute name) or the current directory.
// Each directory is opened from the one before it (O_PATH, O_NOFOLLOW); a link on the way is
// followed only when no one but the owner of the directory that holds it may write that
// directory, or the link belongs to that owner or to the effective user, as the kernel's
// protected_symlinks rule would allow (any other is refused with 5), and at most max_link_steps
// of them (then 3). The last component is matched without regard to case in the directory reached
// (the exact spelling first, else the lowest in byte order, read from that directory's
// descriptor); it is followed in turn when it is a link and follow_last is set (a link's text is
// taken as it is spelled). A directory on the way that is missing, or a file in the way, is 3.
// On success *place holds the directory open until close_place.
int resolve_place(const char* name, bool follow_last, Place* place);
// Closes the directory of place, if open.
void close_place(Place* place);

// Follows the links at name (already resolved) to the file they lead to, component by component
// as resolve_place does, and writes its name into place (file_name_size bytes): name itself when
// no link is on the way. *st receives what the place holds and *exists whether there is anything.
// Returns 0 or the code (5 for a link that may not be followed).
int follow_links(const char* name, char* place, struct stat* st, bool* exists);
