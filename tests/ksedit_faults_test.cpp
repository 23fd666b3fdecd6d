// ksedit_faults_test.cpp: ksedit in a real terminal (tmux) while its data files fail. strace
// injects the errors a disk gives (no space, I/O error, permission, no such file) into the system
// calls on the data file, each call in turn, once or from that call on, during whole sessions of
// both editors; each run must end with the status and "Runtime error" line of the error's code and
// the terminal given back, and the file must hold exactly the records written before the failure,
// never a part of one. Also a real full disk under an append, data files this user may not use,
// and a long random key stream.
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/runtime_error.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

const std::string menu_text = "(Q)---Quit Editor";

// ---------------------------------------------------------------------------------------------
// Files

// records records of size bytes in which every byte differs from its neighbours, so that a
// record written over another, or moved, shows.
std::string patterned_records(int records, int size, uint8_t seed) {
    std::string bytes((size_t)(records * size), '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (char)(uint8_t)(seed ^ (i * 7) ^ (i / (size_t)size));
    return bytes;
}

std::string counted(const std::string& text) {
    return std::string(1, (char)text.size()) + text;
}

// The keys of one question dialogue: the text, five answers made from it, the number.
std::string question_keys(const std::string& text, int number) {
    std::string keys = text + "\r";
    for (int i = 1; i <= 5; i++)
        keys += text.substr(0, 5) + std::to_string(i) + "\r";
    return keys + std::to_string(number) + "\r";
}

// ---------------------------------------------------------------------------------------------
// Sessions and the system calls they make on the data file

// One whole session: the data file as it starts (or missing), the keys typed at the menu.
struct Scenario {
    const char* name;
    const char* file_name;
    int record_size;
    const char* place;    // first group of the run-time error's place: the editor's source file
    int initial_records;  // -1: the file does not exist
    std::string keys;
    std::vector<std::string> texts_written;  // the texts of the records written, in order
};

// What the faults make of a call on the data file, beside what strace logged (TracedCall).

// newfstatat(AT_FDCWD, name, ..., AT_SYMLINK_NOFOLLOW): resolve_name's lookup, whose failure
// changes nothing. The look at the name that follows it (flags 0), to see that the name still
// leads to the file locked, is a call like any other: its failure is the run-time error.
bool looks_up_by_name(const TracedCall& call) {
    return call.name == "newfstatat" && call.args.rfind("AT_FDCWD", 0) == 0 &&
           call.args.find("AT_SYMLINK_NOFOLLOW") != std::string::npos;
}

// openat with O_CREAT.
bool creates(const TracedCall& call) {
    return call.name == "openat" && call.args.find("O_CREAT") != std::string::npos;
}

// Whether calls[k] is the editor's first open: each session enters its editor once, and that
// entry's first open is the one whose "not found" creates the file; the opens after it (create,
// reopen, add passes) are plain.
bool editor_first_open(const std::vector<TracedCall>& calls, size_t k) {
    for (size_t i = 0; i < k; i++)
        if (calls[i].name == "openat")
            return false;
    return calls[k].name == "openat";
}

// The offset and the length of a pwrite64 (its last two arguments).
struct Write {
    int64_t offset, length;
};
Write write_of(const TracedCall& call) {
    size_t last = call.args.rfind(", ");
    size_t before = call.args.rfind(", ", last - 1);
    return {std::stoll(call.args.substr(last + 2)),
            std::stoll(call.args.substr(before + 2, last - before - 2))};
}

// What a run left: status, the run-time error row, the terminal, the directory, strace's log.
struct Outcome {
    int status = -1;
    std::string error_row;
    bool modes_normal = false;
    bool cursor_shown = false;
    bool file_exists = false;
    std::string bytes;
    std::vector<std::string> entries;
    std::string log;
    std::string screen;
};

// The system calls that touch a data file. Only these stop the program (a seccomp filter lets
// the others through untraced), which makes a traced run about twice as fast.
const std::string traced_calls =
    "--seccomp-bpf -e trace=openat,newfstatat,pread64,pwrite64,fsync,close,ftruncate,fallocate";

// Runs the scenario's session in tmux under strace with the extra strace options (injections).
// The log names only calls on the data file: -P with the name as ksedit opens it, and with its
// full path for the calls on a descriptor (strace resolves a name given to -P only when it exists
// at the start).
Outcome run_session(const Scenario& s, const std::string& strace_options) {
    Outcome out;
    ScopedTempDir dir_temp("ks_test"), logs_temp("ks_test");
    std::string dir = dir_temp.string(), logs = logs_temp.string();
    std::string path = dir + "/" + s.file_name;
    if (s.initial_records >= 0)
        write_file(path, patterned_records(s.initial_records, s.record_size, 0x5A));
    std::string log = logs + "/strace.log";
    std::string command = "strace -qq -f -s 0 " + traced_calls + " -o " + shell_quote(log) +
                          " -P " + s.file_name + " -P " + shell_quote(path) + " " + strace_options +
                          " " + shell_quote(ks_program("ksedit"));
    {
        TmuxSession tmux;
        TmuxOptions options;
        options.directory = dir;
        if (tmux_start(tmux, command, options) && tmux_wait_for_row(tmux, 7, menu_text)) {
            tmux_type(tmux, s.keys);
            out.status = tmux_wait_exit(tmux, 20000);
            for (const std::string& row : tmux_rows(tmux))
                out.screen += row + "\n";
            out.error_row = tmux_error_row(tmux);
            out.modes_normal = normal_modes(tmux_stty_after(tmux));
            out.cursor_shown = tmux_cursor_shown(tmux);
        }
    }
    out.file_exists = link_exists(path);
    out.bytes = read_file(path);
    out.entries = directory_entries(dir);
    out.log = read_file(log);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The errors tried and the codes they must give (files.h: error_code_for)

struct ErrorCase {
    const char* call;
    int error;
    int code;
};

// openat is a read-write open: its I/O error counts as a write fault. A call interrupted by a
// signal (EINTR) is no failure: it is made again (close: the descriptor is gone all the same), so
// its code is 0 and the run goes on as if nothing happened. fallocate reserves an append's space:
// only "no space" fails there; where space cannot be reserved the write goes ahead.
const ErrorCase error_cases[] = {
    {"openat", ENOENT, 2},   {"openat", EACCES, 5},        {"openat", EIO, 160},
    {"openat", ENOSPC, 101}, {"openat", EINTR, 0},         {"newfstatat", EIO, 161},
    {"pread64", EIO, 161},   {"pread64", EINTR, 0},        {"pwrite64", ENOSPC, 101},
    {"pwrite64", EIO, 160},  {"pwrite64", EINTR, 0},       {"fsync", EIO, 160},
    {"fsync", ENOSPC, 101},  {"fsync", EINTR, 0},          {"close", EIO, 160},
    {"close", EINTR, 0},     {"ftruncate", EIO, 160},      {"fallocate", ENOSPC, 101},
    {"fallocate", EIO, 0},   {"fallocate", EOPNOTSUPP, 0}, {"fallocate", EINTR, 0},
};

// The code that error in call must give; -1 when the pair is not tried.
int code_for(const std::string& call, int error) {
    for (const ErrorCase& c : error_cases)
        if (c.call == call && c.error == error)
            return c.code;
    return -1;
}

// The errors tried on one call. Not "no space" on an open that creates nothing, and not "no such
// file" on the editor's first open of a file that is there: that answer means the file is
// missing, and the editor then rightly creates it empty.
std::vector<int> errors_for(const std::vector<TracedCall>& calls, size_t k) {
    const TracedCall& call = calls[k];
    std::vector<int> errors;
    for (const ErrorCase& c : error_cases) {
        if (c.call != call.name)
            continue;
        if (c.error == ENOSPC && call.name == "openat" && !creates(call))
            continue;
        if (c.error == ENOENT && editor_first_open(calls, k))
            continue;
        errors.push_back(c.error);
    }
    return errors;
}

const char* const injected_calls[] = {"openat", "newfstatat", "pread64",   "pwrite64",
                                      "fsync",  "close",      "ftruncate", "fallocate"};

// The error that a call of kind name gets when error is injected into every kind: error itself
// where it fits, else EIO.
int error_for_kind(const std::string& name, int error) {
    return code_for(name, error) >= 0 ? error : EIO;
}

// strace options that fail calls[k] with error: only that call (once), or that call and every
// later call on the file, whatever its kind (onward; kinds that cannot give error give EIO).
std::string injection(const std::vector<TracedCall>& calls, size_t k, int error, bool onward) {
    auto inject = [](const std::string& call, int e, int when, bool plus) {
        return " -e inject=" + call + ":error=" + strerrorname_np(e) +
               ":when=" + std::to_string(when) + (plus ? "+" : "");
    };
    if (!onward)
        return inject(calls[k].name, error, calls[k].ordinal, false);
    std::string options;
    for (const char* name : injected_calls) {
        int before = 0;
        for (size_t i = 0; i < k; i++)
            before += calls[i].name == name;
        options += inject(name, error_for_kind(name, error), before + 1, true);
    }
    return options;
}

struct Expected {
    int status;
    bool file_exists;
    std::string bytes;
};

// What a run must leave when calls[k] fails with error (once or onward), given the clean run's
// calls and final bytes. A failed lookup by name changes nothing (the directory is searched
// instead), so the first failure that counts is the first other call failed; the program ends
// there, and the file holds the initial records and every write before that call.
Expected expected_after(const Scenario& s, const std::vector<TracedCall>& calls,
                        const std::string& final_bytes, size_t k, int error, bool onward) {
    size_t failing = calls.size();
    for (size_t i = k; i < calls.size() && (i == k || onward); i++) {
        int code = code_for(calls[i].name, error_for_kind(calls[i].name, error));
        if (!looks_up_by_name(calls[i]) && code != 0) {
            failing = i;
            break;
        }
    }
    Expected e;
    if (failing == calls.size()) {
        e = {0, true, final_bytes};
        return e;
    }
    const TracedCall& call = calls[failing];
    e.status = code_for(call.name, error_for_kind(call.name, error));
    e.file_exists = s.initial_records >= 0;
    for (size_t i = 0; i < failing; i++)
        if (creates(calls[i]))
            e.file_exists = true;
    if (s.initial_records >= 0)
        e.bytes = patterned_records(s.initial_records, s.record_size, 0x5A);
    for (size_t i = 0; i < failing; i++) {
        if (calls[i].name != "pwrite64")
            continue;
        Write w = write_of(calls[i]);
        size_t at = (size_t)w.offset, length = (size_t)w.length;
        if (e.bytes.size() < at + length)
            e.bytes.resize(at + length, '\0');
        e.bytes.replace(at, length, final_bytes.substr(at, length));
    }
    return e;
}

std::string describe(const std::vector<TracedCall>& calls, size_t k, int error, bool onward) {
    return "call " + std::to_string(k + 1) + " (" + calls[k].name + " #" +
           std::to_string(calls[k].ordinal) + ") fails with " + strerrorname_np(error) +
           (onward ? ", and every call after it" : ", once");
}

// Checks the clean run: status 0, and the texts typed in the records written. Returns its calls.
std::vector<TracedCall> check_clean_run(const Scenario& s, Outcome& clean) {
    EXPECT_EQ(clean.status, 0) << clean.screen;
    std::vector<TracedCall> calls = parse_strace_log(clean.log);
    std::vector<int64_t> offsets;
    for (const TracedCall& call : calls) {
        if (call.name != "pwrite64")
            continue;
        Write w = write_of(call);
        EXPECT_EQ(w.length, s.record_size);
        EXPECT_EQ(std::count(offsets.begin(), offsets.end(), w.offset), 0)
            << "a record written twice: the expected states would be wrong";
        offsets.push_back(w.offset);
    }
    EXPECT_EQ(offsets.size(), s.texts_written.size()) << clean.log;
    for (size_t i = 0; i < offsets.size() && i < s.texts_written.size(); i++)
        EXPECT_EQ(clean.bytes.substr((size_t)offsets[i], s.texts_written[i].size() + 1),
                  counted(s.texts_written[i]));
    size_t records = (size_t)std::max(s.initial_records, 0);
    for (int64_t at : offsets)
        records = std::max(records, (size_t)(at / s.record_size + 1));
    EXPECT_EQ(clean.bytes.size(), records * (size_t)s.record_size);
    EXPECT_EQ(clean.entries, std::vector<std::string>{s.file_name});
    return calls;
}

// Every call on the data file failed in turn with each error that fits it, once and onward.
void run_every_fault(const Scenario& s) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    Outcome clean = run_session(s, "");
    std::vector<TracedCall> calls = check_clean_run(s, clean);
    ASSERT_FALSE(calls.empty()) << clean.log;
    int faults = 0;
    for (size_t k = 0; k < calls.size(); k++) {
        for (int error : errors_for(calls, k)) {
            for (bool onward : {false, true}) {
                if (onward && error == EINTR)
                    continue;  // interrupted on every try, a call would be made for ever
                SCOPED_TRACE(describe(calls, k, error, onward));
                Expected e = expected_after(s, calls, clean.bytes, k, error, onward);
                Outcome out = run_session(s, injection(calls, k, error, onward));
                faults++;
                EXPECT_NE(out.log.find("(INJECTED)"), std::string::npos) << "nothing injected";
                EXPECT_EQ(out.status, e.status) << out.screen;
                if (e.status != 0) {
                    EXPECT_TRUE(is_runtime_error(out.error_row, e.status, s.place)) << out.screen;
                } else {
                    EXPECT_EQ(out.error_row, "");
                }
                EXPECT_TRUE(out.modes_normal);
                EXPECT_TRUE(out.cursor_shown);
                EXPECT_EQ(out.file_exists, e.file_exists);
                EXPECT_EQ(out.bytes.size() % (size_t)s.record_size, 0u) << "a partial record";
                EXPECT_TRUE(out.bytes == e.bytes) << "the file is not the one before the failure";
                std::vector<std::string> entries;
                if (e.file_exists)
                    entries.push_back(s.file_name);
                EXPECT_EQ(out.entries, entries);
            }
        }
    }
    std::printf("[ faults   ] %s: %zu calls on the data file, %d faulted runs\n", s.name,
                calls.size(), faults);
}

// The question editor on a file of two: the second replaced, two added in two passes.
TEST(KseditFaults, QuestionEditorOnAFileOfTwo) {
    run_every_fault({"questions, file of two",
                     "KSTRIVIA.DAT",
                     308,
                     "0203",
                     2,
                     "a"
                     "n"
                     "y" +
                         question_keys("Replaced", 2) + "y" + question_keys("Added one", 3) + "y" +
                         question_keys("Added two", 4) +
                         "n"
                         "q",
                     {"Replaced", "Added one", "Added two"}});
}

// The question editor without a file: created, one added.
TEST(KseditFaults, QuestionEditorWithoutAFile) {
    run_every_fault({"questions, no file",
                     "KSTRIVIA.DAT",
                     308,
                     "0203",
                     -1,
                     "a"
                     "y" +
                         question_keys("Added one", 1) +
                         "n"
                         "q",
                     {"Added one"}});
}

// The description editor on a file of two: the first replaced, two added in two passes.
TEST(KseditFaults, DescriptionEditorOnAFileOfTwo) {
    run_every_fault({"descriptions, file of two",
                     "KSDESC.DAT",
                     181,
                     "0204",
                     2,
                     "b"
                     "y"
                     "Replaced\r"
                     "n"
                     "y"
                     "Added one\r"
                     "y"
                     "Added two\r"
                     "n"
                     "q",
                     {"Replaced", "Added one", "Added two"}});
}

// The description editor without a file: created, one added.
TEST(KseditFaults, DescriptionEditorWithoutAFile) {
    run_every_fault({"descriptions, no file",
                     "KSDESC.DAT",
                     181,
                     "0204",
                     -1,
                     "b"
                     "y"
                     "Added one\r"
                     "n"
                     "q",
                     {"Added one"}});
}

// ---------------------------------------------------------------------------------------------
// A real full disk

// Fills the file system that holds path with a file there until no byte more fits.
void fill_disk(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    for (;;) {
        ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0)
            break;
    }
    close(fd);
}

