// files.h: the checked system calls that the file layer's modules share, each retried on EINTR
// where that is safe, and the sizes of names and buffers. Every routine returns 0 or the result
// code (result_codes.h: error_code_for), never halts.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "result_codes.h"

constexpr int file_name_size = 256;
constexpr int file_buffer_size = 65536;
// The alignment of the address, offset and length of a write past the page cache (O_DIRECT):
// the largest logical block size of the disks in use.
constexpr int direct_io_alignment = 4096;

// The result code for a failed operation on the file name: as error_code_for, but a missing file
// whose directory does not exist either is 3 (path not found) rather than 2.
int name_error_code(const char* name, int errno_value, bool writing);

// open() of path with flags (O_CLOEXEC added, mode 0666 for a new file), again after EINTR.
// Returns the descriptor, or -1 with errno set.
int open_retrying(const char* path, int flags);
// openat() of name in the directory dir_fd, as open_retrying (with mode for a new file).
int openat_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0666);

// Moves *fd to a number of 3 or above (the standard streams stay what they are). Returns 0 or the
// code; *fd is -1 after a failure.
int move_above_standard_streams(int* fd);

// Copies the directory part of name (without the last slash) into dir: "." when there is none,
// "/" for a name in the root. Returns false when name has no directory part.
bool directory_part(const char* name, char* dir, size_t dir_size);

// Closes fd; returns 0 or the result code (the descriptor is released either way).
int close_descriptor(int fd);

// Starts the writeback of the data that a write of the bytes [from, to) of fd completes, in
// steps of writeback_step bytes, without waiting for it: long files written in one pass then reach
// the disk while the pass goes on, and the sync at close has little left to do. Only a hint: it
// guarantees nothing, and a failure is left for that sync to report.
constexpr int64_t writeback_step = 4 << 20;
void start_writeback(int fd, int64_t from, int64_t to);

// Makes the data of fd durable. A file that cannot be synced by nature (a device, a pipe) is no
// failure. Returns 0 or the result code; a failed sync is never retried into a success.
int sync_descriptor(int fd);

// Ends the use of fd: syncs it when sync is set, then closes it. Returns first_code when it is
// not 0 (the failure that came before), else the first failure of the two, else 0.
int finish_descriptor(int fd, bool sync, int first_code);

// Makes the directory entry of name durable by syncing the directory that holds it.
int sync_directory_of(const char* name);
// Makes the entries of the directory open as dir_fd (an O_PATH descriptor will do) durable.
int sync_directory_at(int dir_fd);
