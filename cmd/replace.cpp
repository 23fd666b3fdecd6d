// replace.cpp: safe replacement of a file: a temp file beside the target, made durable, then
// renamed over the target in one step, so that the target is always either the old or the new one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"
#include "files.h"

namespace {

// Writes the directory part of name ("." when there is none) into dir.
void directory_of(const char* name, char* dir, size_t dir_size) {
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        snprintf(dir, dir_size, ".");
    } else if (slash == name) {
        snprintf(dir, dir_size, "/");
    } else {
        snprintf(dir, dir_size, "%.*s", (int)(slash - name), name);
    }
}

}  // namespace

unsigned new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~(unsigned)mask;
}

int open_error_code(int err, const char* name) {
    if (err != ENOENT) return error_code_for(err);
    char dir[word_size];
    directory_of(name, dir, sizeof dir);
    struct stat st;
    bool dir_ok = stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    return dir_ok ? io_file_not_found : io_path_not_found;
}

int create_temp_beside(const char* target, unsigned mode, char* temp, size_t temp_size) {
    char dir[word_size];
    directory_of(target, dir, sizeof dir);
    if (strchr(target, '/') == nullptr)
        snprintf(temp, temp_size, ".kscmd-XXXXXX");
    else
        snprintf(temp, temp_size, "%s/.kscmd-XXXXXX", dir);
    int fd = mkstemp(temp);
    if (fd < 0) {
        int code = open_error_code(errno, temp);
        temp[0] = 0;
        return -code;
    }
    if (fchmod(fd, (mode_t)mode) != 0) {
        int code = error_code_for(errno);
        close(fd);
        unlink(temp);
        temp[0] = 0;
        return -code;
    }
    return fd;
}

int finish_temp(int fd, const char* temp, const char* target) {
    int code = fsync(fd) != 0 ? error_code_for(errno) : 0;
    if (close(fd) != 0 && code == 0) code = error_code_for(errno);
    if (code == 0) code = replace_file(temp, target);
    if (code != 0) unlink(temp);
    return code;
}
