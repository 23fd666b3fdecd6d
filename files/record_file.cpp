// record_file.cpp: files of fixed-size records addressed by record number. A record written
// without append buffering is in the file when write_record returns; sequential reads go through
// the read-ahead buffer, one system call per buffer rather than per record.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "names.h"
#include "new_file.h"
#include "open_file.h"
#include "record_file.h"
#include "result_codes.h"

// A descriptor is never 0 to 2 (open_resolved), so a zero-filled RecordFile reads as not open.
static bool is_open(const RecordFile& file) {
    return file.fd > 2;
}

static int64_t byte_position(const RecordFile& file) {
    return file.position * file.record_size;
}

// Sets the file's length to size (dropping a partial record or a hole left by a failed write).
// Only a clean-up after a failure that is reported itself: its own failure is not.
static void truncate_to(int fd, int64_t size) {
    (void)truncate_descriptor(fd, size);
}

// Makes the open descriptor fd, whose fstat is st, the record file of record_size bytes at record
// 0; made_new tells a file just created, which is made durable at close, shared one whose
// descriptor a NewFile holds.
static void set_up_record_file(RecordFile& file, int fd, const struct stat& st, int record_size,
                               bool made_new, bool shared) {
    file.fd = fd;
    file.shares_new_file = shared;
    file.record_size = record_size;
    file.position = 0;
    file.size = st.st_size;
    file.written = made_new;
    file.buffer_start = 0;
    file.buffer_length = 0;
    file.buffer_dirty = false;
    file.direct_fd = -1;
}

// The file's second descriptor, for writes past the page cache (O_DIRECT), opened through the first
// one, so that it is the very file open and no name is looked up. False where the system or the
// file system does not give one: the writes then all take the page cache.
static bool open_direct_descriptor(RecordFile& file) {
    if (file.direct_fd > 2)
        return true;
    if (!is_open(file))
        return false;
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd);
    int fd = open_retrying(path, O_WRONLY | O_DIRECT);
    if (fd >= 0 && move_above_standard_streams(&fd) == io_ok) {
        file.direct_fd = fd;
        return true;
    }
    file.direct_writes = false;
    return false;
}

int open_existing(RecordFile& file, const char* name, int record_size) {
    note_io_file(name);
    file.fd = -1;
    if (record_size <= 0)
        return io_general_failure;
    int fd;
    struct stat st;
    int code = open_resolved(name, O_RDWR, &fd, file.name, &st);
    if (!code)
        set_up_record_file(file, fd, st, record_size, false, false);
    return code;
}

int open_new_record_file(RecordFile& file, const NewFile& out, int record_size) {
    note_io_file(out.target);
    file.fd = -1;
    if (record_size <= 0)
        return io_general_failure;
    if (out.fd < 3)
        return io_file_not_open;
    struct stat st;
    if (fstat(out.fd, &st) != 0)
        return error_code_for(errno, false);
    snprintf(file.name, sizeof file.name, "%s", out.target);
    set_up_record_file(file, out.fd, st, record_size, true, true);
    return io_ok;
}

int create_empty(RecordFile& file, const char* name, int record_size) {
    note_io_file(name);
    file.fd = -1;
    if (record_size <= 0)
        return io_general_failure;
    Place place;
    int code = resolve_place(name, false, &place);
    snprintf(file.name, sizeof file.name, "%s", code ? name : place.name);
    int fd = -1;
    if (!code)
        code = make_fresh_at(place, &fd);
    close_place(&place);
    struct stat st = {};
    if (!code)
        set_up_record_file(file, fd, st, record_size, true, false);
    return code;
}

bool at_end(const RecordFile& file) {
    return !is_open(file) || byte_position(file) >= file.size;
}

// Writes the pending appends to the file. When that fails partway, the file is cut back to the
// whole records that reached it, so that no partial record is left. Returns 0 or the code.
static int flush_appends(RecordFile& file) {
    if (!file.buffer_dirty)
        return io_ok;
    size_t done;
    int code =
        write_fully(file.fd, file.buffer, (size_t)file.buffer_length, file.buffer_start, &done);
    if (code) {
        int64_t kept =
            file.buffer_start + (int64_t)(done / (size_t)file.record_size) * file.record_size;
        truncate_to(file.fd, kept);
        file.size = kept;
    } else {
        start_writeback(file.fd, file.buffer_start, file.buffer_start + file.buffer_length);
    }
    file.buffer_dirty = false;
    file.buffer_length = 0;
    return code;
}

// True when the buffer holds the bytes [at, at + length) of the file.
static bool buffer_holds(const RecordFile& file, int64_t at, int64_t length) {
    return at >= file.buffer_start && at + length <= file.buffer_start + file.buffer_length;
}

// Fills the read-ahead buffer from byte at. Returns 0 or the code.
static int read_ahead(RecordFile& file, int64_t at) {
    size_t done;
    int code = read_fully(file.fd, file.buffer, sizeof file.buffer, at, &done);
    file.buffer_start = at;
    file.buffer_length = code ? 0 : (int)done;
    return code;
}

