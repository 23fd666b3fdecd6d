// power_loss.h: the calls of a traced run that change files in one directory tree, replayed on a
// model of the tree's inodes, and the trees that a power loss after each of them may leave on a
// strict disk.
//
// Recording: the directory is read before the run (read_tree), the run is traced with
//   strace -f -y -xx -s 1048576 -e trace=<file_change_calls> -o LOG PROGRAM
// (-f follows the programs it starts, -y names the file behind every descriptor, -xx writes every
// byte of a string as \xNN, so that the data written is read back exactly, and -s keeps the
// strings whole), and its log is replayed (replay_calls).
//
// The model: a name maps to an inode; a write, a truncation or a reservation of room changes the
// inode, a rename, link, unlink or mkdir changes the entries of its directory's inode, so that hard
// links and renames come out right. Descriptors are followed per process (openat, dup, lseek,
// close, the descriptors a child inherits and those closed at its exec, a file opened again through
// /proc/self/fd); one the log did not show being opened is found by the path -y gives. An
// asynchronous write (io_submit) changes its inode when it is sent, whole. A path without a
// directory descriptor is taken from the directory the process last named as AT_FDCWD (the top
// directory before that). Calls outside the tree are left out. Not modelled: the mode, owner and
// times of files (fchmod, fchown and the like change nothing here, and a tree is written with the
// test's defaults), sync_file_range (no promise of durability), and writes through a shared mapping
// (strace cannot see them). A call that changes files in a way the model does not follow
// (copy_file_range, sendfile, pwritev, a hole punched, RENAME_EXCHANGE, a string that strace cut
// short) is a problem of the replay, and the test that sees one fails. A call that strace injected
// ("(INJECTED)": -e inject=fsync:retval=0 makes an fsync that returns 0 without running) was not
// done and changes nothing. A call cut in two by another process's counts where it ended, so an
// fsync makes durable what its file held when it returned.
//
// The strict disk: the tree before the run is durable as a whole. After a power loss that follows
// the first k changing calls, each inode holds what its data calls up to its last fsync or
// fdatasync among those k made, plus a prefix of its later data calls; each directory holds its
// entries up to its last fsync, plus a subset of its later entry changes (one call's change of one
// directory is one change: a rename's two names go together). The choices enumerated, bounded so
// that a night gives a few hundred trees at most:
//   data: for every inode alike, none of its unsynced data calls, the first half of them, or all;
//   entries: none of the unsynced entry changes, all of them, or each one alone (over every
//   directory, the others' none).
// That is at most 3 x (2 + unsynced entry changes) losses after each call, k = 0 (before the
// first) included; trees that come out alike are kept once (distinct_losses).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "strace_log.h"

// A file or a directory of the model.
struct TreeInode {
    bool directory = false;
    std::string data;                    // a file's bytes
    std::map<std::string, int> entries;  // a directory's names and their inodes
};

// A directory tree: inodes[0] is its top directory.
struct Tree {
    std::vector<TreeInode> inodes;
};

// The tree under root as it is on disk: regular files and directories (names of one file are one
// inode); anything else is a test failure.
Tree read_tree(const std::string& root);
// Every regular file of tree by its path under the top ("name", "sub/name"), with its bytes.
std::map<std::string, std::string> tree_files(const Tree& tree);
// Writes tree into the empty directory dir, every further name of an inode as a hard link; a
// failure is a test failure.
void write_tree(const Tree& tree, const std::string& dir);

// One change that a call made to the model.
struct FileChange {
    enum Kind { write_data, set_size, grow_size, sync, entries };
    Kind kind = sync;
    int inode = 0;
    int64_t at = 0;    // write_data: the offset; set_size and grow_size: the size
    std::string data;  // write_data: the bytes
    std::vector<std::pair<std::string, int>> names;  // entries: a name and its inode, -1: removed
};

// A call of the log that changed the model, with its changes.
struct ChangingCall {
    TracedCall call;
    std::vector<FileChange> changes;
};

// A run replayed on the model: the tree before it (with the inodes the run made, empty, after
// those it had), the calls that changed it, and what the model could not follow.
struct Replay {
    Tree start;
    std::vector<ChangingCall> calls;
    std::vector<std::string> problems;
};

// The calls of log that change the tree under root (an absolute path without links, as -y shows
// it), whose state before the run was before.
Replay replay_calls(const Tree& before, const std::string& root,
                    const std::vector<TracedCall>& log);
// The tree after the first count changing calls, every change in place: for count =
// calls.size(), what the run left.
Tree tree_after(const Replay& replay, size_t count);

// What of the unsynced data a loss keeps, for every inode alike.
enum class DataKept { none, half, all };

// One power loss: after how many changing calls, the data kept, and the entry changes kept.
struct PowerLoss {
    size_t after = 0;
    DataKept data = DataKept::none;
    int entries = entries_none;  // entries_none, entries_all, or the index of the one change kept
    static constexpr int entries_none = -2;
    static constexpr int entries_all = -1;
};

// The losses enumerated after count changing calls.
std::vector<PowerLoss> losses_after(const Replay& replay, size_t count);
// The tree that loss leaves.
Tree tree_after_loss(const Replay& replay, const PowerLoss& loss);
// Every loss of the run (count 0 to calls.size()) with the tree it leaves, each tree once, with the
// first loss that leaves it; *enumerated receives the number of losses looked at.
std::vector<std::pair<PowerLoss, Tree>> distinct_losses(const Replay& replay, size_t* enumerated);
// A loss in words, for a failure message: the last call done and the choices.
std::string describe_loss(const Replay& replay, const PowerLoss& loss);
// A call's log line with the bytes of its strings and paths shown as characters where printable.
std::string readable_line(const TracedCall& call);

// The calls the replay follows, for strace's -e trace=.
extern const char file_change_calls[];
