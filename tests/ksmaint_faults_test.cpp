// ksmaint_faults_test.cpp: real faults in whole runs of ksmaint. Every file system call
// of a run is failed in turn with the errors a disk gives (strace's fault injection), once and
// from then on; the order of the durable steps is read from a trace; the run is killed at many
// moments. After each: the status and the "Runtime error" line are those of the failing call's
// code, and no file of the game is lost or left half-written: the player file is the old or the
// new one byte for byte, today's news are either still in place or wholly in yesterday's files,
// and the bulletin and the sorted lines are the old or the new ones.
#include <gtest/gtest.h>

#include <set>

#include "maint_faults_support.h"

namespace maint_faults {
namespace {

// The files of the game directory that the checks look at.
const char* const game_files[] = {"KSPLAYER.DAT", "KSMSGTXT.ANS", "ksmsgtxt.asc", "KSYESTER.ANS",
                                  "KSYESTER.Asc", "KStop5.ans",   "ST1.tmp",      "STz.TMP"};

using Files = std::map<std::string, std::string>;

Files game_state(const fs::path& dir) {
    Files files;
    for (const char* name : game_files)
        files[name] = read_file(dir / name);
    return files;
}

// The game directory of the fault runs: 600 players (more than one 64 KiB buffer of records),
// news of the day in both flavours, yesterday's news, last night's bulletin and a stale sort
// output, so that a sort that silently did nothing would show.
void lay_out_game(const fs::path& dir, int players) {
    fs::create_directories(dir);
    write_file(dir / "KSPLAYER.DAT", player_file(players, 7));
    std::string colour, plain;
    for (int i = 0; i < 40; i++) {
        colour +=
            "\x16\x01\x0E"
            "Colour news item " +
            std::to_string(i) + "\r\n";
        plain += "Plain news item " + std::to_string(i) + "\r\n";
    }
    write_file(dir / "KSMSGTXT.ANS", colour);
    write_file(dir / "ksmsgtxt.asc", plain);
    write_file(dir / "KSYESTER.ANS", "older colour news\r\n");
    write_file(dir / "KSYESTER.Asc", "older plain news\r\n");
    write_file(dir / "KStop5.ans", "last night's bulletin\r\n");
    write_file(dir / "STz.TMP", "   999Stale*1\r\n");
}

// A run of ksmaint in dir, under strace with the given extra options; the log goes to log.
RunResult traced_ksmaint(const fs::path& dir, const fs::path& log,
                         const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"strace", "-o", log.string(), "-e", "trace=" + traced_calls};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(ks_program("ksmaint"));
    return run_caught(argv, maint_run(dir));
}

bool message_write_failed(const std::vector<TracedCall>& calls) {
    for (const TracedCall& call : calls)
        if (call.injected && call.name == "write" && call_fd(call) == 1)
            return true;
    return false;
}

// The reference: the game directory before, the files after a run without faults, and that run's
// calls.
struct Reference {
    ScopedTempDir temp{"ksmaint_faults", memory_files_base()};
    fs::path root = temp.path(), before;
    Files old_files, new_files;
    std::vector<TracedCall> calls;
    std::string news_colour_now, news_plain_now;
};

// ---------------------------------------------------------------------------------------------

class KsmaintFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!strace_works())
            return;
        reference = new Reference;
        reference->before = reference->root / "before";
        lay_out_game(reference->before, 600);
        reference->old_files = game_state(reference->before);
        fs::path dir = reference->root / "reference";
        copy_files(reference->before, dir);
        RunResult r = traced_ksmaint(dir, reference->root / "reference.log", {});
        reference_status = r.status;
        reference->new_files = game_state(dir);
        reference->calls = read_strace_log(reference->root / "reference.log");
        // The date the news files name at the time of the runs, should it have changed since.
        reference->news_colour_now = news_header(true, time(nullptr) + 60);
        reference->news_plain_now = news_header(false, time(nullptr) + 60);
        fs::remove_all(dir);
    }
    static void TearDownTestSuite() {
        delete reference;
        reference = nullptr;
    }
    void SetUp() override {
        if (!reference)
            GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
        ASSERT_EQ(reference_status, 0) << "the run without faults failed";
    }
    static Reference* reference;
    static int reference_status;
};

Reference* KsmaintFaults::reference = nullptr;
int KsmaintFaults::reference_status = -1;