int read_record(RecordFile& file, uint8_t* record) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    int code = flush_appends(file);
    if (code)
        return code;
    int64_t at = byte_position(file);
    size_t length = (size_t)file.record_size;
    if (length > sizeof file.buffer) {
        size_t done;
        code = read_fully(file.fd, record, length, at, &done);
        if (code)
            return code;
        if (done < length)
            return io_disk_read_error;
    } else {
        if (!buffer_holds(file, at, (int64_t)length)) {
            code = read_ahead(file, at);
            if (code)
                return code;
        }
        if (!buffer_holds(file, at, (int64_t)length))
            return io_disk_read_error;  // fewer bytes than a record are left
        memcpy(record, file.buffer + (at - file.buffer_start), length);
    }
    file.position++;
    return io_ok;
}

int read_records(RecordFile& file, uint8_t* records, int count, int* got) {
    note_io_file(file.name);
    *got = 0;
    if (!is_open(file))
        return io_file_not_open;
    int code = flush_appends(file);
    if (code || count <= 0)
        return code;
    int64_t at = byte_position(file);
    size_t size = (size_t)file.record_size;
    size_t wanted = (size_t)count * size;
    size_t whole;
    if (buffer_holds(file, at, (int64_t)size) || wanted < sizeof file.buffer) {
        // Through the read-ahead: what it holds first, then a fresh block.
        if (!buffer_holds(file, at, (int64_t)size) && (code = read_ahead(file, at)) != 0)
            return code;
        size_t held =
            buffer_holds(file, at, 0) ? (size_t)(file.buffer_start + file.buffer_length - at) : 0;
        whole = (held < wanted ? held : wanted) / size;
        memcpy(records, file.buffer + (at - file.buffer_start), whole * size);
    } else {
        // As many records as a full buffer or more: straight into records, one system call, for
        // no more than the file holds.
        size_t left = file.size > at ? (size_t)(file.size - at) : 0;
        size_t done;
        code = read_fully(file.fd, records, wanted < left ? wanted : left, at, &done);
        if (code)
            return code;
        whole = done / size;
    }
    if (whole == 0)
        return io_disk_read_error;  // fewer bytes than a record are left
    file.position += (int64_t)whole;
    *got = (int)whole;
    return io_ok;
}

// Puts the record into the pending appends at the end of the file. Returns 0 or the code of a
// flush that had to make room.
static int append_to_buffer(RecordFile& file, const uint8_t* record, int64_t at) {
    size_t length = (size_t)file.record_size;
    if (file.buffer_dirty && (size_t)file.buffer_length + length > sizeof file.buffer) {
        int code = flush_appends(file);
        if (code)
            return code;
    }
    if (!file.buffer_dirty) {  // read-ahead bytes give way to the appends
        file.buffer_start = at;
        file.buffer_length = 0;
        file.buffer_dirty = true;
    }
    memcpy(file.buffer + file.buffer_length, record, length);
    file.buffer_length += (int)length;
    file.size = at + (int64_t)length;
    file.position++;
    return io_ok;
}

// Copies a record just written at byte at into the read-ahead bytes it overlaps.
static void keep_buffer_coherent(RecordFile& file, const uint8_t* record, int64_t at,
                                 int64_t length) {
    int64_t from = at > file.buffer_start ? at : file.buffer_start;
    int64_t to = at + length;
    if (to > file.buffer_start + file.buffer_length)
        to = file.buffer_start + file.buffer_length;
    if (from < to)
        memcpy(file.buffer + (from - file.buffer_start), record + (from - at), (size_t)(to - from));
}

// Reserves the disk space of the bytes [at, at + length) beyond the end of the file, so that a full
// disk shows before a byte is written rather than as a short write that leaves part of a record
// (to be cut away again, which can fail too). Only a lack of space is a failure: where space
// cannot be reserved the write finds out for itself. Returns 0 or the code.
static int reserve_space(int fd, int64_t at, int64_t length) {
    int code = reserve_room(fd, FALLOC_FL_KEEP_SIZE, at, length);
    return code == io_disk_write_error ? code : io_ok;
}

// Writes the record at byte at straight to the file. A write that makes the file longer first
// reserves its space; if it fails all the same, the file is cut back to its old length rather
// than ending in part of a record. Returns 0 or the code.
static int write_through(RecordFile& file, const uint8_t* record, int64_t at) {
    size_t length = (size_t)file.record_size;
    if (at + (int64_t)length > file.size) {
        int reserved = reserve_space(file.fd, at, (int64_t)length);
        if (reserved)
            return reserved;
    }
    size_t done;
    int code = write_fully(file.fd, record, length, at, &done);
    if (code) {
        if (at + (int64_t)length > file.size)
            truncate_to(file.fd, file.size);
        return code;
    }
    keep_buffer_coherent(file, record, at, (int64_t)length);
    if (at + (int64_t)length > file.size)
        file.size = at + (int64_t)length;
    file.position++;
    return io_ok;
}

