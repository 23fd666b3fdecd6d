// names.cpp: file names resolved one component at a time from a directory descriptor, with the
// last one matched without regard to case. The programs spell one file in several cases, so every
// file operation looks its name up in the directory through resolve_place (resolve_name gives the
// spelling alone); and since others may put anything under any name on the way, each step is taken
// from the descriptor of the directory before it, and a link is followed only where its owner may
// be trusted.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "case_fold.h"
#include "files.h"
#include "names.h"
#include "result_codes.h"

// Directory entries are read into this fixed buffer, so that a lookup allocates nothing.
static uint8_t directory_buffer[32768];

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
    if (same_ignoring_case(name, search->base) &&
        (!search->found || strcmp(name, search->best) < 0)) {
        strcpy(search->best, name);
        search->found = true;
    }
}

// Finds in the directory dir_fd (O_PATH will do: it is opened for reading through itself) the
// entry that matches base ignoring case; when several do, the lowest in byte order, so that the
// answer does not depend on the order of the directory. Writes it into best (same length as base)
// and sets *found when one was found. Returns 0, or the code of a directory that could not be
// read to its end.
static int find_entry(int dir_fd, const char* base, char* best, bool* found) {
    *found = false;
    int read_fd = openat_retrying(dir_fd, ".", O_RDONLY | O_DIRECTORY);
    if (read_fd < 0)
        return error_code_for(errno, false);
    EntrySearch search = {base, best, false};
    int code = each_directory_entry(read_fd, consider_entry, &search);
    close(read_fd);
    *found = search.found && !code;
    return code;
}

// ---------------------------------------------------------------------------------------------
// The walk of resolve_place.

// Where the walk stands: text is the name with the links met so far put in their place, the
// directory dir_fd is where text[0, at) leads, and the next component starts at at.
struct Walk {
    char text[file_name_size];
    size_t at;
    int dir_fd;
    int links;  // links followed
};

// Makes the directory open as fd (O_PATH, or -1 with errno set) the directory of the walk, in
// the place of the one it was in. Returns 0 or the code of the failed open.
static int enter_directory(Walk& walk, int fd) {
    if (fd < 0)
        return error_code_for(errno, false);
    int code = move_above_standard_streams(&fd);
    if (code)
        return code;
    if (walk.dir_fd > 2)
        close(walk.dir_fd);
    walk.dir_fd = fd;
    return io_ok;
}

