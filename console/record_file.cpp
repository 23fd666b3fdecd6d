// record_file.cpp: files of fixed-size records addressed by record number, and the operations on
// file names (erase, rename, replace). A record written without append buffering is in the file
// when write_record returns; sequential reads go through the read-ahead buffer, one system call
// per buffer rather than per record.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "files.h"

// A descriptor is never 0 to 2 (open_resolved), so a zero-filled RecordFile reads as not open.
static bool is_open(const RecordFile& file) {
    return file.fd > 2;
}

static int64_t byte_position(const RecordFile& file) {
    return file.position * file.record_size;
}

// Sets the file's length to size (dropping a partial record or a hole left by a failed write).
static void truncate_to(int fd, int64_t size) {
    while (ftruncate(fd, (off_t)size) < 0 && errno == EINTR) {
    }
}

// Opens name with flags as a record file of record_size bytes at record 0. Returns 0 or the code.
static int open_record_file(RecordFile& file, const char* name, int record_size, int flags) {
    file.fd = -1;
    if (record_size <= 0)
        return io_general_failure;
    int fd;
    note_io_file(name);
    int code = open_resolved(name, flags, &fd, file.name);
    if (code)
        return code;
    struct stat st;
    if (fstat(fd, &st) < 0) {
        code = error_code_for(errno, false);
        close_descriptor(fd);
        return code;
    }
    file.fd = fd;
    file.record_size = record_size;
    file.position = 0;
    file.size = st.st_size;
    file.written = (flags & O_TRUNC) != 0;  // a new or emptied file is made durable at close
    file.buffer_start = 0;
    file.buffer_length = 0;
    file.buffer_dirty = false;
    return io_ok;
}

int open_existing(RecordFile& file, const char* name, int record_size) {
    note_io_file(file.name);
    return open_record_file(file, name, record_size, O_RDWR);
}

int create_empty(RecordFile& file, const char* name, int record_size) {
    note_io_file(file.name);
    return open_record_file(file, name, record_size, O_RDWR | O_CREAT | O_TRUNC);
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
    int code = write_fully(file.fd, file.buffer, (size_t)file.buffer_length, file.buffer_start, &done);
    if (code) {
        int64_t kept = file.buffer_start + (int64_t)(done / (size_t)file.record_size) * file.record_size;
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
        size_t held = buffer_holds(file, at, 0) ? (size_t)(file.buffer_start + file.buffer_length - at) : 0;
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
static void keep_buffer_coherent(RecordFile& file, const uint8_t* record, int64_t at, int64_t length) {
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
    int result;
    do
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, (off_t)at, (off_t)length);
    while (result < 0 && errno == EINTR);
    if (result < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return error_code_for(errno, true);
    return io_ok;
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

// Writes count records at byte at straight to the file, as one write. A failed write keeps the
// whole records that reached the file and cuts off any part of one beyond the old end. Returns 0
// or the code.
static int write_block_through(RecordFile& file, const uint8_t* records, int count, int64_t at) {
    size_t size = (size_t)file.record_size;
    size_t length = (size_t)count * size;
    size_t done;
    int code = write_fully(file.fd, records, length, at, &done);
    int64_t whole = (int64_t)(done / size);
    int64_t end = at + whole * (int64_t)size;
    int64_t reached = at + (int64_t)done;
    if (code && reached > end && reached > file.size)
        truncate_to(file.fd, end > file.size ? end : file.size);
    keep_buffer_coherent(file, records, at, whole * (int64_t)size);
    if (end > file.size)
        file.size = end;
    file.position += whole;
    if (!code)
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
    code = finish_descriptor(file.fd, file.written, code);
    file.fd = -1;
    file.written = false;
    file.buffer_length = 0;
    return code;
}

void reserve_records(RecordFile& file, int64_t count) {
    if (is_open(file) && count > 0 && count <= INT64_MAX / file.record_size)
        (void)fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)(count * file.record_size));
}

void set_append_buffering(RecordFile& file, bool on) {
    file.buffer_appends = on;
}

// Returns 0 when the entry resolved exists, else the code for its absence.
static int must_exist(const char* resolved) {
    struct stat st;
    return lstat(resolved, &st) == 0 ? io_ok : name_error_code(resolved, errno, false);
}

// Resolves name into resolved; returns 0, 3 when the name is too long to be a file name, or the
// code of a directory that could not be searched.
static int resolve_checked(const char* name, char* resolved) {
    if (strlen(name) >= (size_t)file_name_size)
        return io_path_not_found;
    return resolve_name_checked(name, resolved, file_name_size);
}

// Resolves both names of a rename, the first of which must exist. Returns 0 or the code.
static int resolve_rename(const char* name, const char* new_name, char* from, char* to) {
    int code = resolve_checked(name, from);
    if (!code)
        code = resolve_checked(new_name, to);
    return code ? code : must_exist(from);
}

int erase(const char* name) {
    note_io_file(name);
    char resolved[file_name_size];
    int code = resolve_checked(name, resolved);
    if (code)
        return code;
    if (unlink(resolved) < 0)
        return name_error_code(resolved, errno, true);
    return io_ok;
}

// Syncs the directories that hold from and to (once when they are the same).
static int sync_both_directories(const char* from, const char* to) {
    int code = sync_directory_of(to);
    const char* from_slash = strrchr(from, '/');
    const char* to_slash = strrchr(to, '/');
    size_t from_dir = from_slash ? (size_t)(from_slash - from) : 0;
    size_t to_dir = to_slash ? (size_t)(to_slash - to) : 0;
    if (!code && (from_dir != to_dir || memcmp(from, to, from_dir) != 0))
        code = sync_directory_of(from);
    return code;
}

// Renames from to to unless to exists; falls back to link and unlink where the file system
// cannot refuse an existing target itself.
static int rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return io_ok;
    if (errno != EINVAL && errno != ENOSYS)
        return name_error_code(to, errno, true);
    if (link(from, to) < 0)
        return name_error_code(to, errno, true);
    if (unlink(from) < 0)
        return name_error_code(from, errno, true);
    return io_ok;
}

int rename_to(const char* name, const char* new_name) {
    note_io_file(name);
    char from[file_name_size], to[file_name_size];
    int code = resolve_rename(name, new_name, from, to);
    if (code)
        return code;
    struct stat st;
    if (lstat(to, &st) == 0)  // resolve_name found it, in some spelling
        return io_access_denied;
    code = rename_no_replace(from, to);
    return code ? code : sync_both_directories(from, to);
}

int replace_file(const char* name, const char* target) {
    note_io_file(target);
    char from[file_name_size], to[file_name_size];
    int code = resolve_rename(name, target, from, to);
    // A read-only target stays protected, although the rename would get past it.
    if (!code && access(to, W_OK) < 0 && errno != ENOENT)
        code = name_error_code(to, errno, false);
    if (!code)  // the file should be durable already; then this costs nothing
        code = sync_named(from, false);
    if (code)
        return code;
    if (rename(from, to) < 0)
        return name_error_code(to, errno, true);
    return sync_both_directories(from, to);
}
