// ksmaint_shared_test.cpp: whole runs of ksmaint in a game directory that it shares with other
// programs, as on a server: two runs that overlap, a root run before the game user's, the game
// writing players and news during the run, the checks that must come before the first change, a
// disk too full for the night, a reader of the console that goes away, a file-size limit, and two
// spellings of the player file (refused).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <sstream>

#include "maint_faults_support.h"
#include "support/held_call.h"

namespace maint_faults {
namespace {

using Files = std::map<std::string, std::string>;

// Every regular file of dir with its bytes.
Files directory_state(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// The size of a file, -1 when it is not there.
int64_t size_of(const fs::path& name) {
    std::error_code ec;
    uintmax_t size = fs::file_size(name, ec);
    return ec ? -1 : (int64_t)size;
}

// Appends bytes to the file name as the game does, one open and one write.
void game_appends(const fs::path& name, const std::string& bytes) {
    int fd = open(name.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
}

const std::string colour_news =
    "\x16\x01\x0E"
    "Colour news of the day\r\n";
const std::string plain_news = "Plain news of the day\r\n";
const std::string lock_taken_line =
    "ksmaint: another run holds the lock on this game directory; nothing was done (exit status "
    "75: try again later)\n";

// Game directories under one temporary root, removed after the test.
class SharedGameDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.path().empty()); }

    // A new game directory name under the root: count players of seed, today's news in both
    // flavours, last night's bulletin.
    fs::path lay_out(const std::string& name, int count, unsigned seed = 1) {
        fs::path dir = root.path() / name;
        fs::create_directories(dir);
        write_file(dir / "KSPLAYER.DAT", player_file(count, seed));
        write_file(dir / "KSMSGTXT.ANS", colour_news);
        write_file(dir / "ksmsgtxt.asc", plain_news);
        write_file(dir / "KStop5.ans", "last night's bulletin\r\n");
        return dir;
    }

    // Runs argv (ksmaint itself when empty) in dir with the extra environment.
    RunResult run(const fs::path& dir, std::vector<std::string> argv = {},
                  const std::vector<std::string>& env = {}) {
        if (argv.empty())
            argv = {ks_program("ksmaint")};
        return run_caught(argv, maint_run(dir, env));
    }

    // The programs copied into the directory bin under the root (made when missing), where other
    // users may run them.
    fs::path install(const fs::path& bin,
                     const std::vector<std::string>& programs = {"ksmaint", "kscmd"}) {
        fs::create_directories(bin);
        for (const std::string& program : programs)
            fs::copy_file(ks_program(program), bin / program, fs::copy_options::overwrite_existing);
        return bin;
    }

    ScopedTempDir root{"ksmaint_shared"};
};

// Run A is held at its rename of NEW.DAT (strace delays the call: ksmaint's second rename, after
// that of the sort input) while run B starts: B finds the lock and ends at once with 75, and A
// carries the players exactly once.
TEST_F(SharedGameDir, OverlappingRunsOneAtATime) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    fs::path dir = lay_out("game", 200);
    std::string players = read_file(dir / "KSPLAYER.DAT");
    fs::path log = root.path() / "a.trace";
    RunResult a;
    std::thread first([&] {
        a = run(dir, {"strace", "-o", log.string(), "-e", "trace=rename,renameat,renameat2", "-e",
                      "inject=rename,renameat,renameat2:delay_enter=3000000:when=2",
                      ks_program("ksmaint")});
    });
    // The rename names NEW.DAT in its directory: renameat(DIR, "NEW.DAT", DIR, "KSPLAYER.DAT").
    bool held =
        wait_until([&] { return read_file(log).find("\"NEW.DAT\", ") != std::string::npos; });
    RunResult b = run(dir, {ks_program("ksmaint")}, {});
    first.join();
    ASSERT_TRUE(held) << "run A never reached its rename";
    EXPECT_EQ(b.status, 75) << b.out << b.err;
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.err.substr(0, lock_taken_line.size()), lock_taken_line);
    EXPECT_NE(b.err.find(" ksmaint: night failed at the lock on the game directory, another run "
                         "holds it (try again later); players not carried, news not rolled, "
                         "bulletin not rebuilt; ",
                         lock_taken_line.size()),
              std::string::npos)
        << b.err;
    EXPECT_EQ(line_count(b.err), 2) << b.err;
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == file_after_one_night(players));
}

