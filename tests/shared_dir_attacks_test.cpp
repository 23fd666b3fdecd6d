// shared_dir_attacks_test.cpp: whole runs of ksmaint attacked by another member of the game's
// group, for real: NEW.DAT replaced by a hard link to another file while the run is held just
// before its rename, a directory on the way to the operator's news link replaced by a link to a
// root-only directory (before the run and during it), fifos put under the names the night reads,
// and the game cutting whole records off the player file during the pass. Each run has a deadline
// (timeout), so that a run that would hang fails instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "maint.h"
#include "shared_directory_support.h"

namespace maint_faults {
namespace {

// Seconds after which a run counts as hung: it is killed with everything it started.
constexpr int run_deadline_seconds = 60;

// argv run under the deadline.
std::vector<std::string> with_deadline(const std::vector<std::string>& argv) {
    std::vector<std::string> bounded = {"timeout", "-s", "KILL",
                                        std::to_string(run_deadline_seconds)};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    return bounded;
}

// The interpreter named by COMSPEC in these runs: kscmd, with before_sort run just before the
// sort (the run's first command, which reads ST1.tmp and writes STz.TMP) and after_sort just after
// it, in the game directory. The sort runs beside the news copies: a copy waits (10 s at most)
// until before_sort is done, the file done, so that it comes before the copies as it would in a
// run that the sort's start outpaces.
std::string interpreter_script(const fs::path& kscmd, const std::string& before_sort,
                               const std::string& after_sort, const fs::path& done) {
    std::string wait_for_done = "n=0; while [ ! -e '" + done.string() +
                                "' ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n + 1)); done";
    return "#!/bin/sh\n"
           "if [ \"$2\" = sort ]; then " +
           (before_sort.empty() ? ":" : before_sort) + "; : >'" + done.string() + "'; else " +
           (before_sort.empty() ? ":" : wait_for_done) +
           "; fi\n"
           "'" +
           kscmd.string() +
           "' \"$@\"; status=$?\n"
           "if [ \"$2\" = sort ]; then " +
           (after_sort.empty() ? ":" : after_sort) +
           "; fi\n"
           "exit $status\n";
}

// A shell command run as the other member of the group.
std::string as_other_member_command(const std::string& command) {
    std::string line;
    for (const std::string& word : as_other_member)
        line += word + " ";
    return line + "sh -c " + shell_quote(command);
}

// What stays of a file outside the game directory that a run must not touch.
struct FileSnapshot {
    std::string bytes;
    struct stat st;
};

FileSnapshot snapshot(const fs::path& name) {
    return {read_file(name), status_of(name)};
}

// Checks that name is as snapshot left it: bytes, mode, owner, group, inode.
void expect_untouched(const fs::path& name, const FileSnapshot& before) {
    struct stat now = status_of(name);
    EXPECT_EQ(read_file(name), before.bytes) << name;
    EXPECT_EQ(now.st_mode, before.st.st_mode) << name;
    EXPECT_EQ(now.st_uid, before.st.st_uid) << name;
    EXPECT_EQ(now.st_gid, before.st.st_gid) << name;
    EXPECT_EQ(now.st_ino, before.st.st_ino) << name;
}

class SharedDirAttacks : public SharedDirectoryFiles {
protected:
    void SetUp() override {
        SharedDirectoryFiles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!strace_works())
            GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    }

    // Installs the interpreter script with before_sort and after_sort; returns COMSPEC for it.
    std::string install_interpreter(const std::string& before_sort, const std::string& after_sort) {
        fs::path script = root / "bin" / "interpreter";
        // Where the interpreter, whoever it runs as, marks before_sort done.
        fs::create_directories(root / "marks");
        fs::permissions(root / "marks", fs::perms(0777));
        fs::path done = root / "marks" / "before_sort_done";
        fs::remove(done);
        write_file(script,
                   interpreter_script(root / "bin" / "kscmd", before_sort, after_sort, done));
        fs::permissions(script, fs::perms(0755));
        return "COMSPEC=" + script.string();
    }