// ksmaint's own work starts with the player files: the opening of the player file (before it,
// only looks at names that the checks before the first change make too), then "NEW.DAT".
bool starts_maint(const TracedCall& call) {
    bool opens_player_file = call.name == "openat" &&
                             call.args.find("\"KSPLAYER.DAT\"") != std::string::npos &&
                             call.args.find("O_RDWR") != std::string::npos;
    return opens_player_file || call.args.find("\"NEW.DAT\"") != std::string::npos;
}

// The part of a run in which ksmaint looks for the news files (from its progress line to the
// creation of the first new news file): an ENOENT there says that the file is not there, and the
// program then has nothing to save, as for a news file that was really absent.
bool news_said_absent(const std::vector<TracedCall>& calls) {
    bool in_lookup = false;
    for (const TracedCall& call : calls) {
        if (call.name == "write" && call.args.find("Updating Kestrel") != std::string::npos)
            in_lookup = true;
        if (call.name == "openat" && call.args.find("O_CREAT") != std::string::npos &&
            (call_path(call) == "KSMSGTXT.ANS" || call_path(call) == "ksmsgtxt.asc"))
            in_lookup = false;
        if (in_lookup && call.injected && call.error == "ENOENT")
            return true;
    }
    return false;
}

// Checks one faulty run of ksmaint against the reference, from its calls and those of the process
// into which the faults went (ksmaint itself, or one of its kscmd runs); returns what is wrong.
std::vector<std::string> check_maint_run(const Reference& ref, const RunResult& r,
                                         const std::vector<TracedCall>& calls,
                                         const std::vector<TracedCall>& failing, const Files& now) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& text) { problems.push_back(text); };
    const Files& old_files = ref.old_files;
    const Files& new_files = ref.new_files;
    if (sanitizer_report(r.err))
        problem("sanitizer report: " + r.err.substr(0, 300));
    if (r.signal != 0)
        problem("ended by signal " + std::to_string(r.signal));
    int deciding = deciding_call(failing);
    bool any_failed = false;
    for (const TracedCall& call : failing)
        any_failed = any_failed || call.injected;
    if (!any_failed)
        problem("no call was failed");

    // What must hold whatever the status.
    const std::string& player = now.at("KSPLAYER.DAT");
    if (player != old_files.at("KSPLAYER.DAT") && player != new_files.at("KSPLAYER.DAT"))
        problem("KSPLAYER.DAT is neither the old nor the new player file (" +
                std::to_string(player.size()) + " bytes)");
    bool absent_said = news_said_absent(calls);
    const char* const flavours[2][2] = {{"KSMSGTXT.ANS", "KSYESTER.ANS"},
                                        {"ksmsgtxt.asc", "KSYESTER.Asc"}};
    for (const auto& flavour : flavours) {
        const std::string& today = old_files.at(flavour[0]);
        if (now.at(flavour[0]) != today && now.at(flavour[1]) != today && !absent_said)
            problem(std::string("today's news lost: ") + flavour[0]);
        if (now.at(flavour[1]) != old_files.at(flavour[1]) && now.at(flavour[1]) != today)
            problem(std::string(flavour[1]) + " is neither yesterday's nor today's news");
    }
    for (const char* name : {"KStop5.ans", "STz.TMP"})
        if (now.at(name) != old_files.at(name) && now.at(name) != new_files.at(name))
            problem(std::string(name) + " is neither the old nor the new one");

    std::vector<OpenFile> files = files_of_calls(failing);
    if (r.status == 0) {
        // A failure that the run may get past: its results must be those of a run without it.
        for (size_t i = 0; i < failing.size(); i++)
            if (failing[i].injected && writes_data(failing[i], files[i]))
                problem("failure reported as success: " + failing[i].line);
        for (const auto& [name, bytes] : new_files) {
            bool news = name == "KSMSGTXT.ANS" || name == "ksmsgtxt.asc";
            bool yesterday = name == "KSYESTER.ANS" || name == "KSYESTER.Asc";
            if (yesterday && absent_said)
                continue;
            bool fresh =
                news && (now.at(name) == ref.news_colour_now || now.at(name) == ref.news_plain_now);
            if (now.at(name) != bytes && !fresh)
                problem("status 0 but " + name + " differs from a run without faults");
        }
        return problems;
    }
    // The run-time error: the code of the failing call, in the message and as the status.
    if (deciding < 0) {
        problem("status " + std::to_string(r.status) + " without a failed call");
    } else {
        const TracedCall& failed = failing[deciding];
        int expected = failed.name == "readlink" ? 2  // the interpreter beside it cannot be found
                                                 : code_for(failed);
        if (r.status != expected)
            problem("status " + std::to_string(r.status) + ", expected " +
                    std::to_string(expected) + " for " + failed.line);
        if (failed.name == "fsync")
            for (size_t i = deciding + 1; i < failing.size(); i++)
                if (failing[i].name == "fsync" || failing[i].name.rfind("rename", 0) == 0)
                    problem("after a failed fsync: " + failing[i].line);
    }
    if (!(r.out.empty() && message_write_failed(calls)) && runtime_error_code(r.out) != r.status)
        problem("status " + std::to_string(r.status) + " with output \"" + r.out + "\"");
    // What the run (or strace) said, to tell a fault of the program from one of the tracing.
    if (!problems.empty() && !r.err.empty())
        problem("standard error: " + r.err.substr(0, 300));
    return problems;
}

