// new_file.cpp: files made new beside their target and put in its place in one step, for every
// writer of every program, and the rules for the names they replace in a directory that others
// may write: which links are followed, which targets are refused, what mode, owner and group the
// new file keeps, and the temps that must not outlive their program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "files.h"

// Links followed one after the other before the name counts as a loop (path not found).
constexpr int max_link_steps = 8;

// The temps: ".kstmp-" and the six letters or digits that mkostemp puts for the X.
static const char temp_prefix[] = ".kstmp-";
// What kscmd 3.00 named its temps; remove_stale_temps removes those too.
static const char old_temp_prefix[] = ".kscmd-";
constexpr int temp_letters = 6;

// Returns 0 when the link described by link_st, in the directory dir, may be followed: no one but
// the directory's owner may write the directory, or the link belongs to that owner or to the
// effective user. 5 for any other link; the code of a directory that cannot be looked at.
static int check_link_owner(const struct stat& link_st, const char* dir) {
    struct stat dir_st;
    if (stat(dir, &dir_st) != 0)
        return name_error_code(dir, errno, false);
    bool shared = (dir_st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!shared || link_st.st_uid == dir_st.st_uid || link_st.st_uid == geteuid())
        return io_ok;
    return io_access_denied;
}

// Reads the link open as link_fd (O_PATH) at place, and puts where it leads into place: its text
// as it is when absolute, else taken from the directory of place. Returns 0, or 3 when the result
// does not fit.
static int step_through_link(int link_fd, char* place) {
    char text[file_name_size];
    ssize_t length = readlinkat(link_fd, "", text, sizeof text);
    if (length < 0)
        return name_error_code(place, errno, false);
    if (length >= (ssize_t)sizeof text)
        return io_path_not_found;
    text[length] = 0;
    char dir[file_name_size];
    bool has_dir = directory_part(place, dir, sizeof dir);
    int written = text[0] == '/' || !has_dir ? snprintf(place, file_name_size, "%s", text)
                                            : snprintf(place, file_name_size, "%s/%s", dir, text);
    return written < 0 || written >= file_name_size ? io_path_not_found : io_ok;
}

int follow_links(const char* name, char* place, struct stat* st, bool* exists) {
    *exists = false;
    snprintf(place, file_name_size, "%s", name);
    for (int step = 0;; step++) {
        if (lstat(place, st) != 0)
            return errno == ENOENT ? io_ok : name_error_code(place, errno, false);
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            return io_ok;
        }
        if (step == max_link_steps)
            return io_path_not_found;
        // The link is looked at through a descriptor of its own, so that its owner and its text
        // are those of one link, even when another is put under the name meanwhile.
        int link_fd = open_retrying(place, O_PATH | O_NOFOLLOW);
        if (link_fd < 0)
            return name_error_code(place, errno, false);
        char dir[file_name_size];
        directory_part(place, dir, sizeof dir);
        int code = fstat(link_fd, st) != 0 ? error_code_for(errno, false)
                   : !S_ISLNK(st->st_mode) ? io_access_denied  // changed under the name
                                           : check_link_owner(*st, dir);
        if (!code)
            code = step_through_link(link_fd, place);
        close_descriptor(link_fd);
        if (code)
            return code;
    }
}

// The mode a new file gets where nothing says otherwise: 0666 less the umask.
static uint32_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~(uint32_t)mask;
}

// Sets what a new file made like st takes.
static void take_attributes(NewFile& file, const struct stat& st) {
    file.mode = st.st_mode & 07777;
    file.keep_owner = true;
    file.owner = st.st_uid;
    file.group = st.st_gid;
}

// Returns 0 when the existing target at place, described by st, may be replaced; else 5 (not a
// regular file) or the code of the refusal to write it (a read-only file: 5).
static int check_replaceable(const char* place, const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return io_access_denied;
    // A read-only target stays protected, although the rename would get past it.
    if (access(place, W_OK) != 0)
        return name_error_code(place, errno, false);
    return io_ok;
}