// Run as root in a directory of the game user (files 0660, umask 022), ksmaint works as that user:
// every file stays or becomes the user's and the group's, and the user's next night succeeds.
TEST_F(SharedGameDir, RootRunLeavesFilesTheGameUserCanWrite) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the run must be started as root";
    if (run_caught({"setpriv", "--version"}).status != 0)
        GTEST_SKIP() << "setpriv is not installed";
    const uid_t user = 4242;
    const gid_t group = 4243;
    fs::path bin = install(root.path() / "bin");
    fs::permissions(root.path(), fs::perms(0755));
    fs::path dir = lay_out("game", 60, 2);
    std::string players = read_file(dir / "KSPLAYER.DAT");
    for (const auto& entry : fs::directory_iterator(dir)) {
        ASSERT_EQ(lchown(entry.path().c_str(), user, group), 0);
        fs::permissions(entry.path(), fs::perms(0660));
    }
    ASSERT_EQ(chown(dir.c_str(), user, group), 0);
    fs::permissions(dir, fs::perms(0770));

    mode_t old_mask = umask(022);
    RunResult as_root = run(dir, {(bin / "ksmaint").string()});
    umask(old_mask);
    ASSERT_EQ(as_root.status, 0) << as_root.out << as_root.err;
    EXPECT_NE(as_root.err.find(" ksmaint as 4242:4243: night done; "), std::string::npos)
        << as_root.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st;
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user) << entry.path().filename();
        EXPECT_EQ(st.st_gid, group) << entry.path().filename();
    }
    RunResult as_user = run(dir, {"setpriv", "--reuid=4242", "--regid=4243", "--clear-groups",
                                  (bin / "ksmaint").string()});
    EXPECT_EQ(as_user.status, 0) << as_user.out << as_user.err;
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") ==
                file_after_one_night(file_after_one_night(players)));
}

// The entries of dir that belong to root, user or group.
std::vector<std::string> roots_entries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) == 0 && (st.st_uid == 0 || st.st_gid == 0))
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// The command of a crontab line of contrib/ksmaint.crontab.in (its five time fields taken off,
// a leading "#" too), with the programs in bin and the game directory dir.
std::string crontab_command(std::string line, const fs::path& bin, const fs::path& dir) {
    if (line.rfind('#', 0) == 0)
        line.erase(0, 1);
    for (int field = 0; field < 5; field++)
        line.erase(0, line.find_first_not_of(' ', line.find(' ')));
    for (auto [from, to] : {std::pair<std::string, std::string>{"@KS_BINDIR@", bin.string()},
                            {"/srv/kestrel-shoals", dir.string()}})
        for (size_t at; (at = line.find(from)) != std::string::npos;)
            line.replace(at, from.size(), to);
    return line;
}

