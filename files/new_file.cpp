// new_file.cpp: files made new beside their target and put in its place in one step, for every
// writer of every program, and the rules for the names they replace in a directory that others
// may write: which targets are refused, what mode, owner and group the new file keeps, the temps
// that must not outlive their program, and the named work file (the player update's NEW.DAT).
// A file made here is worked on through its descriptor and the descriptors of its directories,
// from its creation to its rename, and its name is looked at again right before the rename.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "halt.h"
#include "names.h"
#include "new_file.h"
#include "open_file.h"
#include "result_codes.h"
#include "signals.h"

// The temps: ".kstmp-" and six letters or digits.
static const char temp_prefix[] = ".kstmp-";
// What kscmd 3.00 named its temps; remove_stale_temps removes those too.
static const char old_temp_prefix[] = ".kscmd-";
constexpr int temp_letters = 6;
// Names tried for a temp before the directory counts as refusing new files.
constexpr int temp_attempts = 100;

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

// Returns 0 when the existing target at place may be replaced; else 5 (not a regular file) or the
// code of the refusal to write it (a read-only file: 5).
static int check_replaceable(const Place& place) {
    if (!S_ISREG(place.st.st_mode))
        return io_access_denied;
    // A read-only target stays protected, although the rename would get past it.
    if (faccessat(place.dir_fd, place.base, W_OK, 0) != 0)
        return error_code_for(errno, false);
    return io_ok;
}

// Empties file: no descriptor, no directory, no temp, nothing written.
static void reset_new_file(NewFile& file) {
    file.fd = -1;
    file.dir_fd = -1;
    file.temp_dir_fd = -1;
    file.temp[0] = 0;
    file.replaces = false;
    file.same_as_like = false;
    file.work = false;
    file.named = false;
    file.fresh = false;
    file.replaced_fd = -1;
    file.length = 0;
}

int place_new_file(NewFile& file, const char* target, int like_fd) {
    file.dir_fd = -1;
    file.replaces = false;
    file.same_as_like = false;
    Place place;
    int code = resolve_place(target, true, &place);
    if (code)
        return code;
    if (place.exists)
        code = check_replaceable(place);
    struct stat like_st;
    if (!code && like_fd >= 0 && fstat(like_fd, &like_st) != 0)
        code = error_code_for(errno, false);
    if (!code && place.exists && like_fd >= 0 && place.st.st_dev == like_st.st_dev &&
        place.st.st_ino == like_st.st_ino) {
        file.same_as_like = true;
        code = io_access_denied;
    }
    if (code) {
        close_place(&place);
        return code;
    }
    file.dir_fd = place.dir_fd;
    snprintf(file.base, sizeof file.base, "%s", place.base);
    snprintf(file.target, sizeof file.target, "%s", place.path);
    file.replaces = place.exists;
    if (place.exists) {
        take_attributes(file, place.st);
    } else if (like_fd >= 0) {
        take_attributes(file, like_st);
    } else {
        file.mode = new_file_mode();
        file.keep_owner = false;
    }
    return io_ok;
}

