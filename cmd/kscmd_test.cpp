// kscmd_test.cpp: whole-program runs of the built kscmd in temporary directories: COPY over an
// existing target, names on disk in another case, a missing source under ">nul", a copy onto
// itself, a full disk, SORT through its redirections (against `LC_ALL=C sort -r` on one core and
// on all, and with its input cut short under it), closed standard streams, and the lines it
// refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/held_call.h"
#include "support/run.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

class Kscmd : public GameDirTest {
protected:
    Kscmd() : GameDirTest("kscmd_test"), dir(game) {}

    fs::path dir;                    // the current directory of the runs
    long long file_size_limit = -1;  // for the runs: writes past it fail (EFBIG)

    // Runs kscmd with args in dir; standard input from stdin_path, standard output to stdout_path
    // (caught when empty).
    RunResult run(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                  const std::string& stdout_path = "") {
        std::vector<std::string> argv = {ks_program("kscmd")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.directory = dir.string();
        options.input_path = stdin_path;
        options.output_path = stdout_path;
        options.file_size_limit = file_size_limit;
        return run_caught(argv, options);
    }

    // Runs kscmd with args, a /bin/sh word list (kscmd's own "<" and ">" quoted), in dir under
    // the shell's redirections (">&-" closes standard output); its output and error caught.
    RunResult run_in_shell(const std::string& args, const std::string& redirections) {
        RunOptions options;
        options.directory = dir.string();
        return run_shell(shell_quote(ks_program("kscmd")) + " " + args + " " + redirections,
                         options);
    }
};

TEST_F(Kscmd, CopyReplacesTheTargetAndPrintsNothing) {
    write_file(dir / "KSMSGTXT.ANS", "\r\ntoday's news\r\n");
    write_file(dir / "KSYESTER.ANS", "yesterday's news, much longer than today's\r\n");
    RunResult r = run({"/c", "COPY", "KSMSGTXT.ANS", "KSYESTER.ANS", ">nul"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "\r\ntoday's news\r\n");
    EXPECT_EQ(read_file(dir / "KSMSGTXT.ANS"), "\r\ntoday's news\r\n");
    // No temp file is left beside the target.
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"KSMSGTXT.ANS", "KSYESTER.ANS"}));
}

TEST_F(Kscmd, CopyFindsNamesOnDiskInAnyCase) {
    write_file(dir / "ksmsgtxt.asc", "plain news\r\n");
    write_file(dir / "ksyester.ASC", "old\r\n");
    RunResult r = run({"/c", "copy", "KSMSGTXT.ASC", "KSYESTER.Asc", ">nul"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "ksyester.ASC"), "plain news\r\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"ksmsgtxt.asc", "ksyester.ASC"}));

    // A new target takes the spelling it was given.
    fs::remove(dir / "ksyester.ASC");
    r = run({"/c", "copy", "KSMSGTXT.ASC", "KSYESTER.Asc", ">nul"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "KSYESTER.Asc"), "plain news\r\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"KSYESTER.Asc", "ksmsgtxt.asc"}));
}

TEST_F(Kscmd, CopyOfAMissingSourceFailsWithTwoAndLeavesTheTarget) {
    write_file(dir / "KSYESTER.ANS", "old\r\n");
    RunResult r = run({"/c", "COPY", "KSMSGTXT.ANS", "KSYESTER.ANS", ">nul"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "old\r\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"KSYESTER.ANS"}));

    // Without ">nul" the one-line message goes to standard output.
    r = run({"/c", "COPY", "KSMSGTXT.ANS", "KSYESTER.ANS"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.out), 1);
    EXPECT_NE(r.out.find("KSMSGTXT.ANS"), std::string::npos);
    EXPECT_EQ(r.err, "");

    // A directory that does not exist is a missing path, for the source and for the target.
    EXPECT_EQ(run({"/c", "COPY", "nodir/KSMSGTXT.ANS", "KSYESTER.ANS", ">nul"}).status, 3);
    EXPECT_EQ(run({"/c", "COPY", "KSYESTER.ANS", "nodir/KSYESTER.ANS", ">nul"}).status, 3);
    EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "old\r\n");
}

TEST_F(Kscmd, CopyOntoItselfLeavesTheFileWhole) {
    write_file(dir / "news.txt", "keep me\r\n");
    for (const char* target : {"news.txt", "NEWS.TXT", "./News.Txt"}) {
        SCOPED_TRACE(target);
        RunResult r = run({"/c", "copy", "news.txt", target});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(line_count(r.out), 1);
        EXPECT_EQ(read_file(dir / "news.txt"), "keep me\r\n");
        EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"news.txt"}));
    }
}

