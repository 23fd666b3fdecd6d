// kscmd_faults_test.cpp: real faults in whole runs of kscmd, with the two kinds of command lines
// that ksmaint gives it: every file system call failed in turn with the errors a disk gives
// (strace's fault injection), once and from then on, and the end signals in the middle of a sort.
// After each: the status is the failing call's code, the source is unchanged, the target is the
// old or the new file, and no temp is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "maint_faults_support.h"

namespace maint_faults {
namespace {

// ---------------------------------------------------------------------------------------------
// kscmd, run with the two kinds of command lines that ksmaint gives it: every file system call
// failed in turn, once and from then on.

struct KscmdCommand {
    const char* what;
    std::vector<std::string> arguments;
    const char* source;
    const char* target;
};

const KscmdCommand kscmd_commands[] = {
    {"copy",
     {"/c", "copy", "KSMSGTXT.ASC", "KSYESTER.Asc", ">nul"},
     "ksmsgtxt.asc",
     "KSYESTER.Asc"},
    {"sort", {"/c", "sort", "/r", "<", "st1.tmp", ">STz.TMP"}, "ST1.tmp", "STz.TMP"},
};

// The directory of the kscmd runs: the plain news of the day (spelled otherwise than in the
// command), yesterday's, a sort input of players and a stale sorted file.
void lay_out_kscmd_directory(const fs::path& dir) {
    fs::create_directories(dir);
    std::string news, lines;
    for (int i = 0; i < 300; i++)
        news += "Plain news item " + std::to_string(i) + "\r\n";
    std::mt19937 random(11);
    for (int i = 0; i < 3000; i++) {
        std::string location = std::to_string(random() % 100000);
        lines += std::string(6 - location.size(), ' ') + location + "Player " +
                 std::to_string(random() % 5000) + "*" + std::to_string(random() % 40) + "\r\n";
    }
    write_file(dir / "ksmsgtxt.asc", news);
    write_file(dir / "KSYESTER.Asc", "older plain news\r\n");
    write_file(dir / "ST1.tmp", lines);
    write_file(dir / "STz.TMP", "   999Stale*1\r\n");
}

RunResult traced_kscmd(const fs::path& dir, const fs::path& log, const KscmdCommand& command,
                       const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"strace", "-o", log.string(), "-e", "trace=" + traced_calls};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(ks_program("kscmd"));
    argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    return run_caught(argv, maint_run(dir));
}

TEST(KscmdFaults, EveryCallFailedInTurn) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    ScopedTempDir temp("kscmd_faults", memory_files_base());
    fs::path root = temp.path();
    fs::path before = root / "before";
    lay_out_kscmd_directory(before);
    struct Case {
        const KscmdCommand* command;
        CallMoment at;
        std::string error;
        bool onwards;
    };
    std::vector<Case> cases;
    std::map<std::string, std::string> new_target;
    for (const KscmdCommand& command : kscmd_commands) {
        fs::path dir = root / ("reference_" + std::string(command.what));
        copy_files(before, dir);
        RunResult r = traced_kscmd(dir, root / "reference.log", command, {});
        ASSERT_EQ(r.status, 0) << command.what << ": " << r.err;
        new_target[command.what] = read_file(dir / command.target);
        ASSERT_NE(new_target[command.what], read_file(before / command.target));
        std::vector<CallMoment> moments =
            moments_from(read_strace_log(root / "reference.log"), starts_kscmd);
        ASSERT_GT(moments.size(), 20u);
        for (const CallMoment& at : moments)
            for (const char* error : injected_errors)
                for (bool onwards : {false, true})
                    cases.push_back({&command, at, error, onwards});
        fs::remove_all(dir);
    }
    Findings findings;
    run_cases(cases.size(), [&](size_t i) {
        const Case& c = cases[i];
        std::string when = std::to_string(c.at.when) + (c.onwards ? "+" : "");
        std::string id =
            std::string(c.command->what) + " " + c.at.name + ":" + c.error + ":when=" + when;
        fs::path dir = root / ("case" + std::to_string(i));
        copy_files(before, dir);
        fs::path log = root / ("case" + std::to_string(i) + ".log");
        RunResult r =
            traced_kscmd(dir, log, *c.command,
                         {"-e", "inject=" + c.at.name + ":error=" + c.error + ":when=" + when});
        std::vector<TracedCall> calls = read_strace_log(log);
        std::vector<OpenFile> files = files_of_calls(calls);
        auto problem = [&](const std::string& text) { findings.add(id + ": " + text); };
        if (sanitizer_report(r.err))
            problem("sanitizer report: " + r.err.substr(0, 300));
        if (r.signal != 0)
            problem("ended by signal " + std::to_string(r.signal));
        std::string target = read_file(dir / c.command->target);
        if (read_file(dir / c.command->source) != read_file(before / c.command->source))
            problem("the source changed");
        if (target != read_file(before / c.command->target) &&
            target != new_target[c.command->what])
            problem("the target is neither the old nor the new one");
        if (!temps_in(dir).empty())
            problem("temporary file left: " + temps_in(dir)[0]);
        int deciding = deciding_call(calls);
        if (r.status == 0) {
            for (size_t k = 0; k < calls.size(); k++)
                if (calls[k].injected && writes_data(calls[k], files[k]))
                    problem("failure reported as success: " + calls[k].line);
            if (target != new_target[c.command->what])
                problem("status 0 but the target is not the new one");
        } else if (deciding < 0) {
            problem("status " + std::to_string(r.status) + " without a failed call");
        } else if (r.status != code_for(calls[deciding])) {
            problem("status " + std::to_string(r.status) + ", expected " +
                    std::to_string(code_for(calls[deciding])) + " for " + calls[deciding].line);
        }
        fs::remove_all(dir);
        fs::remove(log);
    });
    std::cout << "[ faults   ] " << cases.size() << " faults injected into kscmd's copy and sort\n";
    for (size_t i = 0; i < findings.list.size() && i < 40; i++)
        ADD_FAILURE() << findings.list[i];
    EXPECT_TRUE(findings.list.empty()) << findings.list.size() << " problems";
}

