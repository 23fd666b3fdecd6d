// ksmaint_names_test.cpp: whole runs of ksmaint where the names of the game directory are not what
// the run expects: two entries that differ only in case (refused before any change, both named),
// one spelling on disk of another case than the programs' (that entry used by every step, the
// interpreter's command lines included) and one that the game makes in the other case during the
// run (left alone), a relative COMSPEC with a group member's program of that name in the game
// directory (never run), the cause of each refusal of the checks before the first change in
// words, a run killed while its interpreter runs (the interpreter ends with it), and a file-size
// limit below a news file (found before the players are carried forward).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>

#include "shared_directory_support.h"

namespace maint_faults {
namespace {

using Entries = std::map<std::string, std::string>;

// Every entry of dir and what it is: a regular file's bytes, a link's text, else its kind (never
// read, so that a FIFO does not hold the test).
Entries entries_state(const fs::path& dir) {
    Entries entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        struct stat st = status_of(entry.path());
        if (S_ISREG(st.st_mode))
            entries[name] = read_file(entry.path());
        else if (S_ISLNK(st.st_mode))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else
            entries[name] = "kind " + std::to_string(st.st_mode & S_IFMT);
    }
    return entries;
}

// The start of a news file that a run wrote anew (its date is the day of the run).
const std::string plain_header_start = "\r\n     Kestrel Shoals News for\r\n        ";

// Game directories under a temporary root, for runs as the user of the tests.
class KsmaintNames : public GameDirTest {
protected:
    KsmaintNames() : GameDirTest("ksmaint_names") {}

    // The interpreter of the runs: logs its arguments to "commands" beside it, runs the game's part
    // for its command (the file on_COMMAND beside it, a shell script run in the game directory),
    // then does the command as kscmd does. Returns its path, for COMSPEC.
    std::string stand_in_interpreter() {
        fs::path path = root / "interpreter";
        std::string log = (root / "commands").string(), on = (root / "on_").string();
        write_file(path, "#!/bin/sh\n" + log_arguments_lines(log) + "if [ -f '" + on +
                             "'\"$2\" ]; then . '" + on +
                             "'\"$2\"; fi\n"
                             "exec '" +
                             ks_program("kscmd") + "' \"$@\"\n");
        fs::permissions(path, fs::perms(0755));
        return path.string();
    }