int make_fresh_at(const Place& place, int* fd) {
    *fd = -1;
    if (place.exists) {
        if (S_ISREG(place.st.st_mode) && faccessat(place.dir_fd, place.base, W_OK, 0) != 0)
            return error_code_for(errno, false);
        // The entry itself goes, whatever it is; a link's file is left alone.
        if (unlinkat(place.dir_fd, place.base, 0) != 0 && errno != ENOENT)
            return error_code_for(errno, true);
    }
    int opened = openat_retrying(place.dir_fd, place.base, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (opened < 0)
        return error_code_for(errno, true);
    int code = move_above_standard_streams(&opened);
    if (!code)
        *fd = opened;
    return code;
}

// Gives the open file fd the mode and, when keep_owner is set, owner and group as far as this user
// may (only root gives a file away, and only a member gives it a group; what it may not do is left
// as it is). Nothing is changed that is already right. *st receives the file's fstat (its identity
// stays what it was). Returns 0 or the code of a failed change.
static int give_attributes(int fd, const NewFile& like, struct stat* st) {
    if (fstat(fd, st) != 0)
        return error_code_for(errno, false);
    bool chowned = false;
    if (like.keep_owner && (st->st_uid != like.owner || st->st_gid != like.group)) {
        if (fchown(fd, like.owner, like.group) == 0) {
            chowned = true;
        } else if (errno != EPERM) {
            return error_code_for(errno, true);
        } else if (st->st_gid != like.group) {
            // Not root: the owner stays this user; the group can still be one it is a member of.
            if (fchown(fd, (uid_t)-1, like.group) == 0)
                chowned = true;
            else if (errno != EPERM)
                return error_code_for(errno, true);
        }
    }
    // A change of owner may clear the set-id bits, so the mode is given again after one.
    if ((chowned || (st->st_mode & 07777) != like.mode) && fchmod(fd, like.mode) != 0)
        return error_code_for(errno, true);
    return io_ok;
}

// ---------------------------------------------------------------------------------------------
// The temps not yet committed, for halt and the end signals.

constexpr int max_pending_temps = 8;
static NewFile* volatile pending_temps[max_pending_temps];

int register_temp(NewFile* file) {
    add_halt_cleanup(remove_pending_temps);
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
            unlinkat(file->temp_dir_fd, file->temp, 0);
    }
}

// SIGTERM, SIGINT or SIGHUP: the temps go, then the signal ends the program as it would have.
void remove_temps_on_end_signals() {
    add_end_signal_cleanup(remove_pending_temps);
    catch_end_signals(true);  // a run under nohup keeps going after SIGHUP
}

// ---------------------------------------------------------------------------------------------
// New files.

// The letters and digits of temp names.
static const char temp_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Writes a fresh random temp name into file.temp. The name is whole before its first byte is set,
// so that an end signal meanwhile (remove_pending_temps) sees either no temp or this one.
static void name_temp(NewFile& file) {
    static unsigned counter;
    uint8_t random[temp_letters];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random) {
        // No random bytes to be had: the time, the process and a count still rarely meet.
        unsigned mix =
            (unsigned)time(nullptr) * 2654435761u ^ (unsigned)getpid() ^ ++counter * 40503u;
        for (uint8_t& byte : random) {
            byte = (uint8_t)mix;
            mix = mix >> 5 | mix << 27;
        }
    }
    file.temp[0] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    memcpy(file.temp + 1, temp_prefix + 1, sizeof temp_prefix - 2);
    char* letters = file.temp + sizeof temp_prefix - 1;
    for (int i = 0; i < temp_letters; i++)
        letters[i] = temp_alphabet[random[i] % (sizeof temp_alphabet - 1)];
    letters[temp_letters] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    file.temp[0] = temp_prefix[0];
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Makes the temp of file (mode 0600 until the commit) in the directory of its place, registered
// before it exists, so that an end signal that comes while it is made removes it too. A name that
// is taken is never touched: another is tried. Returns 0 or the code.
static int make_temp(NewFile& file) {
    file.temp_dir_fd = file.dir_fd;
    int code = register_temp(&file);
    if (code)
        return code;
    code = io_access_denied;  // every name tried was taken
    for (int attempt = 0; attempt < temp_attempts; attempt++) {
        name_temp(file);
        int fd = openat_retrying(file.temp_dir_fd, file.temp,
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            file.temp[0] = 0;
            continue;
        }
        if (fd < 0) {
            code = error_code_for(errno, true);
        } else if ((code = move_above_standard_streams(&fd)) != 0) {
            unlinkat(file.temp_dir_fd, file.temp, 0);
        } else {
            // The lock tells remove_stale_temps of another program that this temp is in use. Only
            // a mark: a file system without locks leaves the temp unmarked, no failure here.
            (void)flock(fd, LOCK_EX | LOCK_NB);
            file.fd = fd;
            return io_ok;
        }
        break;
    }
    file.temp[0] = 0;
    unregister_temp(&file);
    return code;
}

