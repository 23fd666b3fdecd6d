// name_checks.cpp: the checks a program makes of its names before the first change: entries that
// differ only in case, and whether (and why not) a name may be used as asked.
#include "name_checks.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "case_fold.h"
#include "files.h"
#include "locks.h"
#include "names.h"
#include "result_codes.h"

// The most names that one search for entries differing only in case looks at.
constexpr int max_twin_names = 16;

// What find_case_twins has found so far: for each name, its two lowest spellings in byte order.
struct TwinSearch {
    const char* const* names;
    int count;
    char lowest[max_twin_names][file_name_size];
    char next[max_twin_names][file_name_size];
};

// The search of find_case_twins: a fixed block, so that it allocates nothing.
static TwinSearch twin_search;

// Puts entry among the two lowest spellings kept in lowest and next.
static void keep_lowest(const char* entry, char* lowest, char* next) {
    size_t length = strlen(entry) + 1;
    if (lowest[0] == 0 || strcmp(entry, lowest) < 0) {
        memcpy(next, lowest, strlen(lowest) + 1);
        memcpy(lowest, entry, length);
    } else if (next[0] == 0 || strcmp(entry, next) < 0) {
        memcpy(next, entry, length);
    }
}

// Keeps the entry name under every name of the search that it matches without regard to case.
static void consider_spelling(const char* name, void* data) {
    TwinSearch* search = (TwinSearch*)data;
    if (strlen(name) >= (size_t)file_name_size)
        return;
    for (int i = 0; i < search->count; i++)
        if (same_ignoring_case(name, search->names[i]))
            keep_lowest(name, search->lowest[i], search->next[i]);
}

int find_case_twins(const char* const* names, int count, char* first, char* second) {
    first[0] = 0;
    second[0] = 0;
    TwinSearch& search = twin_search;
    search.names = names;
    search.count = count < max_twin_names ? count : max_twin_names;
    for (int i = 0; i < search.count; i++)
        search.lowest[i][0] = search.next[i][0] = 0;
    int dir_fd;
    int code = open_directory(".", &dir_fd);
    if (code)
        return code;
    code = each_directory_entry(dir_fd, consider_spelling, &search);
    close_descriptor(dir_fd);
    if (code)
        return code;
    for (int i = 0; i < search.count; i++)
        if (search.next[i][0] != 0) {
            strcpy(first, search.lowest[i]);
            strcpy(second, search.next[i]);
            break;
        }
    return io_ok;
}

// The causes that a result code alone tells.
struct CodeCause {
    int code;
    AccessCause cause;
};
static const CodeCause code_causes[] = {
    {io_write_protected, AccessCause::read_only},
    {io_too_many_open_files, AccessCause::open_files},
    {io_access_denied, AccessCause::not_permitted},
};

AccessCause cause_of_code(int code) {
    for (const CodeCause& known : code_causes)
        if (known.code == code)
            return known.cause;
    return AccessCause::other;
}

// The kinds of entry that are no regular file, and the cause of refusing each.
struct KindCause {
    mode_t kind;
    AccessCause cause;
};
static const KindCause kind_causes[] = {
    {S_IFIFO, AccessCause::fifo},    {S_IFDIR, AccessCause::directory},
    {S_IFCHR, AccessCause::device},  {S_IFBLK, AccessCause::device},
    {S_IFSOCK, AccessCause::socket},
};

// The cause of refusing an entry of mode st_mode that is no regular file.
static AccessCause cause_of_kind(mode_t st_mode) {
    for (const KindCause& known : kind_causes)
        if ((st_mode & S_IFMT) == known.kind)
            return known.cause;
    return AccessCause::other;
}

// Sets *cause to found and returns code (the result of a refusal).
static int refused(int code, AccessCause found, AccessCause* cause) {
    *cause = found;
    return code;
}

int check_access_cause(const char* name, int mode, AccessCause* cause) {
    *cause = AccessCause::none;
    char resolved[file_name_size];
    int code = resolve_name(name, resolved, file_name_size);
    if (code)
        return refused(code, cause_of_code(code), cause);
    // The file the run will reach: through a link only where the layer would follow it, and only
    // a regular file, as the writers and readers refuse anything else.
    char place[file_name_size];
    struct stat st;
    bool exists;
    code = follow_links(resolved, place, &st, &exists);
    if (code) {
        // Denied at a link of the name: a link that may not be followed, rather than a mode.
        struct stat name_st;
        bool link = lstat(resolved, &name_st) == 0 && S_ISLNK(name_st.st_mode);
        AccessCause found =
            link && code == io_access_denied ? AccessCause::foreign_link : cause_of_code(code);
        return refused(code, found, cause);
    }
    if (!exists)
        return io_ok;
    if (!S_ISREG(st.st_mode))
        return refused(io_access_denied, cause_of_kind(st.st_mode), cause);
    if (access(place, mode) == 0 || errno == ENOENT)
        return io_ok;
    code = name_error_code(place, errno, (mode & W_OK) != 0);
    return refused(code, cause_of_code(code), cause);
}

int check_access(const char* name, int mode) {
    AccessCause cause;
    return check_access_cause(name, mode, &cause);
}