int place_new_file(NewFile& file, const char* target, int like_fd) {
    file.fd = -1;
    file.temp[0] = 0;
    file.replaces = false;
    file.same_as_like = false;
    file.work = false;
    file.replaced_fd = -1;
    file.length = 0;
    char resolved[file_name_size];
    int code = resolve_checked(target, resolved);
    struct stat st;
    bool exists = false;
    if (!code)
        code = follow_links(resolved, file.target, &st, &exists);
    if (!code && exists)
        code = check_replaceable(file.target, st);
    if (code)
        return code;
    struct stat like_st;
    if (like_fd >= 0 && fstat(like_fd, &like_st) != 0)
        return error_code_for(errno, false);
    if (exists && like_fd >= 0 && st.st_dev == like_st.st_dev && st.st_ino == like_st.st_ino) {
        file.same_as_like = true;
        return io_access_denied;
    }
    file.replaces = exists;
    if (exists) {
        take_attributes(file, st);
    } else if (like_fd >= 0) {
        take_attributes(file, like_st);
    } else {
        file.mode = new_file_mode();
        file.keep_owner = false;
    }
    return io_ok;
}

int give_attributes(int fd, const NewFile& like) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return error_code_for(errno, false);
    bool chowned = false;
    if (like.keep_owner && (st.st_uid != like.owner || st.st_gid != like.group)) {
        if (fchown(fd, like.owner, like.group) == 0) {
            chowned = true;
        } else if (errno != EPERM) {
            return error_code_for(errno, true);
        } else if (st.st_gid != like.group) {
            // Not root: the owner stays this user; the group can still be one it is a member of.
            if (fchown(fd, (uid_t)-1, like.group) == 0)
                chowned = true;
            else if (errno != EPERM)
                return error_code_for(errno, true);
        }
    }
    // A change of owner may clear the set-id bits, so the mode is given again after one.
    if ((chowned || (st.st_mode & 07777) != like.mode) && fchmod(fd, like.mode) != 0)
        return error_code_for(errno, true);
    return io_ok;
}

// ---------------------------------------------------------------------------------------------
// The temps not yet committed, for halt and the end signals.

constexpr int max_pending_temps = 8;
static NewFile* volatile pending_temps[max_pending_temps];

int register_temp(NewFile* file) {
    for (NewFile* volatile& slot : pending_temps)
        if (slot == nullptr) {
            slot = file;
            return io_ok;
        }
    return io_too_many_open_files;
}

void unregister_temp(NewFile* file) {
    for (NewFile* volatile& slot : pending_temps)
        if (slot == file)
            slot = nullptr;
}

void remove_pending_temps() {
    for (NewFile* volatile& slot : pending_temps) {
        NewFile* file = slot;
        if (file != nullptr && file->temp[0] != 0)
            unlink(file->temp);
    }
}

// SIGTERM, SIGINT or SIGHUP: the temps go, then the signal ends the program as it would have.
static void end_removing_temps(int sig) {
    remove_pending_temps();
    signal(sig, SIG_DFL);
    raise(sig);
}

static const int end_signals[] = {SIGTERM, SIGINT, SIGHUP};

void remove_temps_on_end_signals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = end_removing_temps;
    sigemptyset(&action.sa_mask);
    for (int sig : end_signals)  // one at a time: a second signal waits for the first to end it
        sigaddset(&action.sa_mask, sig);
    for (int sig : end_signals)
        sigaction(sig, &action, nullptr);
}

// ---------------------------------------------------------------------------------------------
// New files.

// Makes the temp of file in the directory of its place, registered before it exists, so that an
// end signal that comes while it is made removes it too. Returns 0 or the code.
static int make_temp(NewFile& file) {
    char dir[file_name_size];
    bool has_dir = directory_part(file.target, dir, sizeof dir);
    int length = has_dir ? snprintf(file.temp, sizeof file.temp, "%s/%sXXXXXX", dir, temp_prefix)
                         : snprintf(file.temp, sizeof file.temp, "%sXXXXXX", temp_prefix);
    if (length < 0 || length >= (int)sizeof file.temp) {
        file.temp[0] = 0;
        return io_path_not_found;
    }
    int code = register_temp(&file);
    if (code) {
        file.temp[0] = 0;
        return code;
    }
    int fd = mkostemp(file.temp, O_NOFOLLOW | O_CLOEXEC);  // mode 0600 until the commit
    if (fd < 0) {
        code = name_error_code(file.temp, errno, true);
    } else if ((code = move_above_standard_streams(&fd)) != 0) {
        unlink(file.temp);
    }
    if (code) {
        file.temp[0] = 0;
        unregister_temp(&file);
        return code;
    }
    // The lock tells remove_stale_temps of another program that this temp is in use. Only a
    // mark: a file system without locks leaves the temp unmarked, which is no failure here.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    file.fd = fd;
    return io_ok;
}

int start_new_file(NewFile& file, const char* target, int like_fd) {
    note_io_file(target);
    int code = place_new_file(file, target, like_fd);
    return code ? code : make_temp(file);
}

