// locks.cpp: locks that other programs can honour, taken without waiting so that a second program
// finds out at once: flock(2) on a directory, a whole-file fcntl(2) write lock on a record file;
// and a data file opened under its lock, checked to be the file its name leads to, with the empty
// file made for it when it was missing, which a run that fails or is ended removes again.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_words.h"
#include "file_state.h"
#include "files.h"
#include "locks.h"
#include "names.h"
#include "record_file.h"
#include "result_codes.h"
#include "signals.h"

// Opens path as a directory, read-only and close-on-exec, so that no program it starts holds it.
int open_directory(const char* path, int* fd) {
    *fd = open_retrying(path, O_RDONLY | O_DIRECTORY);
    return *fd < 0 ? name_error_code(path, errno, false) : io_ok;
}

// Takes the lock; another holder is io_access_denied, as the platform reports a file in use.
int lock_exclusive(int fd) {
    int result;
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return io_ok;
    return errno == EWOULDBLOCK ? io_access_denied : error_code_for(errno, false);
}

int lock_descriptor(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int result;
    do
        result = fcntl(fd, F_SETLK, &whole);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return io_ok;
    return errno == EACCES || errno == EAGAIN ? io_access_denied : error_code_for(errno, false);
}

// The lock on an open record file: a write lock on the whole file (fcntl), which belongs to the
// program rather than to one descriptor, so that only another program conflicts with it; it goes
// when the program closes any descriptor of the file. 103 when the file is not open.
int lock_record_file(RecordFile& file) {
    note_io_file(file.name);
    if (file.fd <= 2)
        return io_file_not_open;
    return lock_descriptor(file.fd);
}

// ---------------------------------------------------------------------------------------------
// The file that open_locked made, while a failure or an end signal may still remove it. The
// signal handler reads these, so they are set with the end signals held.

static char made_name[file_name_size];
static dev_t made_device;
static ino_t made_inode;
static volatile sig_atomic_t made_known = 0;

// Holds (hold true) or lets through again the end signals, so that a handler never sees the made
// file half noted.
static void hold_end_signals(bool hold, sigset_t* saved) {
    if (!hold) {
        sigprocmask(SIG_SETMASK, saved, nullptr);
        return;
    }
    sigset_t ends;
    sigemptyset(&ends);
    for (int sig : end_signals)
        sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, saved);
}

// True when the made file's name still leads to the file made, and it is still empty: nothing
// another program put there, or wrote into it, is ever removed. Only calls that a signal handler
// may make.
static bool made_file_still_there() {
    struct stat st;
    return made_known && fstatat(AT_FDCWD, made_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == made_device && st.st_ino == made_inode &&
           st.st_size == 0;
}

void remove_made_file() {
    if (made_file_still_there())
        unlink(made_name);
    made_known = 0;
}

void keep_made_file() {
    made_known = 0;
}

// An end signal: the made file goes (remove_made_file makes only the calls a handler may make),
// before the temps, which were registered first; then the signal ends the program. A signal that
// is ignored stays ignored.
void remove_made_file_on_end_signals() {
    add_end_signal_cleanup(remove_made_file);
    catch_end_signals(true);
}

// ---------------------------------------------------------------------------------------------
// Opening a data file under its lock.

// How often open_locked opens a name that, once the file is locked, leads to another file.
static constexpr int open_locked_tries = 5;

// Notes the file just made at name, open at fd, as the made file. Returns 0 or the code.
static int note_made_file(const char* name, int fd) {
    struct stat st;
    if (fstat(fd, &st) < 0)
        return error_code_for(errno, false);
    snprintf(made_name, sizeof made_name, "%s", name);
    made_device = st.st_dev;
    made_inode = st.st_ino;
    made_known = 1;
    return io_ok;
}

// Makes name an empty file where no entry of that name is (O_EXCL, O_NOFOLLOW), so that a file
// another program made meanwhile, or a link, is never replaced; notes it as the made file and
// makes its name durable. An entry that appeared meanwhile is no failure: the caller opens what
// is there. A failure after the file was made leaves it for the caller. Returns 0 or the code.
static int make_empty_file(const char* name) {
    char resolved[file_name_size];
    int code = resolve_name(name, resolved, file_name_size);
    if (code)
        return code;
    note_io_file(name);
    sigset_t saved;
    hold_end_signals(true, &saved);
    int fd = open_retrying(resolved, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) {
        int failure = errno;
        hold_end_signals(false, &saved);
        return failure == EEXIST ? io_ok : name_error_code(resolved, failure, true);
    }
    code = note_made_file(resolved, fd);
    hold_end_signals(false, &saved);
    code = finish_descriptor(fd, false, code);
    return code ? code : sync_directory_of(resolved);
}

// Locks the open file and checks that name leads to it (same device and inode) now that it is
// locked; *same tells. Takes the size it has under the lock: another program may have appended
// before it let the lock go. Returns 0 or the code: io_access_denied, *refusal in use, when
// another program holds the lock.
static int lock_and_check(RecordFile& file, const char* name, bool* same, LockRefusal* refusal) {
    int code = lock_record_file(file);
    if (code == io_access_denied) {
        *refusal = lock_refusal_in_use;
        keep_made_file();  // another program holds it: it is that one's now
    }
    FileState held, named;
    if (!code)
        code = named_file_state(name, &named);
    if (!code)
        code = open_file_state(file, &held);
    if (code)
        return code;
    *same = same_file(held, named);
    file.size = held.size;
    return io_ok;
}

int open_locked(RecordFile& file, const char* name, int record_size, bool create,
                LockRefusal* refusal) {
    *refusal = lock_refusal_none;
    bool make_tried = false;
    for (int tries = 0; tries < open_locked_tries;) {
        int code = open_existing(file, name, record_size);
        if (code == io_file_not_found && create && !make_tried) {
            make_tried = true;  // once: a file made and gone again is not made twice
            if ((code = make_empty_file(name)) != 0)
                return code;
            continue;
        }
        if (code)
            return code;
        bool same = false;
        code = lock_and_check(file, name, &same, refusal);
        if (!code && same)
            return io_ok;
        close(file);  // and with it the lock
        if (code)
            return code;
        tries++;
    }
    *refusal = lock_refusal_kept_replaced;
    note_io_file(name);
    return io_access_denied;
}