// The crontab example's line for root's crontab, run as cron runs it (sh -c in root's home with
// cron's small environment) in a game directory of another user: ksmaint works as that user and
// its lines go to the system log, so that the shell makes nothing in the directory, and nothing
// there is root's. The example's line for the game user's own crontab then carries the next
// night and writes its log line to ksmaint.log, the user's.
TEST_F(SharedGameDir, RootCrontabLineLeavesNothingRoots) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the line is root's crontab's";
    if (run_caught({"setpriv", "--version"}).status != 0)
        GTEST_SKIP() << "setpriv is not installed";
    if (run_shell("command -v logger").status != 0)
        GTEST_SKIP() << "logger is not installed";
    std::string root_line, user_line;
    std::istringstream example(read_file(fs::path(KS_SOURCE_DIR) / "contrib/ksmaint.crontab.in"));
    for (std::string line; std::getline(example, line);) {
        if (line.find("logger -t ksmaint") != std::string::npos)
            root_line = line;
        else if (!line.empty() && line[0] != '#')
            user_line = line;
    }
    ASSERT_NE(root_line, "") << "no line for root's crontab";
    ASSERT_NE(user_line, "") << "no line for the game user's crontab";

    fs::path bin = install(root.path() / "bin");
    fs::permissions(root.path(), fs::perms(0755));
    fs::path dir = lay_out("game", 60, 2);
    std::string players = read_file(dir / "KSPLAYER.DAT");
    for (const auto& entry : fs::directory_iterator(dir)) {
        ASSERT_EQ(lchown(entry.path().c_str(), 4242, 4243), 0);
        fs::permissions(entry.path(), fs::perms(0660));
    }
    ASSERT_EQ(chown(dir.c_str(), 4242, 4243), 0);
    fs::permissions(dir, fs::perms(0770));
    // cron's environment; the sanitizer's leak check is no part of it, and cannot run here.
    auto cron_runs = [&](const std::vector<std::string>& user, const std::string& home,
                         const std::string& line) {
        std::vector<std::string> argv = user;
        for (const std::string& word :
             {std::string("env"), std::string("-i"), "HOME=" + home,
              std::string("PATH=/usr/bin:/bin"), std::string("SHELL=/bin/sh"),
              std::string("ASAN_OPTIONS=detect_leaks=0"), std::string("/bin/sh"), std::string("-c"),
              crontab_command(line, bin, dir)})
            argv.push_back(word);
        RunOptions options;
        options.directory = home;
        return run_caught(argv, options);
    };

    mode_t old_mask = umask(022);
    RunResult as_root = cron_runs({}, "/root", root_line);
    umask(old_mask);
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == file_after_one_night(players))
        << as_root.out << as_root.err;
    EXPECT_EQ(roots_entries(dir), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "ksmaint.log"));

    RunResult as_user =
        cron_runs({"setpriv", "--reuid=4242", "--regid=4243", "--clear-groups"}, "/", user_line);
    EXPECT_EQ(as_user.status, 0) << as_user.out << as_user.err;
    EXPECT_EQ(as_user.out + as_user.err, "");
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") ==
                file_after_one_night(file_after_one_night(players)));
    EXPECT_EQ(roots_entries(dir), std::vector<std::string>{});
    std::string log = read_file(dir / "ksmaint.log");
    EXPECT_NE(log.find(" ksmaint: night done; "), std::string::npos) << log;
    struct stat st;
    ASSERT_EQ(lstat((dir / "ksmaint.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4243u);
}

// A root run's refusal names the user and group it works as: their names, or their numbers where
// the system has none. Nothing is changed, and the log line says the same.
TEST_F(SharedGameDir, RootRunsRefusalNamesWhomItWorksAs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the run must be started as root";
    struct Case {
        uid_t user;
        gid_t group;
        std::string named;
    };
    std::vector<Case> cases = {{4242, 4243, "4242:4243"}};
    const struct passwd* nobody = getpwnam("nobody");
    const struct group* nobodys_group = nobody ? getgrgid(nobody->pw_gid) : nullptr;
    if (nobodys_group)
        cases.push_back(
            {nobody->pw_uid, nobody->pw_gid, std::string("nobody:") + nobodys_group->gr_name});
    fs::path bin = install(root.path() / "bin");
    fs::permissions(root.path(), fs::perms(0755));
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.named);
        fs::path dir = lay_out("game" + std::to_string(i), 20);
        for (const auto& entry : fs::directory_iterator(dir)) {
            ASSERT_EQ(lchown(entry.path().c_str(), c.user, c.group), 0);
            fs::permissions(entry.path(), fs::perms(0660));
        }
        ASSERT_EQ(chown(dir.c_str(), c.user, c.group), 0);
        fs::permissions(dir, fs::perms(0770));
        // Today's news, left root's and private by a careless hand.
        ASSERT_EQ(chown((dir / "KSMSGTXT.ANS").c_str(), 0, 0), 0);
        fs::permissions(dir / "KSMSGTXT.ANS", fs::perms(0600));
        Files before = directory_state(dir);

        RunResult r = run(dir, {(bin / "ksmaint").string()});

        const std::string words = "KSMSGTXT.ANS may not be read and written by " + c.named +
                                  ", whom this run works as; nothing was changed";
        EXPECT_EQ(r.status, 5) << r.out << r.err;
        EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
        EXPECT_EQ(r.err.rfind("ksmaint: " + words + "\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" ksmaint as " + c.named +
                             ": night failed at the checks before the first change, run-time "
                             "error 5: " +
                             words + "; players not carried, "),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(directory_state(dir) == before) << "a file changed";
    }
}

// The interpreter stand-in of the game-writes test: kscmd, after whose first copy of each news file
// (named as the directory spells it) the game adds a line to it (while, as far as ksmaint can
// tell, the copy ran).
std::string news_writing_interpreter(const fs::path& marks) {
    return "#!/bin/sh\n"
           "'" +
           ks_program("kscmd") +
           "' \"$@\"; status=$?\n"
           "case \"$3\" in\n"
           "KSMSGTXT.ANS) file=KSMSGTXT.ANS; line='late colour news' ;;\n"
           "ksmsgtxt.asc) file=ksmsgtxt.asc; line='late plain news' ;;\n"
           "*) exit $status ;;\n"
           "esac\n"
           "if [ ! -e '" +
           marks.string() +
           "'/$file ]; then\n"
           "  : >'" +
           marks.string() +
           "'/$file\n"
           "  printf '%s\\r\\n' \"$line\" >>$file\n"
           "fi\n"
           "exit $status\n";
}

// The game writes while a night of 300,000 players runs: players registered at the end of the
// file, or a player already read changed in place, during the pass, and a line added to each news
// file during its copy. Nothing it wrote is lost: the players are carried forward with the rest,
// the bulletin's sort input is made again from the records finally put in place, and the news
// lines are in yesterday's files.
TEST_F(SharedGameDir, GameWritesDuringTheRunAreKept) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    struct GameWrites {
        const char* what;
        bool appends;  // else it rewrites the first record
    };
    const GameWrites cases[] = {{"players registered", true}, {"a player changed", false}};
    for (size_t i = 0; i < std::size(cases); i++) {
        const GameWrites& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::path dir = lay_out("game" + std::to_string(i), 300000, 3);
        fs::path marks = root.path() / ("marks" + std::to_string(i));
        fs::create_directory(marks);
        fs::path comspec = root.path() / ("comspec" + std::to_string(i));
        write_file(comspec, news_writing_interpreter(marks));
        fs::permissions(comspec, fs::perms(0755));
        std::string players = read_file(dir / "KSPLAYER.DAT");

        // The game writes once the first block has been carried, well before the pass ends.
        std::string game_left = players;
        std::thread game([&] {
            if (!wait_until([&] { return size_of(dir / "NEW.DAT") > 0; }))
                return;
            if (c.appends) {
                for (int k = 0; k < 50; k++) {
                    std::string record = player_file(1, 1000 + k);
                    game_appends(dir / "KSPLAYER.DAT", record);
                    game_left += record;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } else {
                std::string record = player_file(1, 2000);
                int fd = open((dir / "KSPLAYER.DAT").c_str(), O_WRONLY);
                ASSERT_EQ(pwrite(fd, record.data(), record.size(), 0), (ssize_t)record.size());
                close(fd);
                game_left.replace(0, record.size(), record);
            }
        });
        RunResult r = run(dir, slowed_ksmaint(50000), {"COMSPEC=" + comspec.string()});
        game.join();

        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(game_left, players) << "the game wrote nothing";
        EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == file_after_one_night(game_left));
        std::string lines = sort_input_of(file_after_one_night(game_left));
        EXPECT_TRUE(read_file(dir / "ST1.tmp") == lines)
            << "the sort input is not that of the records in place";
        EXPECT_NE(lines, sort_input_of(file_after_one_night(players)));
        EXPECT_EQ(read_file(dir / "STz.TMP").size(), lines.size());
        EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), colour_news + "late colour news\r\n");
        EXPECT_EQ(read_file(dir / "KSYESTER.Asc"), plain_news + "late plain news\r\n");
        fs::remove_all(dir);
    }
}

