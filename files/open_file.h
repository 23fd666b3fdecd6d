// open_file.h: an existing regular file opened by its name (resolved by names.h) or in a directory's
// descriptor, never anything else under the name: a directory, device, fifo or socket is refused
// with 5, and the open does not wait. The descriptor is the caller's to close; every routine
// returns 0 or the result code, never halts.
#pragma once

#include <sys/stat.h>

// Opens the existing directory entry that matches name without regard to case (resolve_place,
// the last link followed) with flags (O_CLOEXEC and O_NOFOLLOW added), in the directory the name
// was resolved to, so that what was checked is what is opened. Only a regular file is opened: a
// directory, device, fifo or socket is refused with 5, before the open where the entry shows it
// and on the descriptor after it (the open does not wait: O_NONBLOCK, cleared again once the
// file is known to be regular). On success stores the descriptor, always 3 or above so that
// output to a closed standard stream never lands in a data file, the resolved name
// (file_name_size bytes) and, when st is not null, what fstat tells of the file. Returns 0 or the
// result code. With O_CREAT a missing entry is made (in the spelling given).
int open_resolved(const char* name, int flags, int* fd, char* resolved, struct stat* st = nullptr);

// Opens the existing regular file base in the directory dir_fd with flags, as open_resolved does
// (O_NOFOLLOW, O_CLOEXEC, the open without waiting, the check on the descriptor). Stores the
// descriptor (3 or above) in *fd and, when st is not null, its fstat.
int open_regular_at(int dir_fd, const char* base, int flags, int* fd, struct stat* st);

// Opens the existing file name (matched without regard to case, every link on the way followed
// only as start_new_file allows) for reading; anything but a regular file (a directory, a device,
// a fifo, a socket) is refused with 5, and a fifo does not hold the open. Stores the descriptor in
// *fd (3 or above).
int open_input_file(const char* name, int* fd);
// open_input_file, storing also the resolved name (file_name_size bytes).
int open_input_resolved(const char* name, int* fd, char* resolved);
