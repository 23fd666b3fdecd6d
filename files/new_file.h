// new_file.h: new files, made beside their target and put in its place in one step. Life cycle:
// start (start_new_file, start_work_file, start_named_file), write (write_new_file, or the record
// file of open_new_record_file), then commit (commit_new_file, commit_named_file) or drop
// (drop_new_file); a temp not committed is also removed by halt and, once
// remove_temps_on_end_signals is set, by the end signals. Every call returns 0 or the result
// code, never halts; after a failure the target is as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "names.h"

// A new file written beside its target and put in its place by one call: made fresh (never opened
// through an existing name) as a temp in the directory of the target's place, committed by
// commit_new_file, which makes it durable, gives it the mode, owner and group it keeps, looks
// again that the temp's name is still the file made, renames it over the target and makes the
// directory durable; removed when it is not committed (drop_new_file, halt, and the end signals
// of remove_temps_on_end_signals). The temps are named ".kstmp-" and six letters or digits.
// Everything is done through the file's descriptor and those of its directories, held from the
// start to the commit, so that nothing put under a name on the way meanwhile is written, changed
// or renamed in its place.
constexpr int temp_name_size = file_name_size + 16;

struct NewFile {
    int fd;                       // the temp, 3 or above while open; -1 otherwise
    int dir_fd;                   // the directory of the target's place (O_PATH), 3 or above
                                  // from the start (a named file: the commit) to the commit
    int temp_dir_fd;              // the directory of the temp: dir_fd, or a named file's own
    char target[file_name_size];  // the target's place: its name on disk, its links followed (a
                                  // named file: its own name until the commit)
    char base[file_name_size];    // the target's entry in dir_fd
    char temp[temp_name_size];    // the temp's entry in temp_dir_fd while it is not committed or
                                  // dropped; empty otherwise
    uint32_t mode;                // the committed file's mode
    bool keep_owner;              // the committed file gets owner and group
    uint32_t owner, group;
    bool replaces;      // the target exists
    bool same_as_like;  // start_new_file refused the file like_fd itself as target
    bool work;          // a work file (start_work_file): put in place, not made durable
    bool named;         // a named work file (start_named_file)
    bool fresh;         // a fresh file (start_fresh_file): put only where no entry is
    int replaced_fd;    // a work file put in place: the file it replaced, held open
                        // until drop_new_file; 3 or above while held
    int64_t length;     // bytes written by write_new_file
};