// The sort input comes from the pass's reads of the player file, and the sort starts once the pass
// has read every record. ksmaint is held at the first sync of NEW.DAT (strace delays the call),
// the sort input of the pass already in place and the sort started, while the game changes a
// player, adds one, or both. The write is not lost, and the sort input and the sorted lines are
// those of the player file the run put in place.
TEST_F(SharedGameDir, GameWriteAfterThePassReadItIsKept) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    struct Case {
        const char* what;
        bool rewrites;  // the first record rewritten
        bool appends;   // a record added at the end
    };
    // A record of the game's from seed on whose night gives a line of the sort input, and not line.
    auto named_record = [](unsigned seed, const std::string& not_line) {
        for (;; seed++) {
            std::string record = player_file(1, seed);
            std::string line = sort_input_of(file_after_one_night(record));
            if (!line.empty() && line != not_line)
                return record;
        }
    };
    const Case cases[] = {{"a player changed in place", true, false},
                          {"a player registered at the end", false, true},
                          {"a player changed, one registered", true, true}};
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::path dir = lay_out("between" + std::to_string(i), 300, 5);
        // Written long ago, so that the game's write shows in the time of the last change.
        fs::last_write_time(dir / "KSPLAYER.DAT", fs::file_time_type{});
        std::string players = read_file(dir / "KSPLAYER.DAT");
        fs::path log = root.path() / ("between" + std::to_string(i) + ".trace");
        std::string command =
            held_call_command("fsync", 1, "NEW.DAT", (dir / "NEW.DAT").string(), log.string()) +
            shell_quote(ks_program("ksmaint"));
        pid_t held =
            start_program({"/bin/sh", "-c", "exec " + command}, maint_run(dir), -1, -1, -1);
        ASSERT_GT(held, 0);
        bool was_held = wait_call_held(log.string(), "fsync", 1);
        // Held after the pass: its sort input is in place, made from the records as they were.
        EXPECT_TRUE(was_held) << read_file(log);
        EXPECT_TRUE(read_file(dir / "ST1.tmp") == sort_input_of(file_after_one_night(players)));
        std::string game_left = players;
        if (c.rewrites) {
            std::string first_line =
                sort_input_of(file_after_one_night(players.substr(0, player_record_size)));
            std::string record = named_record(4000, first_line);
            int fd = open((dir / "KSPLAYER.DAT").c_str(), O_WRONLY);
            ASSERT_EQ(pwrite(fd, record.data(), record.size(), 0), (ssize_t)record.size());
            close(fd);
            game_left.replace(0, record.size(), record);
        }
        if (c.appends) {
            std::string record = named_record(5000, "");
            game_appends(dir / "KSPLAYER.DAT", record);
            game_left += record;
        }
        EXPECT_TRUE(release_held_call(held));
        EXPECT_EQ(wait_program(held), 0);

        std::string carried = file_after_one_night(game_left);
        EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == carried) << "the game's write is lost";
        std::string lines = sort_input_of(carried);
        EXPECT_TRUE(lines != sort_input_of(file_after_one_night(players)))
            << "the write changed no line";
        EXPECT_TRUE(read_file(dir / "ST1.tmp") == lines)
            << "the sort input is not that of the records in place";
        std::string sorted = read_file(dir / "STz.TMP"), input = lines;
        std::sort(sorted.begin(), sorted.end());
        std::sort(input.begin(), input.end());
        EXPECT_TRUE(sorted == input) << "the sorted lines are not those of the records in place";
        fs::remove_all(dir);
    }
}