int write_record(RecordFile& file, const uint8_t* record) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    file.written = true;
    int64_t at = byte_position(file);
    if (file.buffer_appends && at == file.size && (size_t)file.record_size <= sizeof file.buffer)
        return append_to_buffer(file, record, at);
    int code = flush_appends(file);  // earlier appends reach the file first
    if (code)
        return code;
    return write_through(file, record, at);
}

// Writes the whole aligned blocks at the start of the length bytes of data, for byte at of the
// file, past the page cache when the file asks for that (set_direct_writes); *done: the bytes
// written. A file system that refuses such a write (EINVAL, nothing written) is left to the page
// cache from then on. Returns 0 or the code.
static int write_direct(RecordFile& file, const uint8_t* data, size_t length, int64_t at,
                        size_t* done) {
    *done = 0;
    size_t whole_blocks = direct_io_prefix(data, length, at);
    if (!file.direct_writes || whole_blocks == 0 || !open_direct_descriptor(file))
        return io_ok;
    errno = 0;  // write_fully leaves it as the failed write set it
    int code = write_fully(file.direct_fd, data, whole_blocks, at, done);
    if (code && *done == 0 && errno == EINVAL) {
        file.direct_writes = false;
        return io_ok;
    }
    return code;
}

// Writes count records at byte at straight to the file, as one write (the whole aligned blocks
// at its start past the page cache where the file asks for that). A failed write keeps the
// whole records that reached the file and cuts off any part of one beyond the old end. Returns 0
// or the code.
static int write_block_through(RecordFile& file, const uint8_t* records, int count, int64_t at) {
    size_t size = (size_t)file.record_size;
    size_t length = (size_t)count * size;
    size_t done = 0;
    int code = write_direct(file, records, length, at, &done);
    bool direct = done > 0;
    if (!code && done < length) {
        size_t more;
        code = write_fully(file.fd, records + done, length - done, at + (int64_t)done, &more);
        done += more;
    }
    int64_t whole = (int64_t)(done / size);
    int64_t end = at + whole * (int64_t)size;
    int64_t reached = at + (int64_t)done;
    if (code && reached > end && reached > file.size)
        truncate_to(file.fd, end > file.size ? end : file.size);
    keep_buffer_coherent(file, records, at, whole * (int64_t)size);
    if (end > file.size)
        file.size = end;
    file.position += whole;
    if (!code && !direct)  // what went past the page cache is on its way already
        start_writeback(file.fd, at, end);
    return code;
}

int write_records(RecordFile& file, const uint8_t* records, int count) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    size_t size = (size_t)file.record_size;
    if (count <= 0)
        return io_ok;
    if ((size_t)count * size < sizeof file.buffer) {
        // Few records: one at a time, into the pending appends where they go.
        for (int i = 0; i < count; i++) {
            int code = write_record(file, records + (size_t)i * size);
            if (code)
                return code;
        }
        return io_ok;
    }
    file.written = true;
    int code = flush_appends(file);  // earlier appends reach the file first
    if (code)
        return code;
    return write_block_through(file, records, count, byte_position(file));
}

int seek(RecordFile& file, int64_t record_number) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    if (record_number < 0 || record_number > INT64_MAX / file.record_size)
        return io_seek_error;
    int code = flush_appends(file);
    file.position = record_number;
    return code;
}

int close(RecordFile& file) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    int code = flush_appends(file);
    if (file.direct_fd > 2) {
        int closed = close_descriptor(file.direct_fd);
        if (!code)
            code = closed;
        file.direct_fd = -1;
    }
    if (!file.shares_new_file)
        code = finish_descriptor(file.fd, file.written, code);
    else if (!code && file.written)  // the NewFile's commit closes it
        code = sync_descriptor(file.fd);
    file.fd = -1;
    file.written = false;
    file.buffer_length = 0;
    return code;
}

void reserve_records(RecordFile& file, int64_t count) {
    if (is_open(file) && count > 0 && count <= INT64_MAX / file.record_size)
        (void)reserve_room(file.fd, FALLOC_FL_KEEP_SIZE, 0, count * file.record_size);
}

void set_append_buffering(RecordFile& file, bool on) {
    file.buffer_appends = on;
}

size_t direct_io_prefix(const uint8_t* data, size_t length, int64_t at) {
    if (at % direct_io_alignment != 0 || (uintptr_t)data % direct_io_alignment != 0)
        return 0;
    return length / direct_io_alignment * direct_io_alignment;
}

int direct_descriptor(RecordFile& file) {
    return open_direct_descriptor(file) ? file.direct_fd : -1;
}

void set_direct_writes(RecordFile& file, bool on) {
    file.direct_writes = on;
}
