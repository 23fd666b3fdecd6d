// full_io.h: whole reads and writes of a descriptor, going on after EINTR and short counts. Each
// returns 0 or the result code (result_codes.h) and stores what was done; nothing is retried
// into a success after a failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes length bytes at offset (or at the file position when offset is -1), going on after short
// writes. Stores in *done the bytes that reached the file.
int write_fully(int fd, const uint8_t* data, size_t length, int64_t offset, size_t* done);
// Reads up to length bytes at offset (or at the file position when offset is -1), going on after
// short reads until the end of the file. Stores the count read in *done.
int read_fully(int fd, uint8_t* data, size_t length, int64_t offset, size_t* done);