// Starts a new file for target (matched without regard to case). It keeps the mode, owner and
// group of the file it replaces; a new target takes those of the open file like_fd, or, when
// like_fd is -1, mode 0666 less the umask and this user's owner and group. A target that is a link
// is replaced where the link leads when the link may be followed (it belongs to the owner of its
// directory or to this user, or no one else may write the directory); any other link, an existing
// target that is not a regular file (only "nul" is written straight, by the programs themselves)
// and a read-only target are refused with 5 before anything is made.
int start_new_file(NewFile& file, const char* target, int like_fd);
// Syncs, gives the attributes, closes and renames the temp over the target, then syncs the
// directory (a work file: neither sync). On failure the temp is removed and the target is as it
// was.
int commit_new_file(NewFile& file);
// Closes and removes the temp of a file not committed; nothing when there is none. After a work
// file's commit, gives back the file it replaced (see start_work_file).
void drop_new_file(NewFile& file);
// After a work file's commit: the descriptor of the file it replaced, held until now, handed over
// to the caller (to close, or to close_after_exit); -1 when none is held.
int take_replaced_file(NewFile& file);
// Makes the named work file name (in whatever case the directory spells it) new and empty, as
// create_empty does (an entry of that name removed first, a link not followed, the file created
// where no entry is), open in file.fd; a work file that stays under its own name while it is
// written, and that a failure leaves as it is for a person to look at (halt and the end signals
// do not remove it). Its records are written through open_new_record_file, on this descriptor;
// commit_named_file puts it in place.
int start_named_file(NewFile& file, const char* name);
// Puts the named work file in the place of target (matched without regard to case; a link that
// may be followed is replaced where it leads, by a copy when that is on another file system, so
// that the link stays): it is given the mode, owner and group of the file it replaces
// (place_new_file, through its descriptor), made durable, and renamed over it once its own name
// is found to be the same file still (device and inode, not followed should it be a link);
// then the directories are made durable. A name that another file took meanwhile is refused with
// 5, and that file is left as it is. The descriptor is closed either way; after a failure the
// named file is left as written.
int commit_named_file(NewFile& file, const char* target);
// Starts a work file for target, as start_new_file (like_fd -1) does a new file: a file that every
// run makes again from what stays (the bulletin's sort input and sorted lines), so that losing it
// in a crash loses nothing. Its writes (write_new_file) reserve their room as they go and start no
// writeback, and commit_new_file puts it in place by the same one-step rename, with the same mode,
// owner and group, but neither syncs it nor its directory: nothing of it need reach the disk
// during the run. The file it replaces has the pages the page cache holds of it dropped at the
// start (those written out), so that the memory is reused, warm, rather than fresh; it is held
// open by the commit and given back (its pages and blocks freed) by drop_new_file, at a moment the
// caller chooses.
int start_work_file(NewFile& file, const char* target);
// Starts a new file for target as start_new_file does, for a name where no entry is: an entry
// there (a file, a link, anything; in any case) is refused with 5 before anything is made, and
// commit_new_file puts the file under the name only where still no entry is (one made meanwhile
// is refused with 5 and left as it is). The file gets mode, and this user's owner and group.
int start_fresh_file(NewFile& file, const char* target, uint32_t mode);
// Appends length bytes to the new file (after start_new_file or start_work_file). A new file that
// will be made durable has its writeback started as it grows, so that the sync at the commit has
// little left to do; a work file has its room reserved before each write, so that its blocks are
// allocated now and putting it in place writes nothing out.
int write_new_file(NewFile& file, const uint8_t* data, size_t length);
// For a new file written in parts at once, from several threads, each its own part: takes length
// as what the file will hold (a work file's room for all of it reserved at once, as
// write_new_file reserves it), before write_new_file_part writes the parts.
void expect_new_file_length(NewFile& file, int64_t length);
// Writes length bytes of data at byte at of the new file, as write_new_file would at its end,
// changing nothing of file itself: safe beside other threads writing other parts. Returns 0 or the
// code.
int write_new_file_part(const NewFile& file, const uint8_t* data, size_t length, int64_t at);
// Lets SIGTERM, SIGINT and SIGHUP remove the temps not yet committed before they end the program
// as they would have (for a program that has no other use for them).
void remove_temps_on_end_signals();
// Removes from the current directory the temps that new files of an earlier run left when that
// run was killed before it could remove them: regular files named exactly as the temps are (or,
// from kscmd of version 3.00, ".kscmd-" and six letters or digits), never following a link.
// Returns 0, or the code of a directory that could not be read.
int remove_stale_temps();

// The owner of a new file from its start to its commit: when it goes out of scope, a file that
// was not committed is dropped (drop_new_file), its temp removed; a committed file is left as it
// is, and a work file's commit gives back the file it replaced. It watches a file that is
// zero-filled (a global not yet used), started, or dropped or committed before.
struct NewFileGuard {
    explicit NewFileGuard(NewFile& watched) : file(watched) {}
    ~NewFileGuard() { drop_new_file(file); }
    NewFileGuard(const NewFileGuard&) = delete;
    NewFileGuard& operator=(const NewFileGuard&) = delete;

    NewFile& file;
};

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
// that nothing another user put under the name is truncated or written.
int make_fresh_at(const Place& place, int* fd);

// The temps of new files not yet committed (a few at a time), which halt and the end signals
// remove. remove_pending_temps only unlinks (unlinkat in the directory each temp's file holds
// open), so that a signal handler may call it.
int register_temp(NewFile* file);
void unregister_temp(NewFile* file);
void remove_pending_temps();