// A game that keeps appending players through every pass: after the bounded passes the run ends
// with the run-time error 5 and a line that says so, the player file exactly as the game left it
// and the news not rolled.
TEST_F(SharedGameDir, PlayerFileThatKeepsChangingIsLeftAsTheGameWroteIt) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    fs::path dir = lay_out("game", 30000, 4);
    std::string game_left = read_file(dir / "KSPLAYER.DAT");
    std::atomic<bool> run_ended{false};
    std::thread game([&] {
        if (!wait_until([&] { return size_of(dir / "NEW.DAT") > 0; }))
            return;
        for (int k = 0; !run_ended; k++) {
            std::string record = player_file(1, 3000 + k);
            game_appends(dir / "KSPLAYER.DAT", record);
            game_left += record;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    RunResult r = run(dir, slowed_ksmaint(50000));
    run_ended = true;
    game.join();

    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
    EXPECT_NE(r.err.find("ksmaint: KSPLAYER.DAT kept changing while the players were carried "
                         "forward (is the game running?); it is left as the game wrote it\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == game_left);
    EXPECT_EQ(read_file(dir / "KSMSGTXT.ANS"), colour_news);
    EXPECT_EQ(read_file(dir / "ksmsgtxt.asc"), plain_news);
}

// What can be checked before the first change is: an interpreter that cannot run ends the run
// before the players are carried forward, every file as it was; an install directory of 80
// characters or more is no reason to fail.
TEST_F(SharedGameDir, InterpreterCheckedBeforeTheFirstChange) {
    write_file(root.path() / "not_a_program", "just text\n");
    const fs::path long_bin = root.path() / std::string(100, 'd') / "bin";
    struct Case {
        const char* what;
        fs::path bin;  // ksmaint and kscmd are installed here
        std::vector<std::string> programs;
        std::string comspec;
        int status;
    };
    const Case cases[] = {
        {"COMSPEC names a missing program",
         root.path() / "bin",
         {"ksmaint", "kscmd"},
         "/nonexistent/kscmd",
         2},
        {"COMSPEC names a file that is not a program",
         root.path() / "bin",
         {"ksmaint", "kscmd"},
         (root.path() / "not_a_program").string(),
         5},
        {"no kscmd beside ksmaint", root.path() / "alone", {"ksmaint"}, "", 2},
        {"installed in a directory of 80 characters or more",
         long_bin,
         {"ksmaint", "kscmd"},
         "",
         0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.bin.string().size(), c.status == 0 ? 80u : 0u);
        install(c.bin, c.programs);
        fs::path dir = lay_out("game" + std::to_string(i), 40);
        Files before = directory_state(dir);
        std::vector<std::string> env;
        if (!c.comspec.empty())
            env.push_back("COMSPEC=" + c.comspec);
        RunResult r = run(dir, {(c.bin / "ksmaint").string()}, env);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir / "KSPLAYER.DAT"),
                      file_after_one_night(before["KSPLAYER.DAT"]));
            EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), colour_news);
        } else {
            EXPECT_EQ(runtime_error_code(r.out), c.status) << r.out;
            EXPECT_NE(r.err.find("ksmaint: cannot run the command interpreter"), std::string::npos)
                << r.err;
            EXPECT_TRUE(directory_state(dir) == before) << "a file changed";
        }
    }
}