struct FullDiskCase {
    const char* file_name;
    int record_size;
    int records;       // so many that the file ends just short of a page boundary
    std::string keys;  // every record passed over, then one append
    const char* place;
};

// The data file on a tmpfs that has no free page left, its last page not quite full, so that an
// append would fit its first bytes into that page and then find no space. The editor must end
// with 101 and leave the file as it was, without a part of the record: also when cutting a part
// away again would fail (ftruncate fails with EIO).
TEST(KseditFaults, FullDiskUnderAnAppendLeavesTheFileAsItWas) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    const FullDiskCase cases[] = {
        {"KSTRIVIA.DAT", 308, 13,
         "a" + std::string(13, 'n') + "y" + question_keys("One too many", 1) +
             "n"
             "q",
         "0203"},
        {"KSDESC.DAT", 181, 22,
         "b" + std::string(22, 'n') +
             "y"
             "One too many\r"
             "n"
             "q",
         "0204"},
    };
    for (const FullDiskCase& c : cases) {
        for (const char* extra : {"", "-e inject=ftruncate:error=EIO"}) {
            SCOPED_TRACE(std::string(c.file_name) + " " + extra);
            ScopedTempDir dir_temp("ks_test"), logs_temp("ks_test");
            std::string dir = dir_temp.string(), logs = logs_temp.string();
            if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
            std::string path = dir + "/" + c.file_name;
            const std::string before = patterned_records(c.records, c.record_size, 0x33);
            write_file(path, before);
            fill_disk(dir + "/FILLER");
            std::string log = logs + "/strace.log";
            std::string command = "strace -qq -f -s 0 " + traced_calls + " -o " + shell_quote(log) +
                                  " -P " + shell_quote(path) + " " + extra + " " +
                                  shell_quote(ks_program("ksedit"));
            {
                TmuxSession tmux;
                TmuxOptions options;
                options.directory = dir;
                ASSERT_TRUE(tmux_start(tmux, command, options));
                ASSERT_TRUE(tmux_wait_for_row(tmux, 7, menu_text));
                tmux_type(tmux, c.keys);
                EXPECT_EQ(tmux_wait_exit(tmux), 101);
                std::string error_row = tmux_error_row(tmux);
                EXPECT_TRUE(is_runtime_error(error_row, 101, c.place)) << error_row;
                EXPECT_TRUE(normal_modes(tmux_stty_after(tmux)));
            }
            std::string text = read_file(log);
            EXPECT_NE(text.find("ENOSPC"), std::string::npos) << "the disk was not full\n" << text;
            EXPECT_TRUE(read_file(path) == before) << "size " << read_file(path).size();
            EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"FILLER", c.file_name}));
            umount2(dir.c_str(), MNT_DETACH);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Data files this user may not use