// Every file system call that ksmaint makes, from its first look at "NEW.DAT" to its end, failed
// in turn with each error, once and from then on.
TEST_F(KsmaintFaults, EveryCallFailedInTurn) {
    const Reference& ref = *reference;
    std::vector<CallMoment> moments = moments_from(ref.calls, starts_maint);
    ASSERT_GT(moments.size(), 60u) << "the reference run made too few calls";
    struct Case {
        CallMoment at;
        std::string error;
        bool onwards;
    };
    std::vector<Case> cases;
    for (const CallMoment& at : moments)
        for (const char* error : injected_errors)
            for (bool onwards : {false, true})
                cases.push_back({at, error, onwards});

    Findings findings;
    std::atomic<int> failed_runs{0}, tolerated_runs{0};
    run_cases(cases.size(), [&](size_t i) {
        const Case& c = cases[i];
        std::string id = c.at.name + ":" + c.error + ":when=" + std::to_string(c.at.when) +
                         (c.onwards ? "+" : "");
        fs::path dir = ref.root / ("case" + std::to_string(i));
        copy_files(ref.before, dir);
        fs::path log = ref.root / ("case" + std::to_string(i) + ".log");
        RunResult r = traced_ksmaint(
            dir, log,
            {"-e", "inject=" + c.at.name + ":error=" + c.error +
                       ":when=" + std::to_string(c.at.when) + (c.onwards ? "+" : "")});
        std::vector<TracedCall> calls = read_strace_log(log);
        for (const std::string& p : check_maint_run(ref, r, calls, calls, game_state(dir)))
            findings.add(id + ": " + p);
        if (!temps_in(dir).empty())
            findings.add(id + ": temporary file left: " + temps_in(dir)[0]);
        (r.status == 0 ? tolerated_runs : failed_runs)++;
        fs::remove_all(dir);
        fs::remove(log);
    });
    std::cout << "[ faults   ] " << cases.size() << " faults injected into ksmaint's "
              << moments.size() << " calls: " << failed_runs
              << " runs ended with the run-time error, " << tolerated_runs
              << " got past the failure with the right results\n";
    for (size_t i = 0; i < findings.list.size() && i < 40; i++)
        ADD_FAILURE() << findings.list[i];
    EXPECT_TRUE(findings.list.empty()) << findings.list.size() << " problems";
}

