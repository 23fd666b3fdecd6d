// replace.cpp: safe replacement of a file: a temp file beside the target, made durable, then
// renamed over the target in one step, so that the target is always either the old or the new one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"
#include "files.h"

unsigned new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~(unsigned)mask;
}

int create_temp_beside(const char* target, unsigned mode, char* temp, size_t temp_size) {
    const char* slash = strrchr(target, '/');
    int dir_length = slash ? (int)(slash - target) + 1 : 0;
    snprintf(temp, temp_size, "%.*s.kscmd-XXXXXX", dir_length, target);
    int fd = mkstemp(temp);
    if (fd < 0) {
        int code = name_error_code(temp, errno, true);
        temp[0] = 0;
        return -code;
    }
    if (fchmod(fd, (mode_t)mode) != 0) {
        int code = error_code_for(errno, true);
        close(fd);
        unlink(temp);
        temp[0] = 0;
        return -code;
    }
    return fd;
}

int finish_temp(int fd, const char* temp, const char* target) {
    int code = finish_descriptor(fd, true, io_ok);
    if (code == 0) code = replace_file(temp, target);
    if (code != 0) unlink(temp);
    return code;
}