struct ForbiddenCase {
    const char* what;
    bool as_nobody;
    int mode;  // of the data file, root's; 0 for none, -1 for a directory under its name
};

// A directory under the data file's name, a file that nobody may read, one that nobody may only
// read (the editors always open for writing too), and a missing file in a directory where nobody
// may not create it: each is run-time error 5 at once, and nothing on disk changes.
TEST(KseditFaults, DataFilesThatCannotBeUsedAreRuntimeError5) {
    const ForbiddenCase cases[] = {
        {"a directory under the name", false, -1},
        {"a file nobody may not read", true, 0600},
        {"a file nobody may only read", true, 0644},
        {"no file, and nobody may not create one", true, 0},
    };
    bool can_drop =
        run_caught({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"})
            .status == 0;
    struct Editor {
        const char* key;
        const char* file_name;
        int record_size;
        const char* place;
    };
    const Editor editors[] = {{"a", "KSTRIVIA.DAT", 308, "0203"}, {"b", "KSDESC.DAT", 181, "0204"}};
    int skipped = 0;
    for (const ForbiddenCase& c : cases) {
        if (c.as_nobody && !can_drop) {
            skipped++;
            continue;
        }
        for (const Editor& editor : editors) {
            SCOPED_TRACE(std::string(c.what) + ", " + editor.file_name);
            ScopedTempDir temp("ks_test");  // mode 0755: nobody may enter and read, not write
            std::string dir = temp.string();
            std::string path = dir + "/" + editor.file_name;
            const std::string bytes = patterned_records(2, editor.record_size, 0x44);
            if (c.mode < 0) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            } else if (c.mode > 0) {
                write_file(path, bytes);
                ASSERT_EQ(chmod(path.c_str(), (mode_t)c.mode), 0);
            }
            std::string command = shell_quote(ks_program("ksedit"));
            if (c.as_nobody)
                command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command;
            TmuxSession tmux;
            TmuxOptions options;
            options.directory = dir;
            ASSERT_TRUE(tmux_start(tmux, command, options));
            ASSERT_TRUE(tmux_wait_for_row(tmux, 7, menu_text));
            tmux_type(tmux, std::string(editor.key) + "nnnq");
            EXPECT_EQ(tmux_wait_exit(tmux), 5);
            std::string error_row = tmux_error_row(tmux);
            EXPECT_TRUE(is_runtime_error(error_row, 5, editor.place)) << error_row;
            EXPECT_TRUE(normal_modes(tmux_stty_after(tmux)));
            if (c.mode < 0) {
                EXPECT_TRUE(std::filesystem::is_directory(path));
            } else if (c.mode > 0) {
                EXPECT_TRUE(read_file(path) == bytes);
            }
            EXPECT_EQ(directory_entries(dir).size(), c.mode == 0 ? 0u : 1u);
            tmux_stop(tmux);
        }
    }
    if (skipped)
        GTEST_SKIP() << skipped
                     << " cases need to run as nobody, and setpriv cannot here (not root)";
}

// ---------------------------------------------------------------------------------------------
// A long random key stream

// What the terminal sends for keys without a character: arrows, editing and function keys, in
// the forms of this terminal type and of others.
const char* const key_sequences[] = {
    "\x1b[A",    "\x1b[B",    "\x1b[C",  "\x1b[D", "\x1b[1~", "\x1b[4~",  "\x1b[H",   "\x1b[F",
    "\x1b[5~",   "\x1b[2~",   "\x1b[3~", "\x1bOP", "\x1bOS",  "\x1b[15~", "\x1b[21~", "\x1b[24~",
    "\x1b[1;5A", "\x1b[1;2R", "\x1bOA",  "\x1b[Z", "\x1b",    "\x1bx",    "\x1b[",    "\x7f",
};

// A random key stream from a fixed seed, as the bytes a terminal sends: mostly the keys that
// steer the editors (menu letters, Y and N, digits, Enter), then printable text, control codes,
// keys without a character and bytes above 127. Never q, Q or PgDn (whose second code is Q),
// which would quit at the menu, nor Ctrl-\, the interrupt key, sent at the end on purpose.
std::string random_stream(unsigned seed, int keys) {
    std::mt19937 random(seed);
    const std::string steering = "aAbByYnNyYnN0123456789-$\r\r\r\r";
    std::string bytes;
    for (int i = 0; i < keys; i++) {
        int kind = (int)(random() % 20);
        if (kind < 10) {
            bytes += steering[random() % steering.size()];
        } else if (kind < 15) {
            char c = (char)(32 + random() % 95);
            bytes += c == 'q' || c == 'Q' ? ' ' : c;
        } else if (kind < 17) {
            char c = (char)(random() % 32);
            bytes += c == 0x1c ? '\r' : c;
        } else if (kind < 19) {
            bytes += key_sequences[random() % (sizeof key_sequences / sizeof *key_sequences)];
        } else {
            bytes += (char)(128 + random() % 128);
        }
    }
    return bytes;
}

// Sends bytes to the pane as they are (tmux's hexadecimal form), in pieces.
void send_bytes(const TmuxSession& tmux, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 500) {
        std::vector<std::string> args = {"-H"};
        for (size_t i = at; i < bytes.size() && i < at + 500; i++) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", (unsigned char)bytes[i]);
            args.push_back(hex);
        }
        tmux_keys(tmux, args);
    }
}