// The durable steps, read from a trace of every process of a run: before each rename of a file that
// must survive a crash (the player file, the news, the bulletin, kscmd's yesterday files) the data
// written to the renamed file has been synced, and after it the directory is synced. The sort's
// input and output, made again every night, are put in place by a rename too, but never synced.
TEST_F(KsmaintFaults, DataIsSyncedBeforeEachRenameAndTheDirectoryAfter) {
    const Reference& ref = *reference;
    fs::path dir = ref.root / "order";
    copy_files(ref.before, dir);
    fs::path logs = ref.root / "order_logs";
    fs::create_directory(logs);
    RunResult r =
        run_caught({"strace", "-ff", "-o", (logs / "trace").string(), "-e",
                    "trace=openat,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,close",
                    ks_program("ksmaint")},
                   maint_run(dir));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<TracedCall> calls = read_strace_logs(logs / "trace");
    std::vector<OpenFile> files = files_of_calls(calls);
    std::set<std::string> renamed;
    for (size_t k = 0; k < calls.size(); k++) {
        const TracedCall& rename = calls[k];
        if (rename.name.rfind("rename", 0) != 0 || rename.result != "0")
            continue;
        std::string from = call_path(rename), to = call_second_path(rename);
        renamed.insert(to);
        SCOPED_TRACE(rename.line);
        bool work = to == "ST1.tmp" || to == "STz.TMP";
        auto same_process = [&](size_t i) { return calls[i].pid == rename.pid; };
        auto syncs = [&](size_t i, const std::string& path) {
            return same_process(i) && (calls[i].name == "fsync" || calls[i].name == "fdatasync") &&
                   calls[i].result == "0" && files[i].path == path;
        };
        int last_write = -1;
        for (size_t i = 0; i < k; i++)
            if (same_process(i) && (calls[i].name == "write" || calls[i].name == "pwrite64") &&
                files[i].path == from)
                last_write = (int)i;
        ASSERT_GE(last_write, 0) << "no data written to " << from;
        bool synced = false;
        for (size_t i = work ? 0 : last_write + 1; i < k; i++)
            synced = synced || syncs(i, from);
        if (work) {
            EXPECT_FALSE(synced) << "the work file " << to << " was synced";
            continue;
        }
        EXPECT_TRUE(synced) << from << " renamed before its data was synced";
        bool directory_after = false;
        for (size_t i = k + 1; i < calls.size(); i++)
            directory_after = directory_after || syncs(i, ".");
        EXPECT_TRUE(directory_after) << "the directory is not synced after the rename to " << to;
    }
    EXPECT_EQ(renamed,
              (std::set<std::string>{"KSPLAYER.DAT", "KSMSGTXT.ANS", "ksmsgtxt.asc", "ST1.tmp",
                                     "KStop5.ans", "KSYESTER.ANS", "KSYESTER.Asc", "STz.TMP"}));
    fs::remove_all(dir);
    fs::remove_all(logs);
}

// A failed sync of the work file's data is the run-time error at once: the old player file stays,
// and the sync is neither tried again nor followed by the rename.
TEST_F(KsmaintFaults, FailedSyncOfTheWorkFileKeepsTheOldPlayerFile) {
    const Reference& ref = *reference;
    std::vector<OpenFile> files = files_of_calls(ref.calls);
    int when = 0;
    bool data_written = false;
    for (size_t i = 0; i < ref.calls.size(); i++) {
        if (ref.calls[i].name == "pwrite64" && files[i].path == "NEW.DAT")
            data_written = true;
        if (ref.calls[i].name == "fsync") {
            when++;
            if (data_written && files[i].path == "NEW.DAT")
                break;
        }
    }
    ASSERT_TRUE(data_written);
    fs::path dir = ref.root / "sync";
    copy_files(ref.before, dir);
    fs::path log = ref.root / "sync.log";
    RunResult r =
        traced_ksmaint(dir, log, {"-e", "inject=fsync:error=EIO:when=" + std::to_string(when)});
    EXPECT_EQ(r.status, 160);
    EXPECT_EQ(runtime_error_code(r.out), 160) << r.out;
    EXPECT_EQ(read_file(dir / "KSPLAYER.DAT"), ref.old_files.at("KSPLAYER.DAT"));
    EXPECT_EQ(read_file(dir / "KSMSGTXT.ANS"), ref.old_files.at("KSMSGTXT.ANS"));
    std::vector<TracedCall> calls = read_strace_log(log);
    int failed = deciding_call(calls);
    ASSERT_GE(failed, 0);
    EXPECT_EQ(files_of_calls(calls)[failed].path, "NEW.DAT") << calls[failed].line;
    for (size_t i = failed + 1; i < calls.size(); i++) {
        EXPECT_NE(calls[i].name, "fsync") << calls[i].line;
        EXPECT_NE(calls[i].name.substr(0, 6), "rename") << calls[i].line;
    }
    fs::remove_all(dir);
    fs::remove(log);
}

