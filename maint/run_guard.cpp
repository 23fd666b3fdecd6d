// run_guard.cpp: what keeps a run safe in a game directory that others share, settled before it
// changes anything: one run at a time (a lock on the directory), the run working as the
// directory's owner when root starts it, and every check that can be made before the first change
// (the interpreter, the permissions of the files, the room on the disk); and the hints that say
// what to do after a run-time error.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "maint.h"
#include "name_checks.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_guard;

static const ProgramHint ksmaint_file_hints[] = {
    {io_file_not_found, "is this the game directory?"},
    {io_access_denied,
     "ksmaint replaces the game's files: run it as the owner of the game directory"},
};
static const ProgramHint ksmaint_start_hints[] = {
    {io_file_not_found, "set COMSPEC to a command interpreter, or install kscmd beside ksmaint"},
};
const ProgramHints ksmaint_hints = {ksmaint_file_hints, ksmaint_start_hints};

// The game directory, open and locked for the whole run; never passed to a program the run starts.
static int run_lock_fd = -1;

// The words after a failed check (the run-time error's second line).
static char guard_words[interpreter_path_size + 160];

// The files the run reads or replaces, and what it needs of each. The player file is looked at
// here too, so that a FIFO or a link it may not follow under its name is found before any change
// (a missing one ends the run at its opening, before any change as well); "NEW.DAT" is made new
// whatever stands under its name, and the directory needs no look of its own: the opening of the
// player files, still before any change, fails with its own code where it may not be written.
struct NeededAccess {
    const char* name;
    int mode;
};
static const NeededAccess needed_access[] = {
    {"KSPLAYER.DAT", R_OK | W_OK},
    {"KSMSGTXT.ANS", R_OK | W_OK},
    {"ksmsgtxt.asc", R_OK | W_OK},
    {"KSYESTER.ANS", W_OK},
    {"KSYESTER.Asc", W_OK},
    {"ST1.tmp", W_OK},
    {"STz.TMP", W_OK},
    {"KStop5.ans", W_OK},
};

// Every file of the night, of which the directory may hold one spelling only: with two that differ
// only in case, one step could take one and the next step the other.
static const char* const night_names[] = {
    "KSPLAYER.DAT", "NEW.DAT", "KSMSGTXT.ANS", "KSMSGTXT.ASC", "KSYESTER.ANS",
    "KSYESTER.ASC", "ST1.TMP", "STZ.TMP",      "KSTOP5.ANS",
};

// What a refused file is, said after its name, for each cause that says more than the code.
struct CauseWords {
    AccessCause cause;
    const char* words;
};
static const CauseWords cause_words[] = {
    {AccessCause::read_only, "is on a read-only file system"},
    {AccessCause::open_files,
     "cannot be looked at: too many open files (raise the limit with ulimit -n)"},
    {AccessCause::foreign_link,
     "is a link owned by another user in a directory that others may write; it is not followed"},
    {AccessCause::fifo, "is a FIFO, not a regular file"},
    {AccessCause::directory, "is a directory, not a regular file"},
    {AccessCause::device, "is a device, not a regular file"},
    {AccessCause::socket, "is a socket, not a regular file"},
};

// The rights that mode asks for, in words.
static const char* mode_words(int mode) {
    if ((mode & W_OK) == 0)
        return "read";
    return (mode & R_OK) != 0 ? "read and written" : "written";
}

// Writes into guard_words why the file name may not be used as mode asks: the cause's words, the
// user's rights where the mode keeps it out, the code's name where nothing more is known.
static void refusal_words(const char* name, int mode, AccessCause cause, int code) {
    const char* words = nullptr;
    for (const CauseWords& known : cause_words)
        if (known.cause == cause)
            words = known.words;
    if (words != nullptr)
        snprintf(guard_words, sizeof guard_words, "ksmaint: %s %s; nothing was changed", name,
                 words);
    else if (cause == AccessCause::not_permitted && run_worker[0] != 0)
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: %s may not be %s by %s, whom this run works as; nothing was changed",
                 name, mode_words(mode), run_worker);
    else if (cause == AccessCause::not_permitted)
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: %s may not be %s by this user; nothing was changed", name,
                 mode_words(mode));
    else
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: %s cannot be checked: %s; nothing was "
                 "changed",
                 name, code_name(code));
}

// Room kept for the small files of the night (the news headers, the bulletin, the directory),
// beyond the player file, the sort's files and the copies of the news.
constexpr int64_t small_files_room = 1 << 20;

