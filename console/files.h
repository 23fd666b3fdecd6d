// files.h: what the file, name and program routines share inside the library: the one table that
// turns a system error into a result code, and the system calls they all make, each retried on
// EINTR and checked.
//
// error_code_for(errno, writing):
//
//   errno                                   code
//   0                                         0   ok
//   ENOENT                                    2   file not found (3 when a directory of the
//                                                 name does not exist: name_error_code)
//   ENOTDIR, ENAMETOOLONG, ELOOP              3   path not found
//   EMFILE, ENFILE                            4   too many open files
//   EACCES, EPERM, EISDIR, EEXIST,
//   ENOTEMPTY, ETXTBSY, EBUSY                 5   access denied
//   EBADF                                   103   file not open
//   EROFS                                   150   write-protected
//   ENXIO, ENODEV                           152   drive not ready
//   ESPIPE                                  156   seek error
//   ENOSPC, EDQUOT, EFBIG                   101   disk write error (disk full)
//   EIO                                     160   write fault when writing, 161 read fault else
//   anything else                           162   general failure
//
// A record read that finds fewer bytes than a record is 100 (disk read error); the routines that
// read report it themselves, as no errno goes with it.
#pragma once

#include <cstddef>
#include <cstdint>

// The result code for the system error errno_value; writing tells a failed write (or sync) from
// a failed read or open.
int error_code_for(int errno_value, bool writing);

// The result code for a failed operation on the file name: as error_code_for, but a missing file
// whose directory does not exist either is 3 (path not found) rather than 2.
int name_error_code(const char* name, int errno_value, bool writing);

// resolve_name, telling its caller when the directory could not be searched: then the name is
// left as given and the result is the code of that failure (0 otherwise, also when no entry
// matches), since a name used after a failed search could create a second file beside the one
// meant, or miss one that exists.
int resolve_name_checked(const char* name, char* resolved, size_t resolved_size);

// open() of path with flags (O_CLOEXEC added, mode 0666 for a new file), again after EINTR.
// Returns the descriptor, or -1 with errno set.
int open_retrying(const char* path, int flags);

// Opens the directory entry that matches name without regard to case (resolve_name) with flags
// (O_CLOEXEC added; mode 0666 less the umask for a new file). On success stores the descriptor,
// always 3 or above so that output to a closed standard stream never lands in a data file, and
// the resolved name (file_name_size bytes). Returns 0 or the result code.
int open_resolved(const char* name, int flags, int* fd, char* resolved);

// Writes length bytes at offset (or at the file position when offset is -1), going on after short
// writes. Stores in *done the bytes that reached the file. Returns 0 or the result code.
int write_fully(int fd, const uint8_t* data, size_t length, int64_t offset, size_t* done);

// Reads up to length bytes at offset (or at the file position when offset is -1), going on after
// short reads until the end of the file. Stores the count read in *done. Returns 0 or the code.
int read_fully(int fd, uint8_t* data, size_t length, int64_t offset, size_t* done);

// Starts the writeback of the data that a write of the bytes [from, to) of fd completes, in
// steps of writeback_step bytes, without waiting for it: long files written in one pass then reach
// the disk while the pass goes on, and the sync at close has little left to do. Only a hint: it
// guarantees nothing, and a failure is left for that sync to report.
constexpr int64_t writeback_step = 4 << 20;
void start_writeback(int fd, int64_t from, int64_t to);

// Makes the data of fd durable. A file that cannot be synced by nature (a device, a pipe) is no
// failure. Returns 0 or the result code; a failed sync is never retried into a success.
int sync_descriptor(int fd);

// Closes fd; returns 0 or the result code (the descriptor is released either way).
int close_descriptor(int fd);

// Ends the use of fd: syncs it when sync is set, then closes it. Returns first_code when it is
// not 0 (the failure that came before), else the first failure of the two, else 0.
int finish_descriptor(int fd, bool sync, int first_code);

// Makes the data of the file path durable (directory: its entries). Returns 0 or the code.
int sync_named(const char* path, bool directory);

// Makes the directory entry of name durable by syncing the directory that holds it.
int sync_directory_of(const char* name);
