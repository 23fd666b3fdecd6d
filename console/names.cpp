// names.cpp: file names matched without regard to case. The programs spell one file in several
// cases, so every file operation looks its name up in the directory through resolve_name.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "files.h"

// Directory entries are read into this fixed buffer, so that a lookup allocates nothing.
static uint8_t directory_buffer[32768];

char fold_case(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (fold_case(*a) != fold_case(*b))
            return false;
    return *a == *b;
}

// Opens the directory that holds a name whose last part starts at base; -1 (errno set) when it
// cannot.
static int open_directory_of(const char* name, const char* base) {
    char dir[file_name_size];
    size_t length = (size_t)(base - name);
    if (length == 0) {
        strcpy(dir, ".");
    } else {
        memcpy(dir, name, length);  // keeps the slash, so "/x" gives "/"
        dir[length] = 0;
    }
    return open_retrying(dir, O_RDONLY | O_DIRECTORY);
}

int each_directory_entry(int dir_fd, void (*visit)(const char* name, void* data), void* data) {
    for (;;) {
        ssize_t n = getdents64(dir_fd, directory_buffer, sizeof directory_buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_code_for(errno, false);
        if (n == 0)
            return io_ok;
        for (ssize_t at = 0; at < n;) {
            const dirent64* entry = (const dirent64*)(directory_buffer + at);
            at += entry->d_reclen;
            visit(entry->d_name, data);
        }
    }
}

// What find_entry looks for and has found.
struct EntrySearch {
    const char* base;
    char* best;
    bool found;
};

// Keeps name when it matches the search's base and comes before what was found.
static void consider_entry(const char* name, void* data) {
    EntrySearch* search = (EntrySearch*)data;
    if (same_ignoring_case(name, search->base) && (!search->found || strcmp(name, search->best) < 0)) {
        strcpy(search->best, name);
        search->found = true;
    }
}

// Finds in the directory dir_fd the entry that matches base ignoring case; when several do, the
// lowest in byte order, so that the answer does not depend on the order of the directory. Writes
// it into best (same length as base) and sets *found when one was found. Returns 0, or the code
// of a directory that could not be read to its end.
static int find_entry(int dir_fd, const char* base, char* best, bool* found) {
    EntrySearch search = {base, best, false};
    int code = each_directory_entry(dir_fd, consider_entry, &search);
    *found = search.found;
    return code;
}

int resolve_name_checked(const char* name, char* resolved, size_t resolved_size) {
    size_t length = strlen(name);
    if (resolved_size == 0)
        return io_ok;
    if (length >= resolved_size) {  // would not fit: no name rather than another file's
        resolved[0] = 0;
        return io_ok;
    }
    memcpy(resolved, name, length + 1);
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    if (*base == 0 || strcmp(base, ".") == 0 || strcmp(base, "..") == 0)
        return io_ok;
    struct stat st;
    if (fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return io_ok;  // the exact spelling exists: it comes first
    int dir_fd = open_directory_of(name, base);
    if (dir_fd < 0)  // a missing directory shows when the name itself is used (path not found)
        return errno == ENOENT || errno == ENOTDIR ? io_ok : error_code_for(errno, false);
    char best[file_name_size];
    bool found;
    int code = find_entry(dir_fd, base, best, &found);
    if (found && !code)
        memcpy(resolved + (base - name), best, strlen(best));
    close(dir_fd);
    return code;
}

int resolve_checked(const char* name, char* resolved) {
    if (strlen(name) >= (size_t)file_name_size)
        return io_path_not_found;
    return resolve_name_checked(name, resolved, file_name_size);
}

void resolve_name(const char* name, char* resolved, size_t resolved_size) {
    resolve_name_checked(name, resolved, resolved_size);
}

const char* io_file_name = "";

void note_io_file(const char* name) {
    io_file_name = name;
}
