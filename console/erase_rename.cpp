// erase_rename.cpp: the operations on closed files by name: erase, rename_to (refusing an existing
// new name) and replace_file (renaming a finished file over its target, durably, keeping what the
// target keeps: its mode, owner and group, and a link that leads to it).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "files.h"

// Returns 0 when the entry resolved exists, else the code for its absence.
static int must_exist(const char* resolved) {
    struct stat st;
    return lstat(resolved, &st) == 0 ? io_ok : name_error_code(resolved, errno, false);
}

// Resolves both names of a rename, the first of which must exist. Returns 0 or the code.
static int resolve_rename(const char* name, const char* new_name, char* from, char* to) {
    int code = resolve_checked(name, from);
    if (!code)
        code = resolve_checked(new_name, to);
    return code ? code : must_exist(from);
}

int erase(const char* name) {
    note_io_file(name);
    char resolved[file_name_size];
    int code = resolve_checked(name, resolved);
    if (code)
        return code;
    if (unlink(resolved) < 0)
        return name_error_code(resolved, errno, true);
    return io_ok;
}

// Syncs the directories that hold from and to (once when they are the same).
static int sync_both_directories(const char* from, const char* to) {
    int code = sync_directory_of(to);
    const char* from_slash = strrchr(from, '/');
    const char* to_slash = strrchr(to, '/');
    size_t from_dir = from_slash ? (size_t)(from_slash - from) : 0;
    size_t to_dir = to_slash ? (size_t)(to_slash - to) : 0;
    if (!code && (from_dir != to_dir || memcmp(from, to, from_dir) != 0))
        code = sync_directory_of(from);
    return code;
}

// Renames from to to unless to exists; falls back to link and unlink where the file system
// cannot refuse an existing target itself.
static int rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return io_ok;
    if (errno != EINVAL && errno != ENOSYS)
        return name_error_code(to, errno, true);
    if (link(from, to) < 0)
        return name_error_code(to, errno, true);
    if (unlink(from) < 0)
        return name_error_code(from, errno, true);
    return io_ok;
}

int rename_to(const char* name, const char* new_name) {
    note_io_file(name);
    char from[file_name_size], to[file_name_size];
    int code = resolve_rename(name, new_name, from, to);
    if (code)
        return code;
    struct stat st;
    if (lstat(to, &st) == 0)  // resolve_name found it, in some spelling
        return io_access_denied;
    code = rename_no_replace(from, to);
    return code ? code : sync_both_directories(from, to);
}

// The file at place (the target's place, on another file system than from, where a link led):
// a copy of from made there as a new file and committed, then from erased. Returns 0 or the code.
static int replace_by_copy(const char* from, const NewFile& place) {
    int from_fd = open_retrying(from, O_RDONLY | O_NOFOLLOW);
    if (from_fd < 0)
        return name_error_code(from, errno, false);
    static NewFile copy;
    int code = start_new_file(copy, place.target, from_fd);
    if (!code) {
        code = copy_descriptor(from_fd, copy.fd);
        if (code)
            drop_new_file(copy);
        else
            code = commit_new_file(copy);
    }
    close_descriptor(from_fd);
    if (!code && unlink(from) < 0)
        code = name_error_code(from, errno, true);
    return code ? code : sync_directory_of(from);
}

int replace_file(const char* name, const char* target) {
    note_io_file(target);
    char from[file_name_size];
    NewFile place;
    int code = resolve_checked(name, from);
    if (!code)
        code = must_exist(from);
    if (!code)
        code = place_new_file(place, target, -1);
    if (code)
        return code;
    // The file should be durable already; then the sync costs nothing.
    int fd = open_retrying(from, O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return name_error_code(from, errno, false);
    code = place.replaces ? give_attributes(fd, place) : io_ok;
    code = finish_descriptor(fd, true, code);
    if (code)
        return code;
    if (rename(from, place.target) < 0)
        return errno == EXDEV ? replace_by_copy(from, place) : name_error_code(place.target, errno, true);
    return sync_both_directories(from, place.target);
}