// kscmd's file system calls failed within whole runs of ksmaint: a disk that fills up (ENOSPC
// from the N-th call of kscmd on) in each of the three interpreter runs (the sort, which runs
// beside the player update and the news, then the two news copies) in turn. The run ends with
// kscmd's code before the news file or the bulletin that the failed command was to save is
// touched.
TEST_F(KsmaintFaults, KscmdCallsFailedWithinTheRun) {
    const Reference& ref = *reference;
    // The interpreter named by COMSPEC: kscmd, with the chosen run of it under strace. The runs are
    // told apart by their commands, since the sort may still run while the copies are made.
    fs::path wrapper = ref.root / "interpreter";
    write_file(wrapper,
               "#!/bin/sh\n"
               "case \"$*\" in *sort*) n=1 ;; *KSMSGTXT.ANS*) n=2 ;; *) n=3 ;; esac\n"
               "if [ \"$n\" = \"$KS_FAULT_RUN\" ]; then\n"
               "  exec strace -o \"$KS_FAULT_LOG\" -e trace=" +
                   traced_calls + " $KS_FAULT_INJECT \"" + ks_program("kscmd") +
                   "\" \"$@\"\n"
                   "fi\n"
                   "exec \"" +
                   ks_program("kscmd") + "\" \"$@\"\n");
    fs::permissions(wrapper, fs::perms(0755));
    ASSERT_LE(wrapper.string().size(), 79u) << "a program path is cut at 79 characters";
    // One run of ksmaint in dir with the fault in kscmd run `run`; the kscmd log goes to log.
    auto run_with_fault = [&](const fs::path& dir, int run, const std::string& inject,
                              const fs::path& log) {
        std::vector<std::string> env = {
            "COMSPEC=" + wrapper.string(), "KS_FAULT_RUN=" + std::to_string(run),
            "KS_FAULT_LOG=" + log.string(), "KS_FAULT_INJECT=" + inject};
        fs::path maint_log = log.string() + ".maint";
        RunResult r = run_caught({"strace", "-o", maint_log.string(), "-e", "trace=" + traced_calls,
                                  ks_program("ksmaint")},
                                 maint_run(dir, env));
        return r;
    };
    struct Case {
        int run;
        CallMoment at;
    };
    std::vector<Case> cases;
    for (int run = 1; run <= 3; run++) {
        fs::path dir = ref.root / "kscmd_reference";
        copy_files(ref.before, dir);
        fs::path log = ref.root / "kscmd_reference.log";
        RunResult r = run_with_fault(dir, run, "", log);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(game_state(dir), ref.new_files) << "interpreter run " << run;
        for (const CallMoment& at : moments_from(read_strace_log(log), starts_kscmd))
            cases.push_back({run, at});
        fs::remove_all(dir);
        fs::remove(log);
        fs::remove(log.string() + ".maint");
    }
    ASSERT_GT(cases.size(), 60u);
    Findings findings;
    run_cases(cases.size(), [&](size_t i) {
        const Case& c = cases[i];
        std::string id = "interpreter run " + std::to_string(c.run) + " " + c.at.name +
                         ":ENOSPC:when=" + std::to_string(c.at.when) + "+";
        fs::path dir = ref.root / ("kscmd_case" + std::to_string(i));
        copy_files(ref.before, dir);
        fs::path log = ref.root / ("kscmd_case" + std::to_string(i) + ".log");
        RunResult r = run_with_fault(
            dir, c.run,
            "-e inject=" + c.at.name + ":error=ENOSPC:when=" + std::to_string(c.at.when) + "+",
            log);
        std::vector<TracedCall> maint_calls = read_strace_log(log.string() + ".maint");
        for (const std::string& p :
             check_maint_run(ref, r, maint_calls, read_strace_log(log), game_state(dir)))
            findings.add(id + ": " + p);
        if (!temps_in(dir).empty())
            findings.add(id + ": temporary file left: " + temps_in(dir)[0]);
        // The news file or the bulletin that the failed command was to save is as it was.
        if (r.status != 0) {
            const char* kept = c.run == 1   ? "KStop5.ans"
                               : c.run == 2 ? "KSMSGTXT.ANS"
                                            : "ksmsgtxt.asc";
            if (read_file(dir / kept) != ref.old_files.at(kept))
                findings.add(id + ": " + kept + " was touched after the failed command");
        }
        fs::remove_all(dir);
        fs::remove(log);
        fs::remove(log.string() + ".maint");
    });
    std::cout << "[ faults   ] " << cases.size()
              << " faults injected into kscmd within ksmaint's run\n";
    for (size_t i = 0; i < findings.list.size() && i < 40; i++)
        ADD_FAILURE() << findings.list[i];
    EXPECT_TRUE(findings.list.empty()) << findings.list.size() << " problems";
}

// ---------------------------------------------------------------------------------------------
// Crashes: ksmaint killed with SIGKILL at many moments of a run over 200,000 players, each moment
// a file system call of the run (strace kills it as it enters the call, so that the moments are
// the same on every machine): spread evenly over the run, and every call near each rename.

