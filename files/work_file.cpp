// work_file.cpp: the work file of a batch pass while it stays open: made durable before the last
// look at the file it is to replace, so that little time passes between that look and the rename,
// emptied through its descriptor for a pass that starts again, and trimmed after a failure to
// exactly the records that reached it.
#include "work_file.h"
#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "record_file.h"
#include "result_codes.h"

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
    return truncate_descriptor(file.fd, 0);
}

int trim_record_file(RecordFile& file) {
    int code = send_appends(file);
    if (file.fd <= 2)
        return code;
    // Cutting to the length it has gives back the room reserved beyond it.
    int cut = truncate_descriptor(file.fd, file.size);
    return code ? code : cut;
}