// A small file system without room for the night: the run ends with 101 before it writes
// anything, and the file system has as much room afterwards as before.
TEST_F(SharedGameDir, DiskWithoutRoomForTheNightIsLeftAsItWas) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    fs::path small = root.path() / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    struct Unmounted {
        fs::path path;
        ~Unmounted() { umount2(path.c_str(), MNT_DETACH); }
    } unmounted{small};
    fs::path dir = small / "game";
    fs::create_directory(dir);
    write_file(dir / "KSPLAYER.DAT", player_file(3000, 5));  // 408,000 of the 524,288 bytes
    write_file(dir / "KSMSGTXT.ANS", colour_news);
    Files before = directory_state(dir);
    struct statvfs fs_before, fs_after;
    ASSERT_EQ(statvfs(dir.c_str(), &fs_before), 0);
    RunResult r = run(dir);
    ASSERT_EQ(statvfs(dir.c_str(), &fs_after), 0);
    EXPECT_EQ(r.status, 101) << r.out << r.err;
    EXPECT_EQ(runtime_error_code(r.out), 101) << r.out;
    EXPECT_NE(r.err.find("ksmaint: no room for the night's files"), std::string::npos) << r.err;
    EXPECT_TRUE(directory_state(dir) == before) << "a file changed";
    EXPECT_EQ(fs_after.f_bfree, fs_before.f_bfree);
}