    // Gives the game the part of the game that the stand-in interpreter plays for command.
    void on_command(const std::string& command, const std::string& script) {
        write_file(root / ("on_" + command), script);
    }
};

// Two entries that differ only in case, for every file of the night: the run refuses with 5
// before it changes anything, and its line names both.
TEST_F(KsmaintNames, TwoSpellingsOfAFileAreRefusedBeforeAnyChange) {
    const std::pair<std::string, std::string> pairs[] = {
        {"KSPLAYER.DAT", "ksplayer.dat"}, {"NEW.DAT", "new.dat"},
        {"KSMSGTXT.ANS", "ksmsgtxt.ans"}, {"ksmsgtxt.asc", "KSMSGTXT.ASC"},
        {"KSYESTER.ANS", "KsYester.Ans"}, {"KSYESTER.Asc", "ksyester.asc"},
        {"ST1.tmp", "st1.tmp"},           {"STz.TMP", "stz.tmp"},
        {"KStop5.ans", "KSTOP5.ANS"},
    };
    for (size_t i = 0; i < std::size(pairs); i++) {
        const auto& [one, other] = pairs[i];
        SCOPED_TRACE(one + " beside " + other);
        fs::path dir = root / ("game" + std::to_string(i));
        lay_out_small_game(dir);
        if (!link_exists(dir / one))
            write_file(dir / one, "the file of the one spelling\r\n");
        write_file(dir / other, "the file of the other spelling\r\n");
        Entries before = entries_state(dir);
        RunResult r = run_caught({ks_program("ksmaint")}, maint_run(dir));
        EXPECT_EQ(r.status, 5) << r.out << r.err;
        EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
        std::string named = "both " + std::min(one, other) + " and " + std::max(one, other) +
                            " are in the game directory, names that differ only in case";
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
        EXPECT_TRUE(entries_state(dir) == before) << "a file changed";
    }
}

// Only another case than the programs' on disk (ksmsgtxt.asc spelled KSMSGTXT.ASC, and so on):
// every step names the entry that is there, the interpreter's command lines too, and replaces it
// in place; no second entry is made.
TEST_F(KsmaintNames, TheSpellingOnDiskIsUsedByEveryStep) {
    std::string players = player_file(30, 3);
    write_file(game / "KSPLAYER.DAT", players);
    write_file(game / "KSMSGTXT.ANS", "colour news of the day\r\n");
    write_file(game / "KSMSGTXT.ASC", "plain news of the day\r\n");
    write_file(game / "ksyester.ASC", "older plain news\r\n");
    write_file(game / "st1.tmp", "last night's sort input\r\n");
    write_file(game / "STZ.tmp", "   999Stale*1\r\n");
    write_file(game / "kstop5.ANS", "last night's bulletin\r\n");
    std::string interpreter = stand_in_interpreter();
    RunResult r = run_caught({ks_program("ksmaint")}, maint_run(game, {"COMSPEC=" + interpreter}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The sort runs beside the copies, so its line may come anywhere among theirs.
    EXPECT_EQ(without_line(read_file(root / "commands"), "[/c][sort][/r][<][st1.tmp][>STZ.tmp]\n"),
              "[/c][COPY][KSMSGTXT.ANS][KSYESTER.ANS][>nul]\n"
              "[/c][copy][KSMSGTXT.ASC][ksyester.ASC][>nul]\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"KSMSGTXT.ANS", "KSMSGTXT.ASC", "KSPLAYER.DAT",
                                                 "KSYESTER.ANS", "STZ.tmp", "kstop5.ANS",
                                                 "ksyester.ASC", "st1.tmp"}));
    EXPECT_EQ(read_file(game / "ksyester.ASC"), "plain news of the day\r\n");
    EXPECT_EQ(read_file(game / "KSMSGTXT.ASC").rfind(plain_header_start, 0), 0u);
    std::string carried = file_after_one_night(players);
    EXPECT_TRUE(read_file(game / "KSPLAYER.DAT") == carried);
    EXPECT_EQ(read_file(game / "st1.tmp"), sort_input_of(carried));
    EXPECT_EQ(line_count(read_file(game / "STZ.tmp")), line_count(sort_input_of(carried)));
    EXPECT_NE(read_file(game / "kstop5.ANS"), "last night's bulletin\r\n");
}

// The game writes a news file and the sort input in the other case while the run works on them
// (here just before the interpreter copies or sorts): the run keeps to the entry it looked up,
// so the day's plain news reach yesterday's file, the sort takes the lines of the players, and
// the game's new entries are left as the game wrote them.
TEST_F(KsmaintNames, AnEntryTheGameMakesInTheOtherCaseDuringTheRunIsLeftAlone) {
    lay_out_small_game(game);
    std::string players = read_file(game / "KSPLAYER.DAT");
    on_command("copy", "printf 'news the game wrote later\\r\\n' >KSMSGTXT.ASC\n");
    on_command("sort", "printf '999999Intruder*99\\r\\n' >st1.tmp\n");
    std::string interpreter = stand_in_interpreter();
    RunResult r = run_caught({ks_program("ksmaint")}, maint_run(game, {"COMSPEC=" + interpreter}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string commands = read_file(root / "commands");
    EXPECT_NE(commands.find("[/c][sort][/r][<][ST1.tmp][>STz.TMP]\n"), std::string::npos)
        << commands;
    EXPECT_NE(commands.find("[/c][copy][ksmsgtxt.asc][KSYESTER.Asc][>nul]\n"), std::string::npos)
        << commands;
    EXPECT_EQ(read_file(game / "KSYESTER.Asc"), "plain news of the day\r\n");
    EXPECT_EQ(read_file(game / "ksmsgtxt.asc").rfind(plain_header_start, 0), 0u);
    EXPECT_EQ(read_file(game / "KSMSGTXT.ASC"), "news the game wrote later\r\n");
    std::string carried = file_after_one_night(players);
    EXPECT_EQ(read_file(game / "ST1.tmp"), sort_input_of(carried));
    EXPECT_EQ(read_file(game / "st1.tmp"), "999999Intruder*99\r\n");
    EXPECT_EQ(read_file(game / "STz.TMP").find("Intruder"), std::string::npos);
    EXPECT_EQ(line_count(read_file(game / "STz.TMP")), line_count(sort_input_of(carried)));
    EXPECT_EQ(read_file(game / "KStop5.ans").find("Intruder"), std::string::npos);
}

// A file-size limit below a file that the night writes anew (the player file, or a news file,
// whose yesterday copy is as large) is found before anything is changed, in whatever case the
// file is spelled.
TEST_F(KsmaintNames, FileSizeLimitBelowAFileOfTheNightIsFoundBeforeAnyChange) {
    struct Case {
        const char* what;
        std::string name;  // the file made larger than the limit, as spelled on disk
        std::string bytes;
    };
    const Case cases[] = {
        {"the colour news", "KSMSGTXT.ANS", std::string(300000, 'c') + "\r\n"},
        {"the plain news, spelled in upper case", "KSMSGTXT.ASC",
         std::string(300000, 'p') + "\r\n"},
        {"the player file", "KSPLAYER.DAT", player_file(2500, 4)},
    };
    constexpr long long limit = 200000;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::path dir = root / ("game" + std::to_string(i));
        lay_out_small_game(dir);
        fs::remove(dir / "ksmsgtxt.asc");
        write_file(dir / c.name, c.bytes);
        Entries before = entries_state(dir);
        RunOptions options = maint_run(dir);
        options.file_size_limit = limit;
        RunResult r = run_caught({ks_program("ksmaint")}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 101) << r.out << r.err;
        EXPECT_EQ(runtime_error_code(r.out), 101) << r.out;
        std::string words = "the file-size limit (ulimit -f, " + std::to_string(limit) +
                            " bytes) is below " + c.name;
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        EXPECT_TRUE(entries_state(dir) == before) << "a file changed";
    }
}

// ---------------------------------------------------------------------------------------------
// Runs as root and as the game user, with another member of the group.

// The prefix that ends a run that hangs, so that a FIFO that was not refused fails the test
// rather than holding it.
const std::vector<std::string> bounded = {"timeout", "-s", "KILL", "120"};

// Marks every descriptor of this process above the standard streams close-on-exec, so that a run
// started now holds only its own: the limit of descriptors it gets then counts those alone.
void start_runs_with_standard_streams_only() {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        if (fd > 2)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// A relative COMSPEC, with a program of that name that another member of the group put in the
// game directory: refused before any change, the program never run.
TEST_F(SharedDirectoryFiles, RelativeComspecIsRefusedAndTheProgramNeverRuns) {
    fs::path marks = root / "marks";
    fs::create_directory(marks);
    fs::permissions(marks, fs::perms(0777));
    const fs::path mark = marks / "ran";
    for (const char* comspec : {"KSCMD", "kscmd", "./KSCMD", "../game/KSCMD"}) {
        for (bool as_game : {false, true}) {
            SCOPED_TRACE(std::string("COMSPEC=") + comspec +
                         (as_game ? ", as the game user" : ", as root"));
            lay_out();
            write_file(game / "KSCMD", "#!/bin/sh\necho \"$@\" >>'" + mark.string() + "'\nexec '" +
                                           (root / "bin" / "kscmd").string() + "' \"$@\"\n");
            ASSERT_EQ(chown((game / "KSCMD").c_str(), other_member, game_group), 0);
            ASSERT_EQ(chmod((game / "KSCMD").c_str(), 0775), 0);
            Entries before = entries_state(game);
            RunResult r = run_ksmaint(as_game, {std::string("COMSPEC=") + comspec});
            EXPECT_EQ(r.status, 5) << r.out << r.err;
            EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
            EXPECT_NE(
                r.err.find(std::string("COMSPEC is \"") + comspec + "\", not an absolute path"),
                std::string::npos)
                << r.err;
            EXPECT_FALSE(link_exists(mark)) << "the planted program ran: " << read_file(mark);
            fs::remove(mark);
            EXPECT_TRUE(entries_state(game) == before) << "a file changed";
        }
    }
}

// Each cause that the checks before the first change find says what it is, with its code: a
// read-only file system (150), too few descriptors (4), another member's link, a FIFO under a
// name the night reads, a directory (5), and a file the run may not write (5, the old words).
// Nothing is changed, and a FIFO never holds the run.
TEST_F(SharedDirectoryFiles, EachRefusalBeforeTheFirstChangeNamesItsCause) {
    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::vector<std::string> wrapper;  // between the user's prefix and ksmaint
        int status;
        std::string words;
        std::string root_words = "";  // those of a run as root, where they differ
    };
    const fs::path disk = root / "ro";
    bool mounted = false;
    std::vector<Case> cases = {
        {"a read-only file system",
         [&] {
             fs::create_directory(disk);
             ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
             mounted = true;
             copy_files(game, disk / "game");
             game = disk / "game";
             for (const auto& entry : fs::directory_iterator(game))
                 give_to_game(entry.path(), 0660);
             give_to_game(game, 0770);
             ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         {},
         150,
         "ksmaint: KSPLAYER.DAT is on a read-only file system; nothing was changed"},
        {"too many open files",
         [] { start_runs_with_standard_streams_only(); },
         {"prlimit", "--nofile=4:4"},
         4,
         "ksmaint: the command interpreter \"" + (root / "bin" / "kscmd").string() +
             "\" cannot be looked at: too many open files"},
        {"another member's link",
         [&] { plant_link("ksmsgtxt.asc", root / "victims" / "victim", other_member); },
         {},
         5,
         "ksmaint: ksmsgtxt.asc is a link owned by another user"},
        {"a directory",
         [&] {
             fs::remove(game / "KSYESTER.ANS");
             fs::create_directory(game / "KSYESTER.ANS");
         },
         {},
         5,
         "ksmaint: KSYESTER.ANS is a directory, not a regular file; nothing was changed"},
        {"a file another member keeps from writing",
         [&] {
             ASSERT_EQ(chown((game / "KStop5.ans").c_str(), other_member, game_group), 0);
             ASSERT_EQ(chmod((game / "KStop5.ans").c_str(), 0440), 0);
         },
         {},
         5,
         "ksmaint: KStop5.ans may not be written by this user; nothing was changed",
         // A root run names the user and group it works as (numbers: the system has no names).
         "ksmaint: KStop5.ans may not be written by 4242:4242, whom this run works as; nothing "
         "was changed"},
    };
    for (std::string name : {"KSPLAYER.DAT", "KSMSGTXT.ANS", "ksmsgtxt.asc", "ST1.tmp", "STz.TMP"})
        cases.push_back(
            {"a FIFO under " + name,
             [this, name] {
                 fs::remove(game / name);
                 ASSERT_EQ(mkfifo((game / name).c_str(), 0660), 0);
                 give_to_game(game / name, 0660);
             },
             {},
             5,
             "ksmaint: " + name + " is a FIFO, not a regular file; nothing was changed"});
    for (const Case& c : cases) {
        for (bool as_game : {false, true}) {
            SCOPED_TRACE(c.what + (as_game ? ", as the game user" : ", as root"));
            lay_out();
            c.prepare();
            Entries before = entries_state(game);
            std::string victim = read_file(root / "victims" / "victim");
            std::vector<std::string> argv = bounded;
            if (as_game)
                argv.insert(argv.end(), as_game_user.begin(), as_game_user.end());
            argv.insert(argv.end(), c.wrapper.begin(), c.wrapper.end());
            argv.push_back((root / "bin" / "ksmaint").string());
            RunResult r = run_caught(argv, maint_run(game));
            Entries after = entries_state(game);
            if (mounted) {
                umount2(disk.c_str(), MNT_DETACH);
                mounted = false;
            }
            EXPECT_EQ(r.signal, 0) << "the run was held and ended by the timeout";
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_EQ(runtime_error_code(r.out), c.status) << r.out;
            const std::string& words = as_game || c.root_words.empty() ? c.words : c.root_words;
            EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
            EXPECT_TRUE(after == before) << "a file changed";
            EXPECT_EQ(read_file(root / "victims" / "victim"), victim);
        }
    }
}

// ksmaint killed outright while its interpreter sorts (a stand-in that holds the sort): the
// interpreter ends with it rather than going on alone, and the next run goes through, as root
// (working as the game user) and as the game user.
TEST_F(SharedDirectoryFiles, KilledRunLeavesNoInterpreterBehind) {
    fs::path held = root / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0777));
    fs::path hold = root / "hold";
    write_file(hold,
               "#!/bin/sh\n"
               "case \"$2\" in sort)\n"
               "  echo $$ >'" +
                   (held / "pid.new").string() +
                   "'\n"
                   "  mv '" +
                   (held / "pid.new").string() + "' '" + (held / "pid").string() +
                   "'\n"
                   "  exec sleep 300 ;;\n"
                   "esac\n"
                   "exec '" +
                   (root / "bin" / "kscmd").string() + "' \"$@\"\n");
    fs::permissions(hold, fs::perms(0755));
    for (bool as_game : {false, true}) {
        SCOPED_TRACE(as_game ? "as the game user" : "as root");
        lay_out();
        fs::remove(held / "pid");
        std::vector<std::string> argv;
        if (as_game)
            argv = as_game_user;
        argv.push_back((root / "bin" / "ksmaint").string());
        pid_t run = start_program(argv, maint_run(game, {"COMSPEC=" + hold.string()}), -1, -1, -1);
        ASSERT_GT(run, 0);
        bool sorting = wait_until([&] { return file_exists(held / "pid"); });
        kill(run, SIGKILL);
        int ended_by = 0;
        wait_program(run, &ended_by);
        ASSERT_TRUE(sorting) << "the sort never started";
        EXPECT_EQ(ended_by, SIGKILL);
        pid_t sort = std::stoi(read_file(held / "pid"));
        EXPECT_TRUE(wait_until([&] { return !process_alive(sort); }, 10000))
            << "the interpreter goes on after ksmaint was killed";
        if (process_alive(sort))
            kill(sort, SIGKILL);
        std::string players = read_file(game / "KSPLAYER.DAT");
        RunResult next = run_ksmaint(as_game);
        EXPECT_EQ(next.status, 0) << next.out << next.err.substr(0, 300);
        EXPECT_TRUE(read_file(game / "KSPLAYER.DAT") == file_after_one_night(players));
        EXPECT_EQ(temps_in(game), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace maint_faults