void take_run_lock() {
    io_check(open_directory(".", &run_lock_fd));
    int code = lock_exclusive(run_lock_fd);
    if (code == io_access_denied) {
        fprintf(stderr,
                "ksmaint: another run holds the lock on this game directory; nothing was "
                "done (exit status %d: try again later)\n",
                run_lock_taken_status);
        run_end_words = "another run holds it (try again later)";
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

char run_worker[run_worker_size] = "";

// Writes "user:group" of uid and gid into out (run_worker_size bytes): their names, or their
// numbers where the system has none.
static void user_and_group(uid_t uid, gid_t gid, char* out) {
    char user[32], group[32];
    const struct passwd* known_user = getpwuid(uid);
    const struct group* known_group = getgrgid(gid);
    snprintf(user, sizeof user, "%u", (unsigned)uid);
    snprintf(group, sizeof group, "%u", (unsigned)gid);
    char shown_user[64], shown_group[64];
    printable_name(known_user ? known_user->pw_name : user, shown_user, sizeof shown_user);
    printable_name(known_group ? known_group->gr_name : group, shown_group, sizeof shown_group);
    snprintf(out, run_worker_size, "%s:%s", shown_user, shown_group);
}

void work_as_directory_owner() {
    if (geteuid() != 0)
        return;
    struct stat st;
    if (fstat(run_lock_fd, &st) != 0)
        io_check(io_general_failure);
    if (st.st_uid == 0)
        return;
    char owner[run_worker_size];
    user_and_group(st.st_uid, st.st_gid, owner);
    if (become(st.st_uid, st.st_gid) != 0) {
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: cannot work as %s, the owner and group of the game directory; nothing "
                 "was changed",
                 owner);
        run_error_words = guard_words;
        io_check(io_access_denied);
    }
    snprintf(run_worker, sizeof run_worker, "%s", owner);
}

// The interpreter that the news copies and the sort will run must be named by an absolute path
// (a bare name would be looked up in the game directory, where any member of the group may put a
// program of that name), be there and be runnable.
static void check_interpreter() {
    char interpreter[interpreter_path_size];
    find_interpreter(interpreter);
    if (interpreter[0] != 0 && interpreter[0] != '/') {
        char shown[env_value_size * 4];
        printable_name(interpreter, shown, sizeof shown);
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: COMSPEC is \"%s\", not an absolute path: name the command interpreter "
                 "from the root (it is never looked up in the game directory); nothing was changed",
                 shown);
        run_error_words = guard_words;
        io_check(io_access_denied);
    }
    int code = check_program(interpreter);
    if (cause_of_code(code) == AccessCause::open_files) {
        // The run's limit, not the interpreter: its path is looked up a directory at a time.
        char named[interpreter_path_size + 40];
        snprintf(named, sizeof named, "the command interpreter \"%s\"", interpreter);
        refusal_words(named, R_OK, AccessCause::open_files, code);
        run_error_words = guard_words;
    } else if (code) {
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: cannot run the command interpreter \"%s\" (COMSPEC, or kscmd beside "
                 "ksmaint); nothing was changed",
                 interpreter);
        run_error_words = guard_words;
    }
    io_check(code);
}

// The directory holds one spelling of each file of the night.
static void check_spellings() {
    char first[file_name_size], second[file_name_size];
    int code = find_case_twins(night_names, (int)(sizeof night_names / sizeof night_names[0]),
                               first, second);
    if (code) {
        refusal_words("the game directory", R_OK, cause_of_code(code), code);
        run_error_words = guard_words;
        io_check(code);
    }
    if (first[0] != 0) {
        char shown_first[file_name_size * 2], shown_second[file_name_size * 2];
        printable_name(first, shown_first, sizeof shown_first);
        printable_name(second, shown_second, sizeof shown_second);
        snprintf(guard_words, sizeof guard_words,
                 "ksmaint: both %s and %s are in the game directory, names that differ only in "
                 "case, so either could be taken for the other: remove or rename one; nothing was "
                 "changed",
                 shown_first, shown_second);
        run_error_words = guard_words;
        io_check(io_access_denied);
    }
}

// Every file that the run reads or replaces may be used so, and the directory holds one spelling
// of each.
static void check_files() {
    check_spellings();
    for (const NeededAccess& needed : needed_access) {
        AccessCause cause;
        int code = check_access_cause(needed.name, needed.mode, &cause);
        if (code) {
            refusal_words(needed.name, needed.mode, cause, code);
            run_error_words = guard_words;
        }
        io_check(code);
    }
}

// A file that the night writes anew, weighed against the room and the file-size limit: its name
// as the directory spells it, and its size (0 when it is not there).
struct SizedFile {
    char name[file_name_size];
    int64_t size;
};

// The spelling and the size of the file name.
static SizedFile sized_file(const char* name) {
    SizedFile file;
    io_check(spell_name(name, file.name));
    FileState state;
    io_check(named_file_state(file.name, &state));
    file.size = state.exists ? state.size : 0;
    return file;
}

// Ends the run with 101 and words: the disk lacks the room for the night.
static void refuse_room(int64_t needed, int64_t room) {
    snprintf(guard_words, sizeof guard_words,
             "ksmaint: no room for the night's files (%lld bytes needed, %lld free); nothing was "
             "changed",
             (long long)needed, (long long)room);
    run_error_words = guard_words;
    io_check(io_disk_write_error);
}

// Ends the run with 101 and words: the file-size limit is below the file name of size bytes.
static void refuse_size_limit(int64_t limit, const char* name, int64_t size) {
    snprintf(guard_words, sizeof guard_words,
             "ksmaint: the file-size limit (ulimit -f, %lld bytes) is below %s (%lld bytes), "
             "which the night writes anew; nothing was changed",
             (long long)limit, name, (long long)size);
    run_error_words = guard_words;
    io_check(io_disk_write_error);
}

// The disk must take the whole "NEW.DAT" (the old player file stays until the rename), the sort's
// input and output at the longest line a record can give, and the copies of the news; the
// file-size limit must let "NEW.DAT" and the yesterday files, as large as today's news, be written
// whole (the sort's files, at most 80 bytes a record, stay below the player file).
static void check_room() {
    const SizedFile sized[] = {
        sized_file("KSPLAYER.DAT"),
        sized_file("KSMSGTXT.ANS"),
        sized_file("ksmsgtxt.asc"),
    };
    int64_t players = sized[0].size;
    int64_t needed = players + 2 * (players / player_record_size) * sort_line_room + sized[1].size +
                     sized[2].size + small_files_room;
    int64_t room;
    io_check(free_room(".", &room));
    if (room >= 0 && room < needed)
        refuse_room(needed, room);
    int64_t limit = file_size_limit();
    for (const SizedFile& file : sized)
        if (limit >= 0 && limit < file.size)
            refuse_size_limit(limit, file.name, file.size);
}

void check_before_change() {
    check_interpreter();
    check_files();
    check_room();
}

void remove_left_over_temps() {
    io_check(remove_stale_temps());
}