TEST_F(Kscmd, CopyKeepsAReadOnlyTarget) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    write_file(dir / "a.txt", "new\r\n");
    write_file(dir / "b.txt", "old\r\n");
    fs::permissions(dir / "b.txt", fs::perms::owner_read);
    EXPECT_EQ(run({"/c", "copy", "a.txt", "b.txt", ">nul"}).status, 5);
    EXPECT_EQ(read_file(dir / "b.txt"), "old\r\n");
}

TEST_F(Kscmd, FullDiskFailsWith101AndLeavesTheTargets) {
    fs::path small = dir / "small";
    fs::create_directory(small);
    if (mount("none", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << strerror(errno);
    std::string big;
    for (int i = 0; i < 8000; ++i)
        big += "  " + std::to_string(i) + "Some player name*12\r\n";
    write_file(dir / "big.ans", big);
    write_file(small / "KSYESTER.ANS", "old news\r\n");
    write_file(small / "STz.TMP", "old sort\r\n");
    std::string big_path = (dir / "big.ans").string();
    // Enough lines for an output written in parts, by several threads at once.
    std::string many_path = (dir / "many.ans").string();
    std::string many;
    for (int i = 0; i < 300000; ++i)
        many += "  " + std::to_string(i % 9000) + "Some player name*12\r\n";
    write_file(many_path, many);

    RunResult copy = run({"/c", "COPY", big_path, "small/KSYESTER.ANS", ">nul"});
    RunResult sort = run({"/c", "sort", "/r", "<", big_path, ">small/STz.TMP"});
    RunResult sort_out = run({"/c", "sort", "/r", "<", big_path, ">", "small/new.tmp"});
    RunResult sort_parts = run({"/c", "sort", "/r", "<", many_path, ">small/STz.TMP"});
    std::string copy_left = read_file(small / "KSYESTER.ANS");
    std::string sort_left = read_file(small / "STz.TMP");
    std::vector<std::string> names = directory_entries(small);
    umount(small.c_str());

    EXPECT_EQ(copy.status, 101);
    EXPECT_EQ(copy.out + copy.err, "");
    EXPECT_EQ(copy_left, "old news\r\n");
    EXPECT_EQ(sort.status, 101);
    EXPECT_EQ(line_count(sort.err), 1);
    EXPECT_EQ(sort_left, "old sort\r\n");
    EXPECT_EQ(sort_out.status, 101);
    EXPECT_EQ(sort_parts.status, 101);
    EXPECT_EQ(line_count(sort_parts.err), 1);
    // Neither a temp nor a cut-off new file is left.
    EXPECT_EQ(names, (std::vector<std::string>{"KSYESTER.ANS", "STz.TMP"}));
}

// The same without root: a file size limit makes the writes fail as a full disk does.
TEST_F(Kscmd, FailedWritesLeaveTheTargets) {
    std::string big;
    for (int i = 0; i < 8000; ++i)
        big += "  " + std::to_string(i) + "Some player name*12\r\n";
    write_file(dir / "KSMSGTXT.ANS", big);
    write_file(dir / "KSYESTER.ANS", "old news\r\n");
    write_file(dir / "STz.TMP", "old sort\r\n");
    file_size_limit = 65536;

    RunResult copy = run({"/c", "COPY", "KSMSGTXT.ANS", "KSYESTER.ANS", ">nul"});
    EXPECT_EQ(copy.status, 101);
    EXPECT_EQ(copy.out + copy.err, "");
    EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "old news\r\n");
    RunResult sort = run({"/c", "sort", "/r", "<KSMSGTXT.ANS", ">STz.TMP"});
    EXPECT_EQ(sort.status, 101);
    EXPECT_EQ(line_count(sort.err), 1);
    EXPECT_EQ(read_file(dir / "STz.TMP"), "old sort\r\n");
    EXPECT_EQ(directory_entries(dir),
              (std::vector<std::string>{"KSMSGTXT.ANS", "KSYESTER.ANS", "STz.TMP"}));
}

TEST_F(Kscmd, SortToAFullConsoleFailsWith101) {
    write_file(dir / "in", "a\r\nb\r\n");
    RunResult r = run({"/c", "sort", "/r", "<in"}, "/dev/null", "/dev/full");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(line_count(r.err), 1);
}

struct ClosedStreamCase {
    const char* name;
    const char* args;          // kscmd's arguments, as /bin/sh words
    const char* redirections;  // the shell's, which close the streams
    int status;
    const char* out;  // what standard output received (nothing where it is closed)
    const char* err;
};

// A closed standard stream that a command would read or write is a failure with its message
// (on standard error where standard output is closed), never a sort of /dev/null or into it
// reported as done; the files stay as they were, and no temp is left.
TEST_F(Kscmd, ClosedStandardStreamsThatACommandUsesFail) {
    const std::string out_closed = "kscmd: SORT: standard output: file not open (code 103)\n";
    const std::string in_closed = "kscmd: SORT: standard input: file not open (code 103)\n";
    const ClosedStreamCase cases[] = {
        {"SORT into closed output", "/c sort /r", "<ST1.tmp >&-", 103, "", out_closed.c_str()},
        {"SORT of a named file", "/c sort /r ST1.tmp", ">&-", 103, "", out_closed.c_str()},
        {"SORT of its own input", "/c sort /r '<ST1.tmp'", ">&-", 103, "", out_closed.c_str()},
        {"SORT from closed input", "/c sort /r", "<&-", 103, in_closed.c_str(), ""},
        {"SORT from closed input to a file", "/c sort /r '>STz.TMP'", "<&-", 103, "",
         in_closed.c_str()},
        {"SORT with both closed", "/c sort /r", "<&- >&-", 103, "", out_closed.c_str()},
        {"SORT without error stream", "/c sort /r", "<ST1.tmp >&- 2>&-", 103, "", ""},
        {"COPY of a missing source", "/c COPY nothere.ans KSYESTER.ANS", ">&-", 2, "",
         "kscmd: COPY: nothere.ans: file not found (code 2)\n"},
    };
    write_file(dir / "ST1.tmp", "    50Ann*7\r\n   100Cy*1\r\n");
    write_file(dir / "STz.TMP", "an older run's lines\r\n");
    write_file(dir / "KSYESTER.ANS", "old news\r\n");
    for (const ClosedStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_in_shell(c.args, c.redirections);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir / "STz.TMP"), "an older run's lines\r\n");
        EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "old news\r\n");
        EXPECT_EQ(directory_entries(dir),
                  (std::vector<std::string>{"KSYESTER.ANS", "ST1.tmp", "STz.TMP"}));
    }
}

