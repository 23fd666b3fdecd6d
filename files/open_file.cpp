// open_file.cpp: an existing regular file opened by its name, resolved one component at a time
// (names.cpp), or by its entry in a directory's descriptor; whatever else is under the name is
// refused, and the open never waits on it.
#include "open_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_words.h"
#include "files.h"
#include "names.h"
#include "result_codes.h"

// Takes the descriptor fd just opened with flags (O_NONBLOCK among them) as a regular file:
// anything else is refused with 5, and the open's O_NONBLOCK is cleared again, so that reads and
// writes wait as they should. Stores its fstat in *st. Returns 0 or the code; fd is closed after a
// failure.
static int take_regular_file(int fd, int flags, struct stat* st) {
    int code = io_ok;
    if (fstat(fd, st) != 0)
        code = error_code_for(errno, false);
    else if (!S_ISREG(st->st_mode))
        code = io_access_denied;
    else if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        code = error_code_for(errno, false);
    if (code)
        close(fd);
    return code;
}

int open_regular_at(int dir_fd, const char* base, int flags, int* fd, struct stat* st) {
    *fd = -1;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // Without waiting: a fifo put under the name would otherwise hold the open until a writer
    // (or reader) comes, which may be never.
    int opened = openat_retrying(dir_fd, base, flags | O_NOFOLLOW | O_NONBLOCK);
    if (opened < 0)
        // A link now, where the name was resolved to no link: put there meanwhile, not followed.
        return errno == ELOOP ? io_access_denied : error_code_for(errno, writing);
    int code = move_above_standard_streams(&opened);
    struct stat own;
    if (!code)
        code = take_regular_file(opened, flags, st ? st : &own);
    if (!code)
        *fd = opened;
    return code;
}

int open_resolved(const char* name, int flags, int* fd, char* resolved, struct stat* st) {
    *fd = -1;
    snprintf(resolved, file_name_size, "%s", name);
    Place place;
    int code = resolve_place(name, true, &place);
    if (code)
        return code;
    snprintf(resolved, file_name_size, "%s", place.name);
    if (place.exists && !S_ISREG(place.st.st_mode))
        code = io_access_denied;  // a directory, device, fifo or socket is never opened
    else if (!place.exists && !(flags & O_CREAT))
        code = io_file_not_found;
    else
        code = open_regular_at(place.dir_fd, place.base, flags, fd, st);
    close_place(&place);
    return code;
}

int open_input_file(const char* name, int* fd) {
    char resolved[file_name_size];
    return open_input_resolved(name, fd, resolved);
}

int open_input_resolved(const char* name, int* fd, char* resolved) {
    note_io_file(name);
    return open_resolved(name, O_RDONLY, fd, resolved);
}
