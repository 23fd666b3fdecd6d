// run_guard.cpp: what keeps a run safe in a game directory that others share, settled before it
// changes anything: one run at a time (a lock on the directory), the run working as the
// directory's owner when root starts it, and every check that can be made before the first change
// (the interpreter, the permissions of the files, the room on the disk).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_guard;

// The game directory, open and locked for the whole run; never passed to a program the run starts.
static int run_lock_fd = -1;

// The words after a failed check (the run-time error's second line).
static char guard_words[interpreter_path_size + 160];

// The files the run reads or replaces after the player update, and what it needs of each. The
// player file and the directory need no look of their own: the opening of the player files (NEW.DAT
// created, the player file opened for reading and writing) comes before any change, and fails
// there with its own code.
struct NeededAccess {
    const char* name;
    int mode;
};
static const NeededAccess needed_access[] = {
    {"KSMSGTXT.ANS", R_OK | W_OK},
    {"ksmsgtxt.asc", R_OK | W_OK},
    {"KSYESTER.ANS", W_OK},
    {"KSYESTER.Asc", W_OK},
    {"ST1.tmp", W_OK},
    {"STz.TMP", W_OK},
    {"KStop5.ans", W_OK},
};

// Room kept for the small files of the night (the news headers, the bulletin, the directory),
// beyond the player file, the sort's files and the copies of the news.
constexpr int64_t small_files_room = 1 << 20;

void take_run_lock() {
    io_check(open_directory(".", &run_lock_fd));
    int code = lock_exclusive(run_lock_fd);
    if (code == io_access_denied) {
        fprintf(stderr, "ksmaint: another run holds the lock on this game directory; nothing was "
                        "done (exit status %d: try again later)\n",
                run_lock_taken_status);
        halt(run_lock_taken_status);
    }
    io_check(code);
}

// Takes the supplementary groups of the user uid (only group gid when the system does not know
// the user), then gid and uid. Returns 0, or -1 when any step failed.
static int become(uid_t uid, gid_t gid) {
    const struct passwd* user = getpwuid(uid);
    if ((user ? initgroups(user->pw_name, gid) : setgroups(1, &gid)) != 0)
        return -1;
    if (setgid(gid) != 0 || setuid(uid) != 0)
        return -1;
    // Root's rights must be gone for good, the saved ones included.
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid ||
        setuid(0) == 0)
        return -1;
    return 0;
}

void work_as_directory_owner() {
    if (geteuid() != 0)
        return;
    struct stat st;
    if (fstat(run_lock_fd, &st) != 0)
        io_check(io_general_failure);
    if (st.st_uid == 0)
        return;
    if (become(st.st_uid, st.st_gid) != 0) {
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: cannot work as the owner of the game directory (user %u, group %u); "
                 "nothing was changed",
                 (unsigned)st.st_uid, (unsigned)st.st_gid);
        run_error_words = guard_words;
        io_check(io_access_denied);
    }
}

// The interpreter that the news copies and the sort will run must be there and runnable.
static void check_interpreter() {
    char interpreter[interpreter_path_size];
    find_interpreter(interpreter);
    int code = check_program(interpreter);
    if (code) {
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: cannot run the command interpreter \"%s\" (COMSPEC, or kscmd beside "
                 "ksmaint); nothing was changed",
                 interpreter);
        run_error_words = guard_words;
    }
    io_check(code);
}

// Every file that the run reads or replaces may be used so, and the directory written.
static void check_files() {
    for (const NeededAccess& needed : needed_access) {
        int code = check_access(needed.name, needed.mode);
        if (code) {
            snprintf(guard_words, sizeof guard_words,
                     "ksmaint: %s may not be %s by this user; nothing was changed", needed.name,
                     needed.mode & R_OK ? "read and written" : "written");
            run_error_words = guard_words;
        }
        io_check(code);
    }
}

// The size of the file name names, 0 when it is not there.
static int64_t size_of(const char* name) {
    FileState state;
    io_check(named_file_state(name, &state));
    return state.exists ? state.size : 0;
}

// The disk must take the whole "NEW.DAT" (the old player file stays until the rename), the sort's
// input and output at the longest line a record can give, and the copies of the news; the
// file-size limit must let "NEW.DAT" be written whole.
static void check_room() {
    int64_t players = size_of("KSPLAYER.DAT");
    int64_t needed = players + 2 * (players / player_record_size) * sort_line_room +
                     size_of("KSMSGTXT.ANS") + size_of("ksmsgtxt.asc") + small_files_room;
    int64_t room;
    io_check(free_room(".", &room));
    int64_t limit = file_size_limit();
    if ((room >= 0 && room < needed) || (limit >= 0 && limit < players)) {
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: no room for the night's files (%lld bytes needed, %lld free%s); "
                 "nothing was changed",
                 (long long)needed, (long long)room,
                 limit >= 0 && limit < players ? ", or a file-size limit below the player file" : "");
        run_error_words = guard_words;
        io_check(io_disk_write_error);
    }
}

void check_before_change() {
    check_interpreter();
    check_files();
    check_room();
}

void remove_left_over_temps() {
    io_check(remove_stale_temps());
}