// A closed stream that the command does not use changes nothing: ksmaint's sort and copy, each
// with its redirections, and a sort of a named file to an open standard output.
TEST_F(Kscmd, ClosedStandardStreamsThatACommandDoesNotUseChangeNothing) {
    write_file(dir / "ST1.tmp", "    50Ann*7\r\n   100Cy*1\r\n");
    write_file(dir / "KSMSGTXT.ANS", "today's news\r\n");
    RunResult sort = run_in_shell("/c sort /r '<' st1.tmp '>STz.TMP'", "<&- >&-");
    EXPECT_EQ(sort.status, 0);
    EXPECT_EQ(sort.err, "");
    EXPECT_EQ(read_file(dir / "STz.TMP"), "   100Cy*1\r\n    50Ann*7\r\n");
    RunResult copy = run_in_shell("/c COPY KSMSGTXT.ANS KSYESTER.ANS '>nul'", "<&- >&-");
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(read_file(dir / "KSYESTER.ANS"), "today's news\r\n");
    RunResult named = run_in_shell("/c sort /r ST1.tmp", "<&-");
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "   100Cy*1\r\n    50Ann*7\r\n");
    RunResult dropped = run_in_shell("/c sort '>nul'", "<ST1.tmp >&-");
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.out + dropped.err, "");
}