// A digest of a whole file, so that many large files can be compared without keeping them.
size_t file_digest(const fs::path& name) {
    return std::hash<std::string>{}(read_file(name));
}

TEST(KsmaintCrash, KilledAtManyMomentsLeavesAWholePlayerFile) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    constexpr int players = 200000;
    constexpr uintmax_t player_bytes = (uintmax_t)players * player_record_size;
    unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    // Each run holds the player file, the work file, the sort files and a copy being compared.
    uintmax_t room = (threads + 2) * 3 * player_bytes;
    fs::path base = memory_files_base(room);
    std::error_code ec;
    if (fs::space(base, ec).available < room)
        GTEST_SKIP() << "not enough room for the crash runs in " << base;
    ScopedTempDir temp("ksmaint_crash", base);
    fs::path root = temp.path();
    fs::path before = root / "before";
    lay_out_game(before, players);
    size_t old_player = file_digest(before / "KSPLAYER.DAT");

    // The player file after one night, and after the night that follows it.
    fs::path reference = root / "reference";
    copy_files(before, reference);
    RunResult r = traced_ksmaint(reference, root / "reference.log", {});
    ASSERT_EQ(r.status, 0) << r.out;
    size_t new_player = file_digest(reference / "KSPLAYER.DAT");
    ASSERT_NE(new_player, old_player);
    std::vector<CallMoment> moments =
        moments_from(read_strace_log(root / "reference.log"), starts_maint);
    r = run_caught({ks_program("ksmaint")}, maint_run(reference));
    ASSERT_EQ(r.status, 0) << r.out;
    size_t next_player = file_digest(reference / "KSPLAYER.DAT");
    fs::remove_all(reference);

    std::set<size_t> chosen;
    constexpr size_t spread = 60;
    for (size_t k = 0; k < spread; k++)
        chosen.insert(k * (moments.size() - 1) / (spread - 1));
    for (size_t i = 0; i < moments.size(); i++)
        if (moments[i].name.rfind("rename", 0) == 0)
            for (size_t j = i < 4 ? 0 : i - 4; j <= i + 4 && j < moments.size(); j++)
                chosen.insert(j);
    std::vector<size_t> order(chosen.begin(), chosen.end());

    Findings findings;
    std::atomic<size_t> next{0};
    std::atomic<int> still_old{0}, already_new{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (size_t n = next++; n < order.size(); n = next++) {
                const CallMoment& at = moments[order[n]];
                std::string id =
                    at.name + " " + std::to_string(at.when) + " (" + at.line.substr(0, 60) + ")";
                fs::path dir = root / ("crash" + std::to_string(n));
                copy_files(before, dir);
                fs::path log = root / ("crash" + std::to_string(n) + ".log");
                RunResult killed = run_caught(
                    {"strace", "-o", log.string(), "-e", "trace=" + at.name, "-e",
                     "inject=" + at.name + ":signal=SIGKILL:when=" + std::to_string(at.when),
                     ks_program("ksmaint")},
                    maint_run(dir));
                if (killed.signal != SIGKILL)
                    findings.add(id + ": not killed (status " + std::to_string(killed.status) +
                                 ")");
                size_t left = file_digest(dir / "KSPLAYER.DAT");
                if (left != old_player && left != new_player)
                    findings.add(id + ": KSPLAYER.DAT is neither the old nor the new player file");
                (left == old_player ? still_old : already_new)++;
                RunResult again = run_caught({ks_program("ksmaint")}, maint_run(dir));
                if (again.status != 0 || sanitizer_report(again.err))
                    findings.add(id + ": the next run failed with " + std::to_string(again.status) +
                                 " " + again.out + again.err.substr(0, 200));
                else if (file_digest(dir / "KSPLAYER.DAT") !=
                         (left == old_player ? new_player : next_player))
                    findings.add(id +
                                 ": the next run did not carry the player file forward one night");
                fs::remove_all(dir);
                fs::remove(log);
            }
        });
    for (std::thread& t : pool)
        t.join();
    std::cout << "[ crashes  ] " << order.size() << " moments of " << moments.size()
              << " calls: the old player file stayed " << still_old
              << " times, the new one was in place " << already_new << " times\n";
    for (const std::string& f : findings.list)
        ADD_FAILURE() << f;
    EXPECT_GE(order.size(), 50u);
    EXPECT_GT(still_old, 0);
    EXPECT_GT(already_new, 0);
}

}  // namespace
}  // namespace maint_faults