// Gives back the directories file holds, once no temp of it is registered.
static void close_directories(NewFile& file) {
    if (file.temp_dir_fd > 2 && file.temp_dir_fd != file.dir_fd)
        close(file.temp_dir_fd);
    if (file.dir_fd > 2)
        close(file.dir_fd);
    file.dir_fd = -1;
    file.temp_dir_fd = -1;
}

// Makes the temp of file, whose place was just found with the code placed (0: found); after a
// failure the directory is given back. Returns 0 or the code.
static int make_temp_at_place(NewFile& file, int placed) {
    int code = placed ? placed : make_temp(file);
    if (code)
        close_directories(file);
    return code;
}

int start_new_file(NewFile& file, const char* target, int like_fd) {
    note_io_file(target);
    reset_new_file(file);
    return make_temp_at_place(file, place_new_file(file, target, like_fd));
}

// Finds the place of a fresh file: target resolved with its last part not followed, where no
// entry (a file, a link, anything) may be, in any case. Sets the place fields of file, its
// directory kept open in file.dir_fd, and mode as its mode. Returns 0 or the code (5 for an entry).
static int place_fresh_file(NewFile& file, const char* target, uint32_t mode) {
    Place place;
    int code = resolve_place(target, false, &place);
    if (code)
        return code;
    if (place.exists) {
        close_place(&place);
        return io_access_denied;
    }
    file.dir_fd = place.dir_fd;
    snprintf(file.base, sizeof file.base, "%s", place.base);
    snprintf(file.target, sizeof file.target, "%s", place.path);
    file.mode = mode;
    file.keep_owner = false;
    return io_ok;
}

int start_fresh_file(NewFile& file, const char* target, uint32_t mode) {
    note_io_file(target);
    reset_new_file(file);
    int code = make_temp_at_place(file, place_fresh_file(file, target, mode));
    file.fresh = code == 0;
    return code;
}

// Drops the pages that the page cache holds of the file the work file is to replace, so that the
// new file's pages, and whatever else the run takes now, reuse that memory: on a virtual machine
// whose host takes back the memory given back to it, a fresh page was measured dearer than the
// zeroing of one just freed. Only a hint, and only pages already written out go (the kernel
// starts the writeback of the others, as it would within seconds anyway); the file is left as
// it is.
static void drop_cached_pages_of_target(const NewFile& file) {
    int fd;
    if (open_regular_at(file.dir_fd, file.base, O_RDONLY, &fd, nullptr) != 0)
        return;
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close_descriptor(fd);
}

int start_work_file(NewFile& file, const char* target) {
    int code = start_new_file(file, target, -1);
    file.work = code == 0;
    if (file.work && file.replaces)
        drop_cached_pages_of_target(file);
    return code;
}

int start_named_file(NewFile& file, const char* name) {
    note_io_file(name);
    reset_new_file(file);
    Place place;
    int code = resolve_place(name, false, &place);
    if (code)
        return code;
    code = make_fresh_at(place, &file.fd);
    if (code) {
        close_place(&place);
        return code;
    }
    file.named = true;
    file.temp_dir_fd = place.dir_fd;
    snprintf(file.temp, sizeof file.temp, "%s", place.base);
    snprintf(file.target, sizeof file.target, "%s", place.path);
    return io_ok;
}

