// program_args_test.cpp: the command line of every program: --help and --version print and end
// with status 0, any other argument is refused with one line on standard error and status 64, and
// in neither case is a file of the directory touched (nor, for ksedit, the terminal needed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory: "game" where the program runs, and its output files beside it.
class ProgramArgs : public GameDirTest {
protected:
    ProgramArgs() : GameDirTest("ks_args") {}

    // Runs the program in game with the arguments (quoted for the shell), without a terminal
    // and without COMSPEC.
    RunResult run(const std::string& program, const std::string& arguments) {
        return run_shell("cd '" + game.string() + "' && env -u COMSPEC '" + ks_program(program) +
                         "' " + arguments + " </dev/null");
    }
};

const std::vector<std::string> programs = {"ksedit", "ksmaint", "kscmd", "ksview", "ksdata"};

TEST_F(ProgramArgs, HelpAndVersionPrintAndTouchNothing) {
    for (const std::string& program : programs) {
        RunResult help = run(program, "--help");
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.out.rfind("Usage: " + program, 0), 0u) << program << ": " << help.out;
        EXPECT_EQ(help.err, "") << program;
        RunResult version = run(program, "--version");
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out, program + " (Kestrel Shoals tools) 3.00\n");
        EXPECT_EQ(version.err, "") << program;
        EXPECT_TRUE(names().empty()) << program;
    }
}

TEST_F(ProgramArgs, OtherArgumentsAreRefusedWithOneLineAndStatus64) {
    // The programs whose work takes no arguments; ksview takes files, so a plain word is a file
    // name there, and only bad options and a missing file list are refused.
    const std::vector<std::string> refused = {"--bogus",     "-h", "x",     "--help extra",
                                              "--version x", "''", "--HELP"};
    const std::vector<std::string> refused_by_ksview = {"--bogus", "-h",      "--HELP",
                                                        "",        "--plain", "--plain -x file"};
    for (const std::string& program : programs) {
        for (const std::string& arguments : program == "ksview" ? refused_by_ksview : refused) {
            RunResult result = run(program, arguments);
            EXPECT_EQ(result.status, 64) << program << " " << arguments;
            EXPECT_EQ(result.out, "") << program << " " << arguments;
            EXPECT_EQ(line_count(result.err), 1)
                << program << " " << arguments << ": " << result.err;
            EXPECT_EQ(result.err.rfind(program + ": ", 0), 0u) << result.err;
        }
        EXPECT_TRUE(names().empty()) << program;
    }
    // kscmd's work is a command line that starts with /c; a word that merely begins so is not.
    RunResult glued = run("kscmd", "/cCOPY a b");
    EXPECT_EQ(glued.status, 64);
    EXPECT_EQ(line_count(glued.err), 1) << glued.err;
    EXPECT_TRUE(names().empty());
}

// The case that matters most: ksmaint with a stray argument in a real game directory does not
// advance the game.
TEST_F(ProgramArgs, KsmaintWithAnArgumentLeavesTheGameAsItWas) {
    PlayerRecord record = {};
    put_player_text(record, player_at::name, "Ann");
    // One more night would retire nothing yet, but would raise this counter.
    put_u16(record.bytes, player_at::nights_counter, 10);
    const std::string player = record_bytes(record);
    write_file(game / "KSPLAYER.DAT", player);
    for (const char* arguments : {"--help", "--version", "now", "--force"}) {
        RunResult result = run("ksmaint", arguments);
        EXPECT_NE(result.status, -1);
        EXPECT_EQ(names(), std::vector<std::string>{"KSPLAYER.DAT"}) << arguments;
        EXPECT_EQ(read_file(game / "KSPLAYER.DAT"), player) << arguments;
    }
}

// kscmd still does its work with /c in any case, given as one argument or as several.
TEST_F(ProgramArgs, KscmdWorkArgumentsStillWork) {
    write_file(game / "a.txt", "x\r\n");
    EXPECT_EQ(run("kscmd", "/c copy a.txt b.txt").status, 0);
    EXPECT_EQ(run("kscmd", "'/C COPY a.txt c.txt'").status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace
