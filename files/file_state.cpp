// file_state.cpp: what a program reads about files to share a directory safely: which file a name
// or an open file is and whether it changed, whether this user may use it, and how much room and
// file size are left.
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "file_state.h"
#include "files.h"
#include "name_checks.h"
#include "names.h"
#include "record_file.h"
#include "result_codes.h"

// The state that st describes.
static void state_of(const struct stat& st, FileState* state) {
    state->exists = true;
    state->device = (uint64_t)st.st_dev;
    state->inode = (uint64_t)st.st_ino;
    state->size = (int64_t)st.st_size;
    state->modified_seconds = (int64_t)st.st_mtim.tv_sec;
    state->modified_nanoseconds = (int64_t)st.st_mtim.tv_nsec;
}

int open_file_state(const RecordFile& file, FileState* state) {
    *state = FileState{};
    struct stat st;
    if (file.fd <= 2)
        return io_file_not_open;
    if (fstat(file.fd, &st) < 0)
        return error_code_for(errno, false);
    state_of(st, state);
    return io_ok;
}

int named_file_state(const char* name, FileState* state) {
    *state = FileState{};
    char resolved[file_name_size];
    int code = resolve_name(name, resolved, file_name_size);
    if (code)
        return code;
    struct stat st;
    if (stat(resolved, &st) < 0)
        return errno == ENOENT ? io_ok : name_error_code(resolved, errno, false);
    state_of(st, state);
    return io_ok;
}

bool same_file(const FileState& a, const FileState& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool same_file_state(const FileState& a, const FileState& b) {
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    return same_file(a, b) && a.size == b.size && a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds;
}

int free_room(const char* path, int64_t* bytes) {
    *bytes = -1;
    struct statvfs fs;
    if (statvfs(path, &fs) < 0)
        return name_error_code(path, errno, false);
    if (fs.f_blocks > 0)  // a file system that counts no blocks tells nothing about its room
        *bytes = (int64_t)fs.f_bavail * (int64_t)fs.f_frsize;
    return io_ok;
}

int64_t file_size_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) < 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return (int64_t)limit.rlim_cur;
}