// Reserves the room of the bytes [at, at + length) of the work file open at fd, extending it, so
// that the file system allocates their blocks now: a file whose blocks are still to be allocated
// is written out when it is renamed over another (ext4's "replace by rename" rule), which would
// cost the night the disk time it saves by not making the file durable. Only a hint: where room
// cannot be reserved the write goes on, and reports a full disk itself.
static void reserve_work_room(int fd, int64_t at, int64_t length) {
    (void)reserve_room(fd, 0, at, length);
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

void expect_new_file_length(NewFile& file, int64_t length) {
    if (file.fd >= 3 && file.work && length > file.length)
        reserve_work_room(file.fd, file.length, length - file.length);
    if (length > file.length)
        file.length = length;
}

int write_new_file_part(const NewFile& file, const uint8_t* data, size_t length, int64_t at) {
    if (file.fd < 3)
        return io_file_not_open;
    size_t done;
    int code = write_fully(file.fd, data, length, at, &done);
    if (!file.work && done > 0)
        start_writeback(file.fd, at, at + (int64_t)done);
    return code;
}

// Forgets the temp: it is gone or has become the target.
static void forget_temp(NewFile& file) {
    file.temp[0] = 0;
    unregister_temp(&file);
}

// Keeps the file that the work file is to replace open, so that the rename only takes its name
// and the freeing of its pages and blocks waits for drop_new_file. Only a hint: a file that cannot
// be opened (or is no regular file now) is freed by the rename, as it would be anyway.
static void hold_replaced_file(NewFile& file) {
    int fd;
    if (open_regular_at(file.dir_fd, file.base, O_RDONLY, &fd, nullptr) == 0)
        file.replaced_fd = fd;
}

// Gives back the file held by hold_replaced_file, if any.
static void release_replaced_file(NewFile& file) {
    if (file.replaced_fd > 2)
        close_descriptor(file.replaced_fd);
    file.replaced_fd = -1;
}

// Looks at the temp's name right before it is relied on: 0 when it is still the file made (the
// device and inode in st), not followed should it be a link; 5 when another file is under it now,
// with *taken set; the code when it cannot be looked at.
static int check_temp_name(const NewFile& file, const struct stat& st, bool* taken) {
    struct stat now;
    *taken = false;
    if (fstatat(file.temp_dir_fd, file.temp, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return error_code_for(errno, false);
    *taken = now.st_dev != st.st_dev || now.st_ino != st.st_ino;
    return *taken ? io_access_denied : io_ok;
}

// Puts the temp of a fresh file under the target's name only where no entry is, in one step
// (RENAME_NOREPLACE; a link of the temp, then its removal, on a file system without it): an entry
// made there meanwhile is refused with 5 and left as it is. Returns 0 or the code.
static int rename_to_fresh_target(const NewFile& file) {
    if (renameat2(file.temp_dir_fd, file.temp, file.dir_fd, file.base, RENAME_NOREPLACE) == 0)
        return io_ok;
    if (errno != EINVAL)
        return error_code_for(errno, true);
    if (linkat(file.temp_dir_fd, file.temp, file.dir_fd, file.base, 0) != 0)
        return error_code_for(errno, true);
    (void)unlinkat(file.temp_dir_fd, file.temp, 0);  // the file is in place: a left name is a temp
    return io_ok;
}

// Renames the temp over the target in one step (a fresh file: only where no entry is). Returns 0
// or the code.
static int rename_over_target(const NewFile& file) {
    if (file.fresh)
        return rename_to_fresh_target(file);
    if (renameat(file.temp_dir_fd, file.temp, file.dir_fd, file.base) != 0)
        return error_code_for(errno, true);
    return io_ok;
}

int commit_new_file(NewFile& file) {
    note_io_file(file.target);
    if (file.fd < 3 || file.named)
        return io_file_not_open;
    struct stat st;
    int code = give_attributes(file.fd, file, &st);
    code = finish_descriptor(file.fd, !file.work, code);  // a work file is not made durable
    file.fd = -1;
    bool taken = false;
    if (!code)
        code = check_temp_name(file, st, &taken);
    if (!code && file.work && file.replaces)
        hold_replaced_file(file);
    if (!code)
        code = rename_over_target(file);
    if (code && !taken)  // a name another file took is left to that file
        unlinkat(file.temp_dir_fd, file.temp, 0);
    if (code)
        release_replaced_file(file);
    forget_temp(file);
    if (!code && !file.work)
        code = sync_directory_at(file.dir_fd);
    close_directories(file);
    return code;
}

// Makes the directory entries of a named file's commit durable: the target's directory, and the
// named file's own where that is another.
static int sync_both_directories(const NewFile& file) {
    int code = sync_directory_at(file.dir_fd);
    struct stat target_dir, named_dir;
    if (!code && (fstat(file.dir_fd, &target_dir) != 0 || fstat(file.temp_dir_fd, &named_dir) != 0))
        code = error_code_for(errno, false);
    if (!code && (target_dir.st_dev != named_dir.st_dev || target_dir.st_ino != named_dir.st_ino))
        code = sync_directory_at(file.temp_dir_fd);
    return code;
}

// Puts the named file (its data durable, its name checked: st) in the target's place on another
// file system: a copy of it made there as a new file and committed, then its own name removed,
// when that is still the file, and its directory made durable. Returns 0 or the code.
static int put_by_copy(NewFile& file, const struct stat& st) {
    static NewFile copy;
    reset_new_file(copy);
    copy.dir_fd = file.dir_fd;  // the copy takes the target's directory over
    file.dir_fd = -1;
    snprintf(copy.base, sizeof copy.base, "%s", file.base);
    snprintf(copy.target, sizeof copy.target, "%s", file.target);
    copy.mode = file.mode;
    copy.keep_owner = file.keep_owner;
    copy.owner = file.owner;
    copy.group = file.group;
    copy.replaces = file.replaces;
    int code = make_temp(copy);
    if (!code && lseek(file.fd, 0, SEEK_SET) < 0)
        code = error_code_for(errno, false);
    if (!code)
        code = copy_descriptor(file.fd, copy.fd);
    if (code)
        drop_new_file(copy);
    else
        code = commit_new_file(copy);
    bool taken = false;
    if (!code)
        code = check_temp_name(file, st, &taken);
    if (!code && unlinkat(file.temp_dir_fd, file.temp, 0) != 0)
        code = error_code_for(errno, true);
    return code ? code : sync_directory_at(file.temp_dir_fd);
}

int commit_named_file(NewFile& file, const char* target) {
    note_io_file(target);
    if (file.fd < 3 || !file.named)
        return io_file_not_open;
    int code = place_new_file(file, target, file.fd);
    struct stat st;
    if (!code)
        code = give_attributes(file.fd, file, &st);
    if (!code)
        code = sync_descriptor(file.fd);
    bool taken = false;
    if (!code)
        code = check_temp_name(file, st, &taken);
    if (!code && renameat(file.temp_dir_fd, file.temp, file.dir_fd, file.base) != 0)
        // Where a link leads to another file system, the file is copied there instead.
        code = errno == EXDEV ? put_by_copy(file, st) : error_code_for(errno, true);
    else if (!code)
        code = sync_both_directories(file);
    int closed = close_descriptor(file.fd);
    file.fd = -1;
    if (!code)
        code = closed;
    if (!code)
        file.temp[0] = 0;
    close_directories(file);
    return code;
}

int take_replaced_file(NewFile& file) {
    int fd = file.replaced_fd > 2 ? file.replaced_fd : -1;
    file.replaced_fd = -1;
    return fd;
}

void drop_new_file(NewFile& file) {
    if (file.fd > 2)  // a zero-filled NewFile holds no descriptor
        close_descriptor(file.fd);
    file.fd = -1;
    if (file.temp[0] != 0 && !file.named && file.temp_dir_fd > 2)
        unlinkat(file.temp_dir_fd, file.temp, 0);
    forget_temp(file);
    release_replaced_file(file);
    close_directories(file);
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
