// full_io.h: the reads, writes, truncation and room reservation of an open descriptor, each
// retried after EINTR and, for the whole-buffer ones, after short counts, so that no other code
// loops on a system call by hand. Each returns 0 or the result code of the failed call
// (result_codes.h, error_code_for: a read code for reads, a write code for the rest) and stores
// what was done; nothing is retried into a success after a failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes length bytes at offset (or at the file position when offset is -1), going on after short
// writes. Stores in *done the bytes that reached the file.
int write_fully(int fd, const uint8_t* data, size_t length, int64_t offset, size_t* done);
// Reads up to length bytes at offset (or at the file position when offset is -1), going on after
// short reads until the end of the file. Stores the count read in *done.
int read_fully(int fd, uint8_t* data, size_t length, int64_t offset, size_t* done);
// Reads what one read gives, up to length bytes at the file position, again after EINTR (a pipe
// or terminal gives what it has). Stores the count in *got, 0 at the end of the input; after a
// failure errno is still that of the failed read.
int read_some(int fd, uint8_t* data, size_t length, size_t* got);
// Copies everything from the position of from_fd to its end onto to_fd at its position. Returns 0
// or the code of the failed read or write.
int copy_descriptor(int from_fd, int to_fd);
// Sets the length of the open file fd to length bytes.
int truncate_descriptor(int fd, int64_t length);
// Reserves the blocks of the bytes [at, at + length) of fd (fallocate with mode: 0 extends the
// file, FALLOC_FL_KEEP_SIZE does not). Returns 0 or the code: 101 for a lack of room, any other
// when the file system cannot reserve, which its caller may take as a mere hint not kept.
int reserve_room(int fd, int mode, int64_t at, int64_t length);