// A pass that fails leaves NEW.DAT holding exactly the records carried before the failure, and no
// disk room reserved beyond them: after a partial last record (few whole records before it, less
// than one buffer), and after a write that fails half-way through a long pass.
TEST_F(SharedGameDir, FailedPassLeavesExactlyTheCarriedRecords) {
    struct Case {
        const char* what;
        std::string players;
        std::vector<std::string> argv;
        int status;
    };
    std::vector<Case> cases = {
        {"a partial last record after ten whole ones",
         player_file(10, 6) + std::string(50, 'p'),
         {ks_program("ksmaint")},
         100},
    };
    if (strace_works())
        cases.push_back({"the third block's write fails with a full disk",
                         player_file(100000, 7),
                         {"strace", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                          "inject=pwrite64:error=ENOSPC:when=3", ks_program("ksmaint")},
                         101});
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::path dir = root.path() / ("game" + std::to_string(i));
        fs::create_directory(dir);
        write_file(dir / "KSPLAYER.DAT", c.players);
        RunResult r = run(dir, c.argv);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == c.players);
        std::string work = read_file(dir / "NEW.DAT");
        std::string carried = file_after_one_night(c.players);
        EXPECT_EQ(work.size() % player_record_size, 0u);
        EXPECT_GT(work.size(), 0u);
        if (c.status == 100) {
            EXPECT_EQ(work.size(), carried.size()) << "every whole record is carried";
        }
        EXPECT_TRUE(work == carried.substr(0, work.size()));
        struct stat st;
        ASSERT_EQ(stat((dir / "NEW.DAT").c_str(), &st), 0);
        int64_t room = (int64_t)st.st_blocks * 512;
        EXPECT_LE(room, ((int64_t)work.size() + 4095) / 4096 * 4096 + 4096)
            << "room reserved beyond";
        fs::remove_all(dir);
    }
}

// Console output that cannot be written and a file-size limit stop no night: a reader that takes
// three lines and goes, and limits below the player file or below a news file's copy, give the
// night or the run-time error 101, never the end by a signal; a limit is found before the players
// are carried forward.
TEST_F(SharedGameDir, LostReaderAndFileSizeLimit) {
    struct Case {
        const char* what;
        int players;
        size_t news_bytes;
        std::string command;  // run by bash in the game directory; KSMAINT names the program
        int status;
        bool night_done;
    };
    const Case cases[] = {
        {"console read by head -n 3", 20000, 0,
         "\"$KSMAINT\" 2>&1 | head -n 3 >/dev/null; exit ${PIPESTATUS[0]}", 0, true},
        {"file-size limit below the player file", 1000, 0, "ulimit -f 100; exec \"$KSMAINT\"", 101,
         false},
        {"file-size limit below a news file's copy", 100, 200000,
         "ulimit -f 100; exec \"$KSMAINT\"", 101, false},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::path dir = lay_out("game" + std::to_string(i), c.players, 8);
        if (c.news_bytes > 0)
            write_file(dir / "KSMSGTXT.ANS", std::string(c.news_bytes, 'n') + "\r\n");
        std::string players = read_file(dir / "KSPLAYER.DAT");
        RunResult r = run(dir, {"bash", "-c", c.command}, {"KSMAINT=" + ks_program("ksmaint")});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_EQ(runtime_error_code(r.out), c.status) << r.out;
        }
        EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") ==
                    (c.night_done ? file_after_one_night(players) : players));
        if (c.status == 0) {
            EXPECT_NE(read_file(dir / "KStop5.ans"), "last night's bulletin\r\n");
        }
    }
}

