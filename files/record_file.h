// record_file.h: files of fixed-size records, read and written through a buffer. Life cycle: open
// (open_existing, create_empty, open_new_record_file, or open_locked of locks.h), read and write
// at the position, close, which makes what was written durable. Every call returns 0 or the
// result code, never halts; 103 when the file is not open. A zero-filled RecordFile is not open.
#pragma once

#include <cstdint>

#include "files.h"
#include "new_file.h"

struct RecordFile {
    int fd;                // 3 or above while open, so that a zero-filled RecordFile is not open
    bool shares_new_file;  // fd is a NewFile's (open_new_record_file): close leaves it open
    char name[file_name_size];
    int record_size;
    int64_t position;  // record number
    int64_t size;      // bytes, pending appends included
    bool written;      // something was written since the open: close makes it durable
    bool buffer_appends;
    bool direct_writes;  // whole aligned blocks go past the page cache (set_direct_writes)
    int direct_fd;       // 3 or above: the file opened again with O_DIRECT, for those blocks
    // Read-ahead or pending appends, never both: buffer holds bytes of the file from buffer_start.
    uint8_t buffer[file_buffer_size];
    int64_t buffer_start;
    int buffer_length;
    bool buffer_dirty;
};

int open_existing(RecordFile& file, const char* name, int record_size);
// Makes name new and empty: an entry of that name (a file, or a link, which is not followed) is
// removed first, and the file is created only where no entry is (O_EXCL, O_NOFOLLOW), so that
// nothing another user put under the name is truncated or written. A read-only file or a
// directory of that name is refused with 5.
int create_empty(RecordFile& file, const char* name, int record_size);
bool at_end(const RecordFile& file);
int read_record(RecordFile& file, uint8_t* record);
int write_record(RecordFile& file, const uint8_t* record);
// For batch passes, many records in one call. read_records reads at least one and at most count
// records from the position into records and advances past them (*got: how many); 100 when not
// even one whole record is left. write_records writes count records from the position, as count
// calls of write_record would. A count of records that fills the buffer or more goes straight
// between the file and records, one system call, without a copy.
int read_records(RecordFile& file, uint8_t* records, int count, int* got);
int write_records(RecordFile& file, const uint8_t* records, int count);
int seek(RecordFile& file, int64_t record_number);
int close(RecordFile& file);
// Reserves room on the disk for the file to hold count records, without changing its size or its
// bytes, so that a long pass of appends finds its blocks in place and in one piece. Only a hint:
// a file system that cannot reserve, or a disk without the room, is no failure here (the writes
// report a full disk when it comes).
void reserve_records(RecordFile& file, int64_t count);
// Lets writes that extend the file wait in the buffer until it fills, a seek, a read or close.
// For batch passes; an interactive editor leaves it off so that a record is in the file when
// write_record returns. The setting stays across close and open.
void set_append_buffering(RecordFile& file, bool on);
// Lets write_records send the whole blocks of direct_io_alignment bytes of a long pass, from a
// buffer aligned so, straight to the disk past the page cache, through a second descriptor of the
// file opened with O_DIRECT: a file of a gigabyte written once then fills and writes back no
// fresh pages. The rest (a short last block, the reads, the single records) goes through the page
// cache as ever, and so does everything where the system or the file system gives no such
// descriptor. The sync at close makes both durable. The setting stays across close and open.
void set_direct_writes(RecordFile& file, bool on);
// The file's descriptor for those writes (3 or above), opened at the first call and closed with
// the file; -1 where there is none (and the file's writes then all take the page cache).
int direct_descriptor(RecordFile& file);
// How many bytes at the start of the length bytes of data, for byte at of a file, may go past the
// page cache: their whole blocks of direct_io_alignment bytes, or none where data or at does not
// lie on such a boundary.
size_t direct_io_prefix(const uint8_t* data, size_t length, int64_t at);

// Opens the temp of the new file out (after start_new_file or start_named_file) as a record file
// of record_size bytes at record 0, on the new file's own descriptor: records written go to the
// temp, close makes them durable and leaves the descriptor open, and out is then committed or
// dropped (after the close: the commit closes the descriptor).
int open_new_record_file(RecordFile& file, const NewFile& out, int record_size);