int start_work_file(NewFile& file, const char* target) {
    int code = start_new_file(file, target, -1);
    file.work = code == 0;
    return code;
}

// Reserves the room of the bytes [at, at + length) of the work file open at fd, extending it, so
// that the file system allocates their blocks now: a file whose blocks are still to be allocated
// is written out when it is renamed over another (ext4's "replace by rename" rule), which would
// cost the night the disk time it saves by not making the file durable. Only a hint: where room
// cannot be reserved the write goes on, and reports a full disk itself.
static void reserve_work_room(int fd, int64_t at, int64_t length) {
    int result;
    do
        result = fallocate(fd, 0, (off_t)at, (off_t)length);
    while (result < 0 && errno == EINTR);
}

int write_new_file(NewFile& file, const uint8_t* data, size_t length) {
    if (file.fd < 3)
        return io_file_not_open;
    if (length == 0)
        return io_ok;
    if (file.work)
        reserve_work_room(file.fd, file.length, (int64_t)length);
    size_t done;
    int code = write_fully(file.fd, data, length, -1, &done);
    if (!file.work && done > 0)
        start_writeback(file.fd, file.length, file.length + (int64_t)done);
    file.length += (int64_t)done;
    return code;
}

// Forgets the temp: it is gone or has become the target.
static void forget_temp(NewFile& file) {
    file.temp[0] = 0;
    unregister_temp(&file);
}

// Keeps the file that the work file is to replace open, so that the rename only takes its name
// and the freeing of its pages and blocks waits for drop_new_file. Only a hint: a file that cannot
// be opened is freed by the rename, as it would be anyway.
static void hold_replaced_file(NewFile& file) {
    int fd = open_retrying(file.target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && move_above_standard_streams(&fd) == 0)
        file.replaced_fd = fd;
}

// Gives back the file held by hold_replaced_file, if any.
static void release_replaced_file(NewFile& file) {
    if (file.replaced_fd > 2)
        close_descriptor(file.replaced_fd);
    file.replaced_fd = -1;
}

// commit_new_file of a work file: the attributes, the close and the rename, without a sync.
static int commit_work_file(NewFile& file) {
    int code = give_attributes(file.fd, file);
    code = finish_descriptor(file.fd, false, code);
    file.fd = -1;
    if (!code && file.replaces)
        hold_replaced_file(file);
    if (!code && rename(file.temp, file.target) != 0)
        code = name_error_code(file.target, errno, true);
    if (code) {
        unlink(file.temp);
        release_replaced_file(file);
    }
    forget_temp(file);
    return code;
}

int commit_new_file(NewFile& file) {
    note_io_file(file.target);
    if (file.fd < 3)
        return io_file_not_open;
    if (file.work)
        return commit_work_file(file);
    int code = give_attributes(file.fd, file);
    code = finish_descriptor(file.fd, true, code);
    file.fd = -1;
    if (!code && rename(file.temp, file.target) != 0)
        code = name_error_code(file.target, errno, true);
    if (code) {
        unlink(file.temp);
        forget_temp(file);
        return code;
    }
    forget_temp(file);
    return sync_directory_of(file.target);
}

void drop_new_file(NewFile& file) {
    if (file.fd > 2)  // a zero-filled NewFile holds no descriptor
        close_descriptor(file.fd);
    file.fd = -1;
    if (file.temp[0] != 0)
        unlink(file.temp);
    forget_temp(file);
    release_replaced_file(file);
}

// ---------------------------------------------------------------------------------------------
// Temps left by runs that were killed.

// True when name is prefix and then exactly six letters or digits.
static bool temp_named(const char* name, const char* prefix) {
    size_t length = strlen(prefix);
    if (strncmp(name, prefix, length) != 0 || strlen(name) != length + temp_letters)
        return false;
    for (const char* c = name + length; *c; c++)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Removes the entry name of the directory *(int*)data when it is a regular file named as a temp
// that no program holds: a temp being written is locked by its writer (make_temp), which may be
// another program of these tools working in the same directory at the same time.
static void remove_if_stale_temp(const char* name, void* data) {
    int dir_fd = *(int*)data;
    if (!temp_named(name, temp_prefix) && !temp_named(name, old_temp_prefix))
        return;
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlinkat(dir_fd, name, 0);
    close(fd);
}

int remove_stale_temps() {
    int dir_fd = open_retrying(".", O_RDONLY | O_DIRECTORY);
    if (dir_fd < 0)
        return error_code_for(errno, false);
    int code = each_directory_entry(dir_fd, remove_if_stale_temp, &dir_fd);
    close_descriptor(dir_fd);
    return code;
}
