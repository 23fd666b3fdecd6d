// power_loss_test.cpp: power lost during a night. One night of ksmaint (and of the kscmd runs it
// starts) is traced call by call; its calls that change files are replayed on a model of the game
// directory (tests/support/power_loss.h), which must give the directory the run left, byte for
// byte; then every directory that a power loss after one of those calls may leave on a strict disk
// is made and checked: the player file is the old or the new one, the day's news are in today's or
// yesterday's file, the bulletin is the old or the new one, and a ksmaint run on it succeeds and
// carries its players one more night. A night whose program skips one fsync (strace's injection)
// must be found wanting, so that the check is seen to fail.
#include <gtest/gtest.h>

#include <cstdio>

#include "maint_faults_support.h"
#include "support/power_loss.h"

namespace maint_faults {
namespace {

using Files = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------------------------
// The model on a small log of its own: what a power loss keeps of a file written anew.

// A log of strace -f -y (plain strings) in the directory /r: a temp written, perhaps synced, put
// over T by a rename, the directory synced; B is a hard link of the old T.
std::string new_file_log(bool sync_data) {
    std::string log =
        "7 linkat(AT_FDCWD</r>, \"T\", AT_FDCWD</r>, \"B\", 0) = 0\n"
        "7 openat(AT_FDCWD</r>, \"tmp\", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 3</r/tmp>\n"
        "7 write(3</r/tmp>, \"new \", 4) = 4\n"
        "7 write(3</r/tmp>, \"\\x62\\x79\\x74\\x65\\x73\", 5) = 5\n";
    if (sync_data)
        log +=
            "7 fsync(3</r/tmp> <unfinished ...>\n"
            "8 close(0</dev/null>) = 0\n"
            "7 <... fsync resumed>) = 0\n";
    log +=
        "7 close(3</r/tmp>) = 0\n"
        "7 renameat(AT_FDCWD</r>, \"tmp\", AT_FDCWD</r>, \"T\") = 0\n"
        "7 openat(AT_FDCWD</r>, \".\", O_RDONLY|O_DIRECTORY) = 4</r>\n"
        "7 fsync(4</r>) = 0\n";
    return log;
}

// Every loss of the small log keeps T whole, old or new, when the temp's data were synced before
// the rename; without that sync some loss leaves T empty. B is the old file where its link was
// kept.
TEST(PowerLossModel, KeepsWhatWasSyncedAndNothingElse) {
    for (bool sync_data : {true, false}) {
        SCOPED_TRACE(sync_data ? "data synced" : "data not synced");
        Tree before;
        before.inodes.resize(2);
        before.inodes[0].directory = true;
        before.inodes[0].entries["T"] = 1;
        before.inodes[1].data = "old";
        Replay replay = replay_calls(before, "/r", parse_strace_log(new_file_log(sync_data)));
        EXPECT_TRUE(replay.problems.empty()) << replay.problems[0];
        EXPECT_EQ(tree_files(tree_after(replay, replay.calls.size())),
                  (Files{{"B", "old"}, {"T", "new bytes"}}));
        size_t enumerated = 0;
        std::set<std::string> targets;
        for (const auto& [loss, tree] : distinct_losses(replay, &enumerated)) {
            Files files = tree_files(tree);
            targets.insert(files["T"]);
            EXPECT_TRUE(!files.count("B") || files.at("B") == "old") << describe_loss(replay, loss);
        }
        std::set<std::string> expected = {"old", "new bytes"};
        if (!sync_data)
            expected.insert({"", "new "});  // the half of the two writes
        EXPECT_EQ(targets, expected);
    }
}

// ---------------------------------------------------------------------------------------------
// The night.

// A game directory in the evening: lay_out_small_game's files, one night run on it, so that last
// night's sort files, bulletin and yesterday's news are there, then the day's game: 400 players
// of other names (so that tonight's bulletin differs from last night's) and the day's news added
// to the header that night wrote (the header alone would be the same bytes as tonight's).
void lay_out_evening(const fs::path& dir) {
    lay_out_small_game(dir);
    RunResult r = run_caught({ks_program("ksmaint")}, maint_run(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    write_file(dir / "KSPLAYER.DAT", player_file(400, 11));
    std::string colour = read_file(dir / "KSMSGTXT.ANS"), plain = read_file(dir / "ksmsgtxt.asc");
    for (int i = 0; i < 20; i++) {
        colour +=
            "\x16\x01\x0E"
            "Colour news of the day " +
            std::to_string(i) + "\r\n";
        plain += "Plain news of the day " + std::to_string(i) + "\r\n";
    }
    write_file(dir / "KSMSGTXT.ANS", colour);
    write_file(dir / "ksmsgtxt.asc", plain);
}

// One night traced: the directory before and after, its log and the log replayed.
struct TracedNight {
    Tree before;
    Files old_files, new_files;
    RunResult run;
    std::vector<TracedCall> log;
    Replay replay;
};

// A night of ksmaint in dir under strace with the options given besides the recording's own.
TracedNight trace_night(const fs::path& dir, const fs::path& log,
                        const std::vector<std::string>& options = {}) {
    TracedNight night;
    std::string root = fs::canonical(dir).string();
    night.before = read_tree(root);
    night.old_files = tree_files(night.before);
    std::vector<std::string> argv = {
        "strace",  "-f", "-y",         "-xx", "-s",
        "1048576", "-o", log.string(), "-e",  std::string("trace=") + file_change_calls};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(ks_program("ksmaint"));
    night.run = run_caught(argv, maint_run(dir));
    night.new_files = tree_files(read_tree(root));
    night.log = read_strace_log(log);
    night.replay = replay_calls(night.before, root, night.log);
    return night;
}

// The file name of files, or a text that is no file's when there is none.
std::string file_of(const Files& files, const std::string& name) {
    auto found = files.find(name);
    return found == files.end() ? std::string("\0(no such file)", 15) : found->second;
}

// What a power loss may not leave in the directory files of night: what is wrong, or nothing.
std::vector<std::string> lost_state_problems(const Files& files, const TracedNight& night) {
    std::vector<std::string> problems;
    auto one_of = [&](const std::string& name, const std::vector<std::string>& allowed,
                      const std::string& words) {
        std::string now = file_of(files, name);
        if (std::find(allowed.begin(), allowed.end(), now) == allowed.end())
            problems.push_back(name + " " + words + " (" + std::to_string(now.size()) + " bytes)");
    };
    const Files& old_files = night.old_files;
    const Files& new_files = night.new_files;
    one_of("KSPLAYER.DAT", {file_of(old_files, "KSPLAYER.DAT"), file_of(new_files, "KSPLAYER.DAT")},
           "is neither the old nor the new player file");
    const char* const flavours[2][2] = {{"KSMSGTXT.ANS", "KSYESTER.ANS"},
                                        {"ksmsgtxt.asc", "KSYESTER.Asc"}};
    for (const auto& [today, yesterday] : flavours) {
        std::string news = file_of(old_files, today);
        if (file_of(files, today) != news && file_of(files, yesterday) != news)
            problems.push_back(std::string("the day's news of ") + today +
                               " are in neither today's nor yesterday's file");
        one_of(today, {news, file_of(new_files, today)},
               "is neither the day's news nor the new header");
        one_of(yesterday, {file_of(old_files, yesterday), news},
               "is neither yesterday's news nor the day's");
    }
    one_of("KStop5.ans", {file_of(old_files, "KStop5.ans"), file_of(new_files, "KStop5.ans")},
           "is neither the old nor the new bulletin");
    return problems;
}

// Runs ksmaint on the directory that loss leaves, made under base: what is wrong with the run (it
// must end with 0 and carry the player file it found one more night), or nothing.
std::vector<std::string> next_night_problems(const Files& files, const Tree& tree,
                                             const fs::path& base) {
    ScopedTempDir temp("power_loss_state", base);
    fs::path dir = temp.path() / "game";
    fs::create_directory(dir);
    write_tree(tree, dir.string());
    RunResult r = run_caught({ks_program("ksmaint")}, maint_run(dir));
    std::vector<std::string> problems;
    if (r.status != 0 || r.signal != 0 || sanitizer_report(r.err))
        problems.push_back("the next night ended with status " + std::to_string(r.status) +
                           " (signal " + std::to_string(r.signal) + "): " + r.out +
                           r.err.substr(0, 400));
    else if (read_file(dir / "KSPLAYER.DAT") !=
             file_after_one_night(file_of(files, "KSPLAYER.DAT")))
        problems.push_back("the next night did not carry the player file it found one night on");
    return problems;
}

// Every problem of every state that a power loss in night may leave, each with its loss in words;
// with next_night, a ksmaint run on each state too. *states the number of losses enumerated and
// of distinct directories.
std::vector<std::string> power_loss_problems(const TracedNight& night, bool next_night,
                                             size_t* enumerated, size_t* distinct_count,
                                             size_t* nights_run = nullptr) {
    std::vector<std::pair<PowerLoss, Tree>> distinct = distinct_losses(night.replay, enumerated);
    *distinct_count = distinct.size();
    fs::path base = memory_files_base();
    Findings findings;
    std::atomic<size_t> runs{0};
    run_cases(distinct.size(), [&](size_t i) {
        const auto& [loss, tree] = distinct[i];
        Files files = tree_files(tree);
        std::vector<std::string> problems = lost_state_problems(files, night);
        if (problems.empty() && next_night) {
            problems = next_night_problems(files, tree, base);
            runs++;
        }
        for (const std::string& p : problems)
            findings.add(p + ", after " + describe_loss(night.replay, loss));
    });
    if (nights_run)
        *nights_run = runs;
    std::sort(findings.list.begin(), findings.list.end());
    return findings.list;
}

// The night traced once for the suite, from a directory kept as it was before it.
struct Recording {
    ScopedTempDir temp{"power_loss", memory_files_base()};
    fs::path before_dir = temp.path() / "before";
    TracedNight night;
};

class PowerLossCrash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!strace_works())
            return;
        recording = new Recording;
        lay_out_evening(recording->before_dir);
        fs::path dir = recording->temp.path() / "night";
        copy_files(recording->before_dir, dir);
        recording->night = trace_night(dir, recording->temp.path() / "night.log");
    }
    static void TearDownTestSuite() {
        delete recording;
        recording = nullptr;
    }
    void SetUp() override {
        if (!recording)
            GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
        const TracedNight& night = recording->night;
        ASSERT_EQ(night.run.status, 0) << night.run.out << night.run.err;
        ASSERT_TRUE(night.replay.problems.empty()) << night.replay.problems[0];
    }
    static Recording* recording;
};

Recording* PowerLossCrash::recording = nullptr;

// The replay of the log is the directory the night left, every file byte for byte; the log holds
// the calls of the kscmd runs too (the yesterday files are theirs).
TEST_F(PowerLossCrash, ReplayOfTheNightIsTheDirectoryItLeft) {
    const TracedNight& night = recording->night;
    Files replayed = tree_files(tree_after(night.replay, night.replay.calls.size()));
    std::vector<std::string> names, real_names;
    for (const auto& entry : replayed)
        names.push_back(entry.first);
    for (const auto& entry : night.new_files)
        real_names.push_back(entry.first);
    EXPECT_EQ(names, real_names);
    for (const auto& [name, bytes] : night.new_files)
        EXPECT_TRUE(file_of(replayed, name) == bytes) << name << " differs from the replay";
    EXPECT_NE(night.old_files.at("KSPLAYER.DAT"), night.new_files.at("KSPLAYER.DAT"));
    std::set<int> renaming_pids;
    for (const ChangingCall& c : night.replay.calls)
        if (c.call.name.rfind("rename", 0) == 0)
            renaming_pids.insert(c.call.pid);
    EXPECT_GE(renaming_pids.size(), 3u) << "ksmaint and its two news copies";
}

// Every directory a power loss during the night may leave is whole, and the next night carries it
// on.
TEST_F(PowerLossCrash, EveryStateANightMayLeaveIsWholeAndCarriesOn) {
    size_t enumerated = 0, distinct = 0, nights = 0;
    std::vector<std::string> problems =
        power_loss_problems(recording->night, true, &enumerated, &distinct, &nights);
    printf("%zu changing calls, %zu power losses, %zu distinct directories, %zu next nights run\n",
           recording->night.replay.calls.size(), enumerated, distinct, nights);
    RecordProperty("power_losses", (int)enumerated);
    RecordProperty("distinct_directories", (int)distinct);
    EXPECT_GE(nights + problems.size(), distinct);
    // The losses reach both sides of each replacement: the old and the new player file, bulletin
    // and news.
    size_t ignored = 0;
    std::map<std::string, std::set<std::string>> seen;
    for (const auto& [loss, tree] : distinct_losses(recording->night.replay, &ignored))
        for (const char* name : {"KSPLAYER.DAT", "KStop5.ans", "KSMSGTXT.ANS", "KSYESTER.Asc"})
            seen[name].insert(file_of(tree_files(tree), name));
    for (const auto& [name, versions] : seen)
        EXPECT_EQ(versions.size(), 2u) << name;
    for (size_t i = 0; i < problems.size() && i < 10; i++)
        ADD_FAILURE() << problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
}

// The fsync of the file finally under name in night: its process and its place among that process's
// fsyncs (strace's when), or {0, 0}.
std::pair<int, int> data_sync_of(const TracedNight& night, const std::string& name) {
    Tree end = tree_after(night.replay, night.replay.calls.size());
    int inode = end.inodes[0].entries.count(name) ? end.inodes[0].entries.at(name) : -1;
    for (const ChangingCall& c : night.replay.calls)
        for (const FileChange& change : c.changes)
            if (change.kind == FileChange::sync && change.inode == inode)
                return {c.call.pid, c.call.ordinal};
    return {0, 0};
}

// A night whose ksmaint skips the fsync of a new file's data before its rename (the fsync returns
// 0 and does nothing: strace's injection) is found: some power loss leaves that file empty.
TEST_F(PowerLossCrash, ANightThatSkipsOneSyncIsFound) {
    struct Case {
        const char* file;
        const char* problem;  // the start of the problem that must be found
    };
    const Case cases[] = {
        {"KStop5.ans", "KStop5.ans is neither the old nor the new bulletin"},
        {"KSMSGTXT.ANS", "KSMSGTXT.ANS is neither the day's news nor the new header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto [pid, when] = data_sync_of(recording->night, c.file);
        ASSERT_GT(when, 0) << "the night does not sync " << c.file;
        // The night's first process is ksmaint.
        ASSERT_EQ(pid, recording->night.log.front().pid) << c.file << " is not synced by ksmaint";
        fs::path dir = recording->temp.path() / (std::string("skipped_") + c.file);
        copy_files(recording->before_dir, dir);
        TracedNight night =
            trace_night(dir, recording->temp.path() / (std::string(c.file) + ".log"),
                        {"-e", "inject=fsync:retval=0:when=" + std::to_string(when)});
        ASSERT_EQ(night.run.status, 0) << night.run.out << night.run.err;
        ASSERT_TRUE(night.replay.problems.empty()) << night.replay.problems[0];
        // strace counts each process's calls: only ksmaint makes that many fsyncs.
        std::vector<std::string> skipped;
        std::set<int> skipping_pids;
        for (const TracedCall& call : night.log)
            if (call.injected) {
                skipped.push_back(readable_line(call));
                skipping_pids.insert(call.pid);
            }
        ASSERT_EQ(skipped.size(), 1u) << "not one fsync skipped";
        EXPECT_EQ(*skipping_pids.begin(), night.log.front().pid) << skipped[0];
        size_t enumerated = 0, distinct = 0;
        std::vector<std::string> problems =
            power_loss_problems(night, false, &enumerated, &distinct);
        bool found = false;
        for (const std::string& p : problems)
            found = found || p.rfind(c.problem, 0) == 0;
        EXPECT_TRUE(found) << "the skipped " << skipped[0] << " went unnoticed in " << distinct
                           << " directories";
    }
}

}  // namespace
}  // namespace maint_faults
