// files.h: what the file, name and program routines share inside the library: the one table that
// turns a system error into a result code, the system calls they all make, each retried on EINTR
// and checked, and the places of new files and the rules for links (new_file.cpp). What programs
// use of it is declared in console.h.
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

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "console.h"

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

// Opens the existing directory entry that matches name without regard to case (resolve_name) with
// flags (O_CLOEXEC and O_NOFOLLOW added). An entry that is a link is followed only as
// follow_links allows. On success stores the descriptor, always 3 or above so that output to a
// closed standard stream never lands in a data file, and the resolved name (file_name_size bytes).
// Returns 0 or the result code.
int open_resolved(const char* name, int flags, int* fd, char* resolved);

// open_input_file, storing also the resolved name (file_name_size bytes).
int open_input_resolved(const char* name, int* fd, char* resolved);

// Moves *fd to a number of 3 or above (the standard streams stay what they are). Returns 0 or the
// code; *fd is -1 after a failure.
int move_above_standard_streams(int* fd);

// Copies the directory part of name (without the last slash) into dir: "." when there is none,
// "/" for a name in the root. Returns false when name has no directory part.
bool directory_part(const char* name, char* dir, size_t dir_size);

// Resolves name (resolve_name_checked) into resolved, file_name_size bytes; 3 when the name is too
// long to be a file name.
int resolve_checked(const char* name, char* resolved);

// Calls visit with the name of every entry of the open directory dir_fd and data. Returns 0, or
// the code of a directory that could not be read to its end.
int each_directory_entry(int dir_fd, void (*visit)(const char* name, void* data), void* data);

// ---------------------------------------------------------------------------------------------
// Places of files (new_file.cpp).

// Follows the links at name (already resolved) to the file they lead to, and writes its name into
// place (file_name_size bytes): name itself when it is no link. A link in a directory that others
// may write (group or world) is followed only when it belongs to that directory's owner or to the
// effective user, as the kernel's protected_symlinks rule would allow; any other is refused with
// 5. *st receives what the place holds and *exists whether there is anything. Returns 0 or the
// code.
int follow_links(const char* name, char* place, struct stat* st, bool* exists);

// Finds the place of a new file that is to replace target (follow_links after resolve_name) and
// what it takes: an existing target's mode, owner, group and identity; for a new one those of the
// open file like_fd (when it is not -1), else mode 0666 less the umask. An existing target that is
// not a regular file (directory, device, fifo, socket), or that may not be written, is refused
// with 5 (or the code of what refused it); so is the file like_fd itself as target, with
// file.same_as_like set. Makes no file. Returns 0 or the code.
int place_new_file(NewFile& file, const char* target, int like_fd);

// Gives the open file fd the mode and, when keep_owner is set, owner and group as far as this user
// may (only root gives a file away, and only a member gives it a group; what it may not do is left
// as it is). Nothing is changed that is already right. Returns 0 or the code of a failed change.
int give_attributes(int fd, const NewFile& like);

// The temps of new files not yet committed (a few at a time), which halt and the end signals
// remove. remove_pending_temps only unlinks, so that a signal handler may call it.
int register_temp(NewFile* file);
void unregister_temp(NewFile* file);
void remove_pending_temps();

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

// Makes the data of the file path durable (directory: its entries). Returns 0 or the code.
int sync_named(const char* path, bool directory);

// Makes the directory entry of name durable by syncing the directory that holds it.
int sync_directory_of(const char* name);