    // One run of ksmaint in the game directory under the deadline, as root or as the game user,
    // with the extra options of strace (none: not traced) and environment.
    RunResult run_bounded(bool as_game, const std::vector<std::string>& strace_options = {},
                          const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (!strace_options.empty()) {
            argv = {"strace"};
            argv.insert(argv.end(), strace_options.begin(), strace_options.end());
        }
        if (as_game)
            argv.insert(argv.end(), as_game_user.begin(), as_game_user.end());
        argv.push_back((root / "bin" / "ksmaint").string());
        return run_caught(with_deadline(argv), maint_run(game, env));
    }

    // A run held at its first sync, that of NEW.DAT's records (strace delays the call), while
    // attack puts something under the name; the commit that follows must look at the name again.
    RunResult run_held_before_the_rename(bool as_game, const std::function<void()>& attack) {
        fs::path log = root / "held.trace";
        fs::remove(log);
        RunResult r;
        std::thread run([&] {
            r = run_bounded(as_game, {"-o", log.string(), "-e", "trace=fsync", "-e",
                                      "inject=fsync:delay_enter=2000000:when=1"});
        });
        bool held = wait_until([&] { return read_file(log).find("fsync(") != std::string::npos; });
        if (held)
            attack();
        run.join();
        EXPECT_TRUE(held) << "the run never reached the sync of NEW.DAT";
        return r;
    }

