// work_file.cpp: the work file of a batch pass while it stays open: made durable before the last
// look at the file it is to replace, so that little time passes between that look and the rename,
// emptied through its descriptor for a pass that starts again, and trimmed after a failure to
// exactly the records that reached it.
#include <cerrno>
#include <unistd.h>

#include "console.h"
#include "files.h"

// A seek to where the file stands sends the pending appends (and nothing else).
static int send_appends(RecordFile& file) {
    return seek(file, file.position);
}

int sync_record_file(RecordFile& file) {
    int code = send_appends(file);
    if (!code)
        code = sync_descriptor(file.fd);
    // Durable now: close has nothing more to make durable unless more is written.
    if (!code)
        file.written = false;
    return code;
}

// Cuts the open file fd to length bytes. Returns 0 or the code.
static int cut_to(int fd, int64_t length) {
    int result;
    do
        result = ftruncate(fd, (off_t)length);
    while (result < 0 && errno == EINTR);
    return result < 0 ? error_code_for(errno, true) : io_ok;
}

int empty_record_file(RecordFile& file) {
    note_io_file(file.name);
    if (file.fd <= 2)
        return io_file_not_open;
    // What waits in the buffer belongs to the pass given up: dropped, never written.
    file.buffer_dirty = false;
    file.buffer_length = 0;
    file.buffer_start = 0;
    file.position = 0;
    file.size = 0;
    return cut_to(file.fd, 0);
}

int trim_record_file(RecordFile& file) {
    int code = send_appends(file);
    if (file.fd <= 2)
        return code;
    // Cutting to the length it has gives back the room reserved beyond it.
    int cut = cut_to(file.fd, file.size);
    return code ? code : cut;
}