// Starts the walk of text again at "/" when it is absolute, else at the current directory.
static int start_walk(Walk& walk) {
    walk.at = 0;
    return enter_directory(
        walk, openat_retrying(AT_FDCWD, walk.text[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY));
}

// Returns 0 when the link described by link_st, in the directory dir_fd, may be followed: no one
// but the directory's owner may write the directory, or the link belongs to that owner or to the
// effective user. 5 for any other link; the code of a directory that cannot be looked at.
static int check_link_owner(const struct stat& link_st, int dir_fd) {
    struct stat dir_st;
    if (fstat(dir_fd, &dir_st) != 0)
        return error_code_for(errno, false);
    bool shared = (dir_st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!shared || link_st.st_uid == dir_st.st_uid || link_st.st_uid == geteuid())
        return io_ok;
    return io_access_denied;
}

// Puts the text of the link open as link_fd (O_PATH) in the place of the component of the walk
// that ends at end: resolved from the directory that holds the link, or from "/" when absolute.
// Returns 0, or 3 when the name would not fit or too many links were followed.
static int put_link_text(Walk& walk, int link_fd, size_t end) {
    char target[file_name_size];
    ssize_t length = readlinkat(link_fd, "", target, sizeof target);
    if (length < 0)
        return error_code_for(errno, false);
    if (length == 0 || length >= (ssize_t)sizeof target || ++walk.links > max_link_steps)
        return io_path_not_found;
    target[length] = 0;
    bool absolute = target[0] == '/';
    size_t keep = absolute ? 0 : walk.at;
    size_t rest = strlen(walk.text + end);
    if (keep + (size_t)length + rest >= sizeof walk.text)
        return io_path_not_found;
    memmove(walk.text + keep + length, walk.text + end, rest + 1);
    memcpy(walk.text + keep, target, (size_t)length);
    walk.at = keep;
    return absolute ? start_walk(walk) : io_ok;
}

// Follows the entry component of the walk's directory, which ends at end, when it is a link that
// may be followed. The link is looked at through a descriptor of its own, so that its owner and
// its text are those of one link even when another is put under the name meanwhile. An entry that
// is no link gives not_a_link. Returns 0 or the code.
static int follow_link(Walk& walk, const char* component, size_t end, int not_a_link) {
    int link_fd = openat_retrying(walk.dir_fd, component, O_PATH | O_NOFOLLOW);
    if (link_fd < 0)
        return error_code_for(errno, false);
    struct stat st;
    int code = fstat(link_fd, &st) != 0 ? error_code_for(errno, false)
               : !S_ISLNK(st.st_mode)   ? not_a_link
                                        : check_link_owner(st, walk.dir_fd);
    if (!code)
        code = put_link_text(walk, link_fd, end);
    close(link_fd);
    return code;
}

// Takes the walk past the component that ends at end, a directory on the way: into it, or
// through it when it is a link. Returns 0, or the code (3 for a missing directory or a file in
// the way).
static int pass_directory(Walk& walk, const char* component, size_t end) {
    if (strcmp(component, ".") == 0) {
        walk.at = end;
        return io_ok;
    }
    int fd = openat_retrying(walk.dir_fd, component, O_PATH | O_NOFOLLOW | O_DIRECTORY);
    if (fd >= 0 || (errno != ENOTDIR && errno != ENOENT)) {
        walk.at = end;
        return enter_directory(walk, fd);
    }
    if (errno == ENOENT)
        return io_path_not_found;
    return follow_link(walk, component, end, io_path_not_found);
}

// The spelling of the entry component in the walk's directory: the exact one when it is there,
// else the entry that matches it without regard to case, when own (the name's own last part; a
// link's text is taken as spelled). Stores it in spelled, and what the entry is in *st with
// *exists. Returns 0 or the code.
static int spell_entry(Walk& walk, const char* component, bool own, char* spelled, struct stat* st,
                       bool* exists) {
    strcpy(spelled, component);
    *exists = fstatat(walk.dir_fd, component, st, AT_SYMLINK_NOFOLLOW) == 0;
    if (*exists || errno != ENOENT || !own || strcmp(component, "..") == 0)
        return *exists || errno == ENOENT ? io_ok : error_code_for(errno, false);
    bool found;
    int code = find_entry(walk.dir_fd, component, spelled, &found);
    if (code || !found)
        return code;
    *exists = fstatat(walk.dir_fd, spelled, st, AT_SYMLINK_NOFOLLOW) == 0;
    return *exists || errno == ENOENT ? io_ok : error_code_for(errno, false);
}

// Writes into out the name as given with its last part replaced by spelled (of the same length).
static void respell_name(const char* name, const char* spelled, char* out) {
    strcpy(out, name);
    char* slash = strrchr(out, '/');
    char* base = slash ? slash + 1 : out;
    if (strlen(base) == strlen(spelled))
        strcpy(base, spelled);
}

// Settles the last component of the walk, which ends at end: spelled (spell_entry) and, when it is
// a link and follow is set, followed (then *settled stays false and the walk goes on). Fills place
// once settled. Returns 0 or the code.
static int settle_last(Walk& walk, size_t end, bool own, bool follow, const char* name,
                       Place* place, bool* settled) {
    char component[file_name_size], spelled[file_name_size];
    memcpy(component, walk.text + walk.at, end - walk.at);
    component[end - walk.at] = 0;
    struct stat st;
    bool exists;
    int code = spell_entry(walk, component, own, spelled, &st, &exists);
    if (code)
        return code;
    if (own)
        respell_name(name, spelled, place->name);
    if (exists && S_ISLNK(st.st_mode) && follow)
        // Changed under the name since it was looked at: nothing is taken from a stranger.
        return follow_link(walk, spelled, end, io_access_denied);
    strcpy(place->base, spelled);
    memcpy(place->path, walk.text, walk.at);
    strcpy(place->path + walk.at, spelled);
    place->exists = exists;
    if (exists)
        place->st = st;
    *settled = true;
    return io_ok;
}

// Where the component of the walk that starts at at ends (at its slash or the end of text), and
// whether it is the last one (nothing but slashes after it would make it a directory: not last).
static size_t component_end(const Walk& walk, bool* last) {
    size_t end = walk.at;
    while (walk.text[end] != 0 && walk.text[end] != '/')
        end++;
    *last = walk.text[end] == 0;
    return end;
}

int resolve_place(const char* name, bool follow_last, Place* place) {
    place->dir_fd = -1;
    place->exists = false;
    place->base[0] = 0;
    size_t length = strlen(name);
    if (length >= file_name_size)
        return io_path_not_found;
    snprintf(place->name, sizeof place->name, "%s", name);
    snprintf(place->path, sizeof place->path, "%s", name);
    Walk walk;
    memcpy(walk.text, name, length + 1);
    walk.dir_fd = -1;
    walk.links = 0;
    int code = length == 0 ? io_file_not_found : start_walk(walk);
    bool own = true, settled = false;  // own: the last component is still the name's own
    while (!code && !settled) {
        while (walk.text[walk.at] == '/')
            walk.at++;
        bool last;
        size_t end = component_end(walk, &last);
        if (end == walk.at) {
            // Nothing left: the name ends in a slash, and it is the directory reached.
            strcpy(place->base, ".");
            place->exists = fstat(walk.dir_fd, &place->st) == 0;
            code = place->exists ? io_ok : error_code_for(errno, false);
            settled = true;
        } else if (last) {
            int links = walk.links;
            code = settle_last(walk, end, own, follow_last, name, place, &settled);
            own = own && walk.links == links;
        } else {
            char component[file_name_size];
            memcpy(component, walk.text + walk.at, end - walk.at);
            component[end - walk.at] = 0;
            code = pass_directory(walk, component, end);
        }
    }
    if (code) {
        if (walk.dir_fd > 2)
            close(walk.dir_fd);
        return code;
    }
    place->dir_fd = walk.dir_fd;
    return io_ok;
}

void close_place(Place* place) {
    if (place->dir_fd > 2)
        close(place->dir_fd);
    place->dir_fd = -1;
}

// ---------------------------------------------------------------------------------------------
// Names resolved to their spelling.

int resolve_name(const char* name, char* resolved, size_t resolved_size) {
    size_t length = strlen(name);
    if (resolved_size == 0)
        return io_path_not_found;
    if (length >= resolved_size) {  // would not fit: no name rather than another file's
        resolved[0] = 0;
        return io_path_not_found;
    }
    memcpy(resolved, name, length + 1);
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    if (*base == 0 || strcmp(base, ".") == 0 || strcmp(base, "..") == 0)
        return io_ok;
    Place place;
    int code = resolve_place(name, false, &place);
    if (code)  // a missing directory shows when the name itself is used (path not found)
        return code == io_path_not_found ? io_ok : code;
    memcpy(resolved, place.name, length + 1);
    close_place(&place);
    return io_ok;
}

int follow_links(const char* name, char* place_name, struct stat* st, bool* exists) {
    Place place;
    *exists = false;
    snprintf(place_name, file_name_size, "%s", name);
    int code = resolve_place(name, true, &place);
    if (code)
        return code;
    snprintf(place_name, file_name_size, "%s", place.path);
    *exists = place.exists;
    if (place.exists)
        *st = place.st;
    close_place(&place);
    return io_ok;
}