// Waits until the pane has not changed for quiet_ms (at most timeout_ms): the keys sent so far
// have been read. Returns the pane's rows.
std::vector<std::string> wait_until_still(const TmuxSession& tmux, int quiet_ms, int timeout_ms) {
    std::vector<std::string> last = tmux_rows(tmux);
    int still = 0;
    for (int waited = 0; waited < timeout_ms && still < quiet_ms; waited += 50) {
        usleep(50 * 1000);
        std::vector<std::string> now = tmux_rows(tmux);
        still = now == last ? still + 50 : 0;
        last = now;
    }
    return last;
}

// ksedit in a terminal fed 5000 random keys over the menu and both editors, then the interrupt
// key: it never crashes (255 from the interrupt, or 0 had the keys quit), gives the terminal
// back, leaves only its two files in the directory, each of whole records.
TEST(KseditFaults, RandomKeyStreamInATerminal) {
    ScopedTempDir temp("ks_test");
    std::string dir = temp.string();
    write_file(dir + "/KSTRIVIA.DAT", patterned_records(2, 308, 0x21));
    write_file(dir + "/KSDESC.DAT", patterned_records(2, 181, 0x12));
    TmuxSession tmux;
    TmuxOptions options;
    options.directory = dir;
    ASSERT_TRUE(tmux_start(tmux, shell_quote(ks_program("ksedit")), options));
    ASSERT_TRUE(tmux_wait_for_row(tmux, 7, menu_text));
    const std::string stream = random_stream(20240611, 5000);
    send_bytes(tmux, stream);
    wait_until_still(tmux, 500, 20000);
    if (!tmux_exited(tmux))
        tmux_keys(tmux, {"C-\\"});
    int status = tmux_wait_exit(tmux);
    EXPECT_TRUE(status == 255 || status == 0) << "status " << status;
    EXPECT_TRUE(normal_modes(tmux_stty_after(tmux)));
    EXPECT_TRUE(tmux_cursor_shown(tmux));
    std::vector<std::string> entries = directory_entries(dir);
    EXPECT_EQ(entries, (std::vector<std::string>{"KSDESC.DAT", "KSTRIVIA.DAT"}));
    std::string questions = read_file(dir + "/KSTRIVIA.DAT");
    std::string descriptions = read_file(dir + "/KSDESC.DAT");
    EXPECT_EQ(questions.size() % 308, 0u);
    EXPECT_EQ(descriptions.size() % 181, 0u);
    EXPECT_GE(questions.size(), 2u * 308);
    EXPECT_GE(descriptions.size(), 2u * 181);
    std::printf("[ keys     ] 5000 keys (%zu bytes); files now %zu and %zu records; status %d\n",
                stream.size(), questions.size() / 308, descriptions.size() / 181, status);
    tmux_stop(tmux);
}

}  // namespace