    // The next run after a failed one: it must find the lock free (not 75).
    void expect_lock_freed() {
        RunResult next = run_bounded(false);
        EXPECT_NE(next.status, run_lock_taken_status) << next.err;
        EXPECT_EQ(next.err.find("another run holds the lock"), std::string::npos) << next.err;
    }
};

// ---------------------------------------------------------------------------------------------
// NEW.DAT taken between its creation and its rename.

// While the run syncs NEW.DAT, the other member replaces it by a hard link to a file she may
// write (the kernel's protected_hardlinks lets her link no other): a file of the game user's that
// the group may write, with the player file's very mode, root's world-writable file, or her own.
// The run looks at the name right before the rename, finds another file and ends with 5: that
// file keeps its bytes, mode, owner and group (a root run in a directory of root's could give it
// any), her link stays, and the player file is untouched.
TEST_F(SharedDirAttacks, NewDatReplacedByAHardLinkBeforeItsRename) {
    struct Victim {
        const char* what;
        const char* name;
        uid_t owner;
        gid_t group;
        unsigned mode;
    };
    const Victim victims[] = {
        {"a file of the game user's that the group may write", "notes", game_user, game_group,
         0660},
        {"root's world-writable file", "victim", 0, 0, 0666},
        {"her own file", "hers", other_member, game_group, 0644},
    };
    struct Setup {
        const char* what;
        bool roots_directory;  // the game directory is root's: a root run stays root
        bool as_game;
    };
    const Setup setups[] = {
        {"the game user's directory, run as the game user", false, true},
        {"root's directory, run as root", true, false},
    };
    for (const Setup& setup : setups) {
        for (const Victim& v : victims) {
            SCOPED_TRACE(std::string(v.what) + ", " + setup.what);
            lay_out();
            if (setup.roots_directory) {
                ASSERT_EQ(chown(game.c_str(), 0, game_group), 0);
                ASSERT_EQ(chmod(game.c_str(), 02770), 0);
            }
            fs::path victim = root / "victims" / v.name;
            write_file(victim, "bytes that are not players\r\n");
            ASSERT_EQ(chown(victim.c_str(), v.owner, v.group), 0);
            ASSERT_EQ(chmod(victim.c_str(), v.mode), 0);
            FileSnapshot before = snapshot(victim);
            std::string players = read_file(game / "KSPLAYER.DAT");
            RunResult r = run_held_before_the_rename(setup.as_game, [&] {
                RunResult ln = run_shell(
                    as_other_member_command("ln -f " + shell_quote(victim.string()) + " NEW.DAT"),
                    maint_run(game));
                EXPECT_EQ(ln.status, 0) << ln.err;
            });
            EXPECT_EQ(r.status, 5) << r.out << r.err.substr(0, 300);
            EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
            expect_untouched(victim, before);
            EXPECT_TRUE(read_file(game / "KSPLAYER.DAT") == players) << "the player file changed";
            EXPECT_EQ(status_of(game / "NEW.DAT").st_ino, before.st.st_ino)
                << "her link was removed";
            EXPECT_EQ(temps_in(game), std::vector<std::string>{});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A directory on the way to a permitted link.

// The game directory is root's (2770, the game's group): a root run works as root. The operator's
// own link KSMSGTXT.ANS -> news/today.ans is followed; the other member replaces the directory
// news by a link to a root-only directory, before the run or during it (while the sort runs, before
// the news are copied). The link on the way is hers, in a directory the group may write: refused
// with 5, and nothing of the root-only directory is read or written (no call of the run, kscmd's
// included, names it), KSYESTER.ANS not made from it. The operator's own link on the way is
// followed as any other of his.
TEST_F(SharedDirAttacks, ADirectoryOnTheWayReplacedByALinkToARootOnlyDirectory) {
    struct Case {
        const char* what;
        std::string before_run;  // run in the game directory before the run, as root
        std::string during_run;  // run by the interpreter before the sort
        int status;
    };
    const std::string swap = "mv news news.old && ln -s ../secret news";
    const Case cases[] = {
        {"the operator's directory, as laid out", "", "", 0},
        {"replaced by the other member's link before the run", as_other_member_command(swap), "",
         5},
        {"replaced by the other member's link during the run", "", as_other_member_command(swap),
         5},
        {"replaced by the operator's own link", "mv news news.real && ln -s news.real news", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out();
        ASSERT_EQ(chown(game.c_str(), 0, game_group), 0);
        ASSERT_EQ(chmod(game.c_str(), 02770), 0);
        fs::create_directory(game / "news");
        ASSERT_EQ(chown((game / "news").c_str(), 0, game_group), 0);
        ASSERT_EQ(chmod((game / "news").c_str(), 02770), 0);
        fs::rename(game / "KSMSGTXT.ANS", game / "news" / "today.ans");
        fs::create_symlink("news/today.ans", game / "KSMSGTXT.ANS");  // root's: the operator's
        fs::path secret = root / "secret";
        fs::remove_all(secret);
        fs::create_directory(secret);
        fs::permissions(secret, fs::perms(0700));
        write_file(secret / "today.ans", "root:*:19000:0:99999:7:::\r\n");
        fs::permissions(secret / "today.ans", fs::perms(0600));
        FileSnapshot secret_before = snapshot(secret / "today.ans");
        std::string yesterday = read_file(game / "KSYESTER.ANS");
        std::string news = read_file(game / "news" / "today.ans");
        if (!c.before_run.empty()) {
            RunResult prepared = run_shell(c.before_run, maint_run(game));
            ASSERT_EQ(prepared.status, 0) << prepared.err;
        }
        fs::path log = root / "news.trace";
        RunResult r =
            run_bounded(false, {"-f", "-y", "-o", log.string(), "-e", "trace=%file,%desc"},
                        {install_interpreter(c.during_run, "")});
        EXPECT_EQ(r.status, c.status) << r.out << r.err.substr(0, 300);
        expect_untouched(secret / "today.ans", secret_before);
        EXPECT_EQ(directory_entries(secret), std::vector<std::string>{"today.ans"});
        EXPECT_EQ(read_file(game / "KSYESTER.ANS").find("root:"), std::string::npos);
        std::string trace = read_file(log);
        EXPECT_NE(trace.find("KSMSGTXT.ANS"), std::string::npos) << "the trace shows nothing";
        EXPECT_EQ(trace.find(secret.string()), std::string::npos)
            << "a call reached the root-only directory";
        EXPECT_TRUE(fs::is_symlink(game / "KSMSGTXT.ANS"));
        if (c.status == 0) {
            EXPECT_EQ(read_file(game / "KSYESTER.ANS"), news);
        } else {
            EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
            EXPECT_EQ(read_file(game / "KSYESTER.ANS"), yesterday);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fifos under the names the night reads.

// A fifo put under a name that the run, or its kscmd, then reads: a fifo found up front, or put
// there during the run (ST1.tmp before the sort reads it, STz.TMP after the sort wrote it, today's
// news before their copy, NEW.DAT while the run syncs it). No open waits for a writer: the run
// ends with 5 well before its deadline, and the next run finds the lock free.
TEST_F(SharedDirAttacks, FifosUnderTheNamesTheNightReadsAreRefused) {
    struct Case {
        const char* what;
        const char* up_front;     // a name made a fifo before the run
        std::string before_sort;  // run by the interpreter, as the game user
        std::string after_sort;
        bool at_new_dat;  // the other member makes NEW.DAT a fifo while it is synced
    };
    const Case cases[] = {
        {"ST1.tmp found a fifo up front", "ST1.tmp", "", "", false},
        {"today's plain news found a fifo up front", "ksmsgtxt.asc", "", "", false},
        {"ST1.tmp made a fifo before the sort", nullptr, "rm -f ST1.tmp && mkfifo ST1.tmp", "",
         false},
        {"STz.TMP made a fifo after the sort", nullptr, "", "rm -f STz.TMP && mkfifo STz.TMP",
         false},
        {"today's news made a fifo before the copy", nullptr,
         "rm -f KSMSGTXT.ANS && mkfifo KSMSGTXT.ANS", "", false},
        {"NEW.DAT made a fifo before its rename", nullptr, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out();
        if (c.up_front) {
            fs::remove(game / c.up_front);
            ASSERT_EQ(mkfifo((game / c.up_front).c_str(), 0660), 0);
            give_to_game(game / c.up_front, 0660);
        }
        std::string comspec = install_interpreter(c.before_sort, c.after_sort);
        auto started = std::chrono::steady_clock::now();
        RunResult r;
        if (c.at_new_dat) {
            r = run_held_before_the_rename(false, [&] {
                RunResult made =
                    run_shell(as_other_member_command("rm -f NEW.DAT && mkfifo -m 666 NEW.DAT"),
                              maint_run(game));
                EXPECT_EQ(made.status, 0) << made.err;
            });
        } else {
            r = run_bounded(false, {}, {comspec});
        }
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started);
        EXPECT_EQ(r.status, 5) << "after " << seconds.count() << " s: " << r.out
                               << r.err.substr(0, 300);
        EXPECT_EQ(r.signal, 0) << "killed at the deadline: the run hung";
        EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
        expect_lock_freed();
    }
}

// ---------------------------------------------------------------------------------------------
// The game cutting whole records off the player file during the pass.

// The game gives up records at the end of the player file while the night's pass reads it (its
// reads slowed, so that the pass is under way): cut once, the run passes again and puts in place
// exactly the night of the records left, with the sort input made from them; cut again and again,
// it ends after its bounded passes with 5 and a line that says so, the file as the game left it.
TEST(SharedDirCuts, GameCuttingWholeRecordsDuringThePass) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    ScopedTempDir temp("ksmaint_cuts");
    struct Case {
        const char* what;
        bool again_and_again;
        int status;
    };
    const Case cases[] = {{"cut once", false, 0}, {"cut again and again", true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = temp.path() / (c.again_and_again ? "again" : "once");
        lay_out_small_game(dir);
        const int players = 60000;  // about four of the pass's blocks of records
        std::string records = player_file(players, 9);
        write_file(dir / "KSPLAYER.DAT", records);
        std::atomic<bool> run_ended{false};
        std::atomic<int64_t> left{(int64_t)records.size()};
        std::thread game([&] {
            std::error_code ec;
            if (!wait_until([&] { return fs::file_size(dir / "NEW.DAT", ec) > 0 && !ec; }))
                return;
            int64_t size = (int64_t)(players / 3) * player_record_size;
            do {
                fs::resize_file(dir / "KSPLAYER.DAT", (uintmax_t)size);
                left = size;
                size -= player_record_size;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } while (c.again_and_again && !run_ended);
        });
        std::vector<std::string> argv = slowed_ksmaint(100000);
        RunResult r = run_caught(with_deadline(argv), maint_run(dir));
        run_ended = true;
        game.join();
        std::string game_left = records.substr(0, (size_t)left.load());
        ASSERT_LT(game_left.size(), records.size()) << "the game cut nothing";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == file_after_one_night(game_left));
            EXPECT_TRUE(read_file(dir / "ST1.tmp") ==
                        sort_input_of(file_after_one_night(game_left)));
        } else {
            EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
            EXPECT_NE(
                r.err.find("KSPLAYER.DAT kept changing while the players were carried forward"),
                std::string::npos)
                << r.err;
            EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == game_left);
        }
        EXPECT_EQ(r.err.find("ends in the middle of a record"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace maint_faults