// With both "KSPLAYER.DAT" and "ksplayer.dat" in the directory, the update could read one and the
// bulletin the other: the run refuses with 5 before it changes anything, naming both.
TEST_F(SharedGameDir, OneSpellingOfThePlayerFile) {
    fs::path dir = root.path() / "game";
    fs::create_directory(dir);
    auto named = [](const std::string& name, int32_t location) {
        std::string r(player_record_size, '\0');
        r[0] = (char)name.size();
        r.replace(1, name.size(), name);
        memcpy(&r[71], &location, 4);
        r[85] = 3;
        return r;
    };
    std::string upper = named("Upper", 700), lower = named("Lower", 900);
    write_file(dir / "KSPLAYER.DAT", upper);
    write_file(dir / "ksplayer.dat", lower);
    Files before = directory_state(dir);
    RunResult r = run(dir);
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
    EXPECT_NE(r.err.find("both KSPLAYER.DAT and ksplayer.dat are in the game directory"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(directory_state(dir) == before) << "a file changed";
}

// The old player file's blocks are freed after the run, not inside its rename: the last close of
// the replaced file (2.2 MB) comes from another process, once ksmaint has ended; so does that of
// last night's sort input, which would otherwise be freed during the pass. That process holds
// nothing of the run: a run started the moment the last one ends takes the lock.
TEST_F(SharedGameDir, TheOldPlayerFileIsFreedAfterTheRun) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    fs::path dir = lay_out("game", 16000);
    std::string players = read_file(dir / "KSPLAYER.DAT");
    for (int night = 1; night <= 2; night++) {
        RunResult r = run(dir);
        ASSERT_EQ(r.status, 0) << "night " << night << ": " << r.out << r.err;
        players = file_after_one_night(players);
    }
    fs::path log = root.path() / "freed.trace";
    RunResult r = run(dir, {"strace", "-f", "-y", "-o", log.string(), "-e",
                            "trace=close,exit_group", ks_program("ksmaint")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(read_file(dir / "KSPLAYER.DAT") == file_after_one_night(players));
    // The log of strace -f: "PID close(FD</path>) = 0" and "PID exit_group(0) = ?", in order. The
    // exit is judged by the call that starts it, which strace logs while ksmaint still holds its
    // files; "+++ exited" comes only once they are let go, and may follow the other's close. Read
    // line by line rather than as whole calls (parse_strace_log): a call that another process's
    // cuts in two is logged "<unfinished ...>" and its half lines count too.
    for (const char* name : {"KSPLAYER.DAT", "ST1.tmp"}) {
        SCOPED_TRACE(name);
        std::istringstream lines(read_file(log));
        std::string line, main_pid, last_close_pid;
        bool main_ended = false, closed_after_end = false;
        while (std::getline(lines, line)) {
            std::string pid = line.substr(0, line.find(' '));
            if (main_pid.empty())
                main_pid = pid;
            if (pid == main_pid && line.find(" exit_group(") != std::string::npos)
                main_ended = true;
            // strace shows a file whose name is gone as "<path>(deleted)" or "<path (deleted)>".
            if (line.find(" close(") != std::string::npos &&
                line.find(std::string("/") + name) != std::string::npos &&
                line.find("(deleted)") != std::string::npos) {
                last_close_pid = pid;
                closed_after_end = main_ended;
            }
        }
        ASSERT_FALSE(last_close_pid.empty()) << "the replaced file is not held past the rename";
        EXPECT_NE(last_close_pid, main_pid);
        EXPECT_TRUE(closed_after_end);
    }
}

}  // namespace
}  // namespace maint_faults
