// files.h: what the file, name and program routines share inside the library: the one table that
// turns a system error into a result code, the system calls they all make, each retried on EINTR
// and checked, names resolved one component at a time with the rule for links (names.cpp), and
// the places of new files (new_file.cpp). What programs use of it is declared in console.h.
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

// open() of path with flags (O_CLOEXEC added, mode 0666 for a new file), again after EINTR.
// Returns the descriptor, or -1 with errno set.
int open_retrying(const char* path, int flags);
// openat() of name in the directory dir_fd, as open_retrying (with mode for a new file).
int openat_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0666);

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

// open_input_file, storing also the resolved name (file_name_size bytes).
int open_input_resolved(const char* name, int* fd, char* resolved);

// Moves *fd to a number of 3 or above (the standard streams stay what they are). Returns 0 or the
// code; *fd is -1 after a failure.
int move_above_standard_streams(int* fd);

// Copies the directory part of name (without the last slash) into dir: "." when there is none,
// "/" for a name in the root. Returns false when name has no directory part.
bool directory_part(const char* name, char* dir, size_t dir_size);

// Calls visit with the name of every entry of the open directory dir_fd and data. Returns 0, or
// the code of a directory that could not be read to its end.
int each_directory_entry(int dir_fd, void (*visit)(const char* name, void* data), void* data);

// ---------------------------------------------------------------------------------------------
// Names resolved one component at a time (names.cpp).

// Links followed one after the other on the way to a file before the name counts as a loop
// (path not found).
constexpr int max_link_steps = 8;

// Where a name leads: the directory that holds its last entry, open, and that entry's spelling
// there. Every directory on the way was opened from the one before it, so the *at calls on dir_fd
// reach what was checked, whatever is put under the names on the way meanwhile.
struct Place {
    int dir_fd;                 // the directory, an O_PATH descriptor, 3 or above; -1 when none
    char base[file_name_size];  // the entry in it: its spelling there, or as given when absent
    char name[file_name_size];  // the name as given, its last part spelled as the entry is
    char path[file_name_size];  // the name with the links on the way followed (for messages)
    bool exists;                // an entry is there
    struct stat st;             // what it is (lstat); no link when the last link was followed
};

// Resolves name one component at a time from "/" (an absolute name) or the current directory.
// Each directory is opened from the one before it (O_PATH, O_NOFOLLOW); a link on the way is
// followed only when no one but the owner of the directory that holds it may write that
// directory, or the link belongs to that owner or to the effective user, as the kernel's
// protected_symlinks rule would allow (any other is refused with 5), and at most max_link_steps
// of them (then 3). The last component is matched without regard to case in the directory reached
// (the exact spelling first, else the lowest in byte order, read from that directory's
// descriptor); it is followed in turn when it is a link and follow_last is set (a link's text is
// taken as it is spelled). A directory on the way that is missing, or a file in the way, is 3.
// On success *place holds the directory open until close_place. Returns 0 or the code.
int resolve_place(const char* name, bool follow_last, Place* place);
// Closes the directory of place, if open.
void close_place(Place* place);

// Opens the existing regular file base in the directory dir_fd with flags, as open_resolved does
// (O_NOFOLLOW, O_CLOEXEC, the open without waiting, the check on the descriptor). Stores the
// descriptor (3 or above) in *fd and, when st is not null, its fstat. Returns 0 or the code.
int open_regular_at(int dir_fd, const char* base, int flags, int* fd, struct stat* st);

// Follows the links at name (already resolved) to the file they lead to, component by component
// as resolve_place does, and writes its name into place (file_name_size bytes): name itself when
// no link is on the way. *st receives what the place holds and *exists whether there is anything.
// Returns 0 or the code (5 for a link that may not be followed).
int follow_links(const char* name, char* place, struct stat* st, bool* exists);

// ---------------------------------------------------------------------------------------------
// Places of files (new_file.cpp).

// Finds the place of a new file that is to replace target (resolve_place, the last link
// followed) and what it takes: an existing target's mode, owner, group and identity; for a new
// one those of the open file like_fd (when it is not -1), else mode 0666 less the umask. An
// existing target that is not a regular file (directory, device, fifo, socket), or that may not
// be written, is refused with 5 (or the code of what refused it); so is the file like_fd itself
// as target, with file.same_as_like set. Sets the place fields of file (dir_fd, base, target,
// mode, owner, group, replaces, same_as_like), the directory kept open in file.dir_fd; makes no
// file. Returns 0 or the code (file.dir_fd is then -1).
int place_new_file(NewFile& file, const char* target, int like_fd);

// Makes the entry at place new and empty, open for reading and writing in *fd (3 or above): an
// entry there (a file, or a link, which is not followed) is removed first, unless it is a
// read-only file (5), and the file is created only where no entry is (O_EXCL, O_NOFOLLOW), so
// that nothing another user put under the name is truncated or written. Returns 0 or the code.
int make_fresh_at(const Place& place, int* fd);

// The temps of new files not yet committed (a few at a time), which halt and the end signals
// remove. remove_pending_temps only unlinks (unlinkat in the directory each temp's file holds
// open), so that a signal handler may call it.
int register_temp(NewFile* file);
void unregister_temp(NewFile* file);
void remove_pending_temps();
// The signals that end a program and first drop what it has not finished: the temps
// (remove_temps_on_end_signals) and a data file just made (remove_made_file_on_end_signals).
constexpr int end_signal_count = 3;
extern const int end_signals[end_signal_count];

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