TEST_F(Kscmd, SortWritesCrLfLinesThroughItsRedirections) {
    write_file(dir / "ST1.tmp", "    50Ann*7\r\n   100Cy*1\r\n   -50Bo*3\r\n    50Bob*2");
    write_file(dir / "stz.tmp", "an older run's lines\r\n");
    RunResult r = run({"/c", "sort", "/r", "", "<", "st1.tmp", ">STz.TMP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // The existing spelling is replaced; the last line gets its CR LF.
    EXPECT_EQ(read_file(dir / "stz.tmp"),
              "   100Cy*1\r\n   -50Bo*3\r\n    50Bob*2\r\n    50Ann*7\r\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"ST1.tmp", "stz.tmp"}));

    // Standard input and output, ascending, the whole line as one argument.
    r = run({"/c sort"}, (dir / "ST1.tmp").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "    50Ann*7\r\n    50Bob*2\r\n   -50Bo*3\r\n   100Cy*1\r\n");

    // An input file named as an operand; ">nul" discards the lines.
    r = run({"/c", "SORT", "/R", "ST1.TMP"});
    EXPECT_EQ(r.out, "   100Cy*1\r\n   -50Bo*3\r\n    50Bob*2\r\n    50Ann*7\r\n");
    r = run({"/c", "SORT", "/R", "ST1.TMP", ">NUL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    // An empty input gives an empty output.
    write_file(dir / "empty", "");
    r = run({"/c", "sort", "/r", "<empty", ">sorted"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists(dir / "sorted"));
    EXPECT_EQ(read_file(dir / "sorted"), "");
}

TEST_F(Kscmd, SortOfAMissingInputLeavesTheOutputFile) {
    write_file(dir / "STz.TMP", "an older run's lines\r\n");
    RunResult r = run({"/c", "sort", "/r", "", "<", "st1.tmp", ">STz.TMP"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(line_count(r.err), 1);
    EXPECT_EQ(read_file(dir / "STz.TMP"), "an older run's lines\r\n");
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"STz.TMP"}));

    r = run({"/c", "sort", "/r", "<", "st1.tmp", ">nul"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Kscmd, HelpAndVersionGoToStandardOutput) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        RunResult r = run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("kscmd"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Kscmd, UnknownCommandsAndMalformedLinesFailWith64OnStandardError) {
    write_file(dir / "a", "a\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {"/c", "DEL", "a", ">nul"},
        {"/c", "copy", "a", ">nul"},
        {"/c", "copy", "a", "b", "c"},
        {"/c", "sort", "/x", "<a"},
        {"/c", "sort", "<a", ">"},
        {"copy", "a", "b"},
        {"-h"},
        {"--helpme"},
        {},
    };
    for (const auto& args : cases) {
        std::string label;
        for (const std::string& a : args)
            label += a + " ";
        SCOPED_TRACE(label);
        RunResult r = run(args);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count(r.err), 1);
        EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"a"}));
    }
}

// ---------------------------------------------------------------------------------------------
// SORT /r against `LC_ALL=C sort -r`, on one core and on all, and its input cut short under it.

// The lines of text as kscmd reads them (ending at CR LF, the last one at the end), each ended by
// LF alone, for a reference sort that ends lines at LF; the lines hold no LF of their own.
std::string lf_lines(const std::string& text) {
    std::string lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines += text.substr(start, end - start) + "\n";
        start = end == text.size() ? end : end + 2;
    }
    return lines;
}

// Each LF of text made CR LF.
std::string crlf_lines(const std::string& text) {
    std::string lines;
    for (char c : text)
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// Lines of ksmaint's shape, count of them, with locations from a few values so that many keys are
// alike, and bytes of 0x80 and above in some names.
std::string many_player_lines(int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
        std::string location = std::to_string((int)((int64_t)i * 7919 % 1300) - 50);
        text += std::string(6 - std::min<size_t>(location.size(), 6), ' ') + location +
                (i % 5 == 0 ? "\xc9t\xe9 " : "Player ") + std::to_string(i % 4001) + "*" +
                std::to_string(i % 17) + "\r\n";
    }
    return text;
}

TEST_F(Kscmd, SortReverseIsTheReferenceSortOnOneCoreAndOnAll) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one line", "    50Ann*7\r\n"},
        {"no end after the last line", "b\r\na\r\nc"},
        {"empty lines", "\r\n\r\nx\r\n\r\n"},
        {"equal lines and keys", "   100Cy*1\r\n   100Cy*1\r\n   100Cy*10\r\n   100Cy*1\r\n"},
        {"bytes 0x80 and above", "\xff\r\n\x80x\r\n\x7f\r\nzz\r\n\xc9t\xe9\r\n"},
        {"NUL bytes", std::string("ab\0\r\nab\r\nab\0\0\r\n\0\r\n", 17)},
        {"lines over many buckets and parts", many_player_lines(60000)},
        {"enough lines for an output written in parts", many_player_lines(300000)},
        {"few distinct lines, many parts",
         [] {
             std::string text;
             for (int i = 0; i < 40000; i++)
                 text += "Kestrel Shoals " + std::to_string(i % 3) + "\r\n";
             return text;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions reference_run;
        reference_run.env = {"LC_ALL=C"};
        reference_run.input = lf_lines(c.text);
        RunResult reference = run_caught({"sort", "-r"}, reference_run);
        ASSERT_EQ(reference.status, 0);
        std::string expected = crlf_lines(reference.out);
        write_file(dir / "ST1.tmp", c.text);
        for (const char* cores : {"0", "0-63"}) {
            SCOPED_TRACE(cores);
            write_file(dir / "STz.TMP", "an older run's lines\r\n");
            std::vector<std::string> argv = {"taskset", "-c",      cores, ks_program("kscmd"),
                                             "/c",      "sort",    "/r",  "<",
                                             "st1.tmp", ">STz.TMP"};
            RunOptions options;
            options.directory = dir.string();
            RunResult r = run_caught(argv, options);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read_file(dir / "STz.TMP") == expected);
        }
    }
}

// Another member of the group cuts the sort input short while kscmd has it mapped (held by strace
// at the map): the pages past the cut read as a fault, which must end in a read error (100), not
// in SIGBUS, with the output as it was and no temp left.
TEST_F(Kscmd, SortOfAnInputCutShortUnderItIsAReadError) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    const std::string text = many_player_lines(100000);
    for (size_t cut : {(size_t)0, text.size() / 2 + 5}) {
        SCOPED_TRACE(cut);
        write_file(dir / "ST1.tmp", text);
        write_file(dir / "STz.TMP", "an older run's lines\r\n");
        ScopedTempDir beside("kscmd_held");
        const std::string log = (beside.path() / "strace.log").string();
        const std::string input = (dir / "ST1.tmp").string();
        std::string command = "exec " + held_call_command("mmap", 1, "st1.tmp", input, log) +
                              shell_quote(ks_program("kscmd")) +
                              " /c sort /r '<' st1.tmp '>STz.TMP'";
        RunOptions options;
        options.directory = dir.string();
        pid_t pid = start_program({"/bin/sh", "-c", command}, options, -1, -1, -1);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_call_held(log, "mmap", 1)) << read_file(log);
        ASSERT_EQ(truncate(input.c_str(), (off_t)cut), 0);
        EXPECT_TRUE(release_held_call(pid));
        int ended_by = 0;
        int status = wait_program(pid, &ended_by);
        EXPECT_EQ(ended_by, 0);
        EXPECT_EQ(status, 100);
        EXPECT_EQ(read_file(dir / "STz.TMP"), "an older run's lines\r\n");
        EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"ST1.tmp", "STz.TMP"}));
    }
}

}  // namespace