// ---------------------------------------------------------------------------------------------
// kscmd ended by a signal while it sorts: its output's temp is removed, the target stays.

TEST(KscmdSignals, EndSignalsDuringASortLeaveNoTemp) {
    ScopedTempDir temp("kscmd_signals");
    fs::path dir = temp.path();
    std::string lines;
    for (int i = 0; i < 40000; i++)
        lines += std::string(6 - std::to_string(i % 99999).size(), ' ') +
                 std::to_string(i % 99999) + "Player " + std::to_string(i) + "*3\r\n";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        write_file(dir / "STz.TMP", "last night's lines\r\n");
        int pipe_fds[2];
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        pid_t pid = start_program({ks_program("kscmd"), "/c", "sort", "/r", ">STz.TMP"},
                                  maint_run(dir), pipe_fds[0], -1, -1);
        close(pipe_fds[0]);
        ASSERT_GT(pid, 0);
        // The sort reads its input while the temp of its output is there: part of the input is
        // sent and the rest held back, so that the signal comes in the middle of the sort.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(write(pipe_fds[1], lines.data(), lines.size() / 2), (ssize_t)(lines.size() / 2));
        wait_until([&] { return !temps_in(dir).empty(); }, 10000, 10);
        EXPECT_EQ(temps_in(dir).size(), 1u) << "no temp to remove: the test shows nothing";
        kill(pid, sig);
        int ended_by = 0;
        int status = wait_program(pid, &ended_by);
        close(pipe_fds[1]);
        EXPECT_EQ(ended_by, sig) << "ended otherwise, status " << status;
        EXPECT_EQ(temps_in(dir), std::vector<std::string>{});
        EXPECT_EQ(read_file(dir / "STz.TMP"), "last night's lines\r\n");
    }
}

}  // namespace
}  // namespace maint_faults
