// work_file.cpp: the work file of a batch pass while it stays open: made durable before the last
// look at the file it is to replace, so that little time passes between that look and the rename,
// and trimmed after a failure to exactly the records that reached it.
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

int trim_record_file(RecordFile& file) {
    int code = send_appends(file);
    if (file.fd <= 2)
        return code;
    // Cutting to the length it has gives back the room reserved beyond it.
    int result;
    do
        result = ftruncate(file.fd, (off_t)file.size);
    while (result < 0 && errno == EINTR);
    if (result < 0 && !code)
        code = error_code_for(errno, true);
    return code;
}
