// locks.h: locks that other programs can honour, taken without waiting, and a data file opened
// under its lock. A lock lasts until its descriptor is closed; the empty file that open_locked made
// is removed (remove_made_file) or kept (keep_made_file) by the run. Every call returns 0 or the
// result code (5 for a lock another program holds), never halts.
#pragma once

#include "record_file.h"

// Opens the directory path for reading, close-on-exec, to lock it. Stores the descriptor in *fd
// (-1 on failure).
int open_directory(const char* path, int* fd);
// Takes an exclusive flock(2) on the open file or directory fd without waiting; it lasts until
// the descriptor is closed (at the latest when the program ends). Returns 0, io_access_denied when
// another open file holds a lock on it, or the code of another failure.
int lock_exclusive(int fd);
// Locks the open record file for this program alone (a whole-file fcntl(2) write lock, held until
// the file is closed): another program that locks it meanwhile gets io_access_denied, the code for
// a file in use; this program itself never conflicts with its own lock. 103 when not open.
int lock_record_file(RecordFile& file);
// The same lock on the file open (for writing) at fd, for a program that reads a data file through
// a plain descriptor. Returns 0, 5 when another program holds it, or the code.
int lock_descriptor(int fd);
// Why open_locked gave io_access_denied, beside a refusal of the open itself (none).
enum LockRefusal { lock_refusal_none, lock_refusal_in_use, lock_refusal_kept_replaced };
// Opens the existing record file name as open_existing does and locks it as lock_record_file
// does, then checks that name still leads to the file locked (same device and inode): another
// program may have renamed a new version over it between the open and the lock, and what this
// program read or wrote would then go to a file that no longer has a name. A name that leads
// elsewhere is opened again, a few times; one that keeps being replaced is io_access_denied.
// file.size is the size under the lock. With create, a name that is not there is first made an
// empty file, once, only where no entry of that name is (another program's file made meanwhile
// is opened instead), and noted for remove_made_file. Returns 0, io_access_denied when another
// program holds the lock, or the code; *refusal tells which io_access_denied it is.
int open_locked(RecordFile& file, const char* name, int record_size, bool create,
                LockRefusal* refusal);
// Removes the file that open_locked made, while its name still leads to that very file (device
// and inode, the name not followed) and it is still empty: for a run that made it and failed.
// Forgets it either way.
void remove_made_file();
// Forgets the file that open_locked made: it stays (its new version is in its place, or another
// program that locked it first has it).
void keep_made_file();
// Lets SIGTERM, SIGINT and SIGHUP remove the file that open_locked made, as remove_made_file
// does (a clean-up of signals.h, run before those registered earlier, such as the temps of
// remove_temps_on_end_signals), before the signal ends the program. A signal that is ignored
// stays ignored.
void remove_made_file_on_end_signals();
