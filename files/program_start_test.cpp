// program_start_test.cpp: the command line read by a program's table: commands, options with and
// without a value, operands, --help and --version, and every refusal in its words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_start.h"
#include "version.h"

namespace {

// Where the options of the tables below are stored.
const char* flag;
const char* value;
const char* output;

// The operand that refuses "bad".
const char* refuse_bad(const char* word) {
    return std::string(word) == "bad" ? "\"%s\" will not do" : nullptr;
}

const ProgramOption options[] = {
    {"--flag", nullptr, &flag},
    {"-v", nullptr, &value, true, "-v wants a VALUE"},
    {"-o", "make", &output, true, "-o wants one FILE", true},
};
const ProgramOperand make_words[] = {{"%s wants a NAME", refuse_bad}, {"%s wants a FILE"}};
const ProgramCommand commands[] = {{"make", make_words}, {"list", {}}};
// A program with commands, as ksdata.
const ProgramTable with_commands = {
    .name = "kst", .usage = "Usage: kst make|list\n", .commands = commands, .options = options};

const ProgramOperand files[] = {{"no file given", nullptr, true}};
// A program of options and files, --help among them, as ksview.
const ProgramTable with_files = {.name = "ksf",
                                 .usage = "Usage: ksf FILE...\n",
                                 .operands = files,
                                 .options = options,
                                 .help_among_options = true};

// A program whose work takes no arguments but a line after "/c", as kscmd.
const ProgramTable with_switch = {.name = "ksw", .usage = "Usage: ksw\n", .work_switch = "/c"};

struct Case {
    const ProgramTable* table;
    std::vector<std::string> args;  // after the program's own name
    int status;
    std::string out, err;
    std::string read;  // on going on: the command, the operands and the options given
};

// What read_program_args gave by table: "COMMAND: operand operand; option=value ...".
std::string read_text(const ProgramTable& table, const ProgramArgs& args) {
    std::string text = args.command ? std::string(args.command->name) + ":" : ":";
    for (const char* operand : args.operands)
        text += std::string(" ") + operand;
    text += ";";
    for (const ProgramOption& option : table.options)
        if (*option.given)
            text += std::string(" ") + option.name + "=" + *option.given;
    return text;
}

TEST(ProgramStart, ReadsTheCommandLineByTheTable) {
    const std::string version = std::string(" (Kestrel Shoals tools) ") + program_version + "\n";
    // The refusal line of the program named by the table.
    auto kst = [](const std::string& reason) { return "kst: " + reason + "; try kst --help\n"; };
    auto ksw = [](const std::string& reason) { return "ksw: " + reason + "; try ksw --help\n"; };
    const int refused = usage_error_status;
    const int go_on = program_args_go_on;
    const Case cases[] = {
        {&with_commands, {}, refused, "", kst("a command is missing"), ""},
        {&with_commands, {"--help"}, 0, "Usage: kst make|list\n", "", ""},
        {&with_commands, {"--version"}, 0, "kst" + version, "", ""},
        {&with_commands, {"--help", "x"}, refused, "", kst("unknown argument \"x\""), ""},
        {&with_commands, {"frob"}, refused, "", kst("unknown command \"frob\""), ""},
        {&with_commands,
         {"make", "n", "--flag", "f", "-v", "1", "-o", "out"},
         go_on,
         "",
         "",
         "make: n f; --flag=--flag -v=1 -o=out"},
        // The last value given wins, but for an option given once; "--" ends the options.
        {&with_commands,
         {"make", "-v", "1", "-v", "-o", "--", "-n", "-"},
         go_on,
         "",
         "",
         "make: -n -; -v=-o"},
        {&with_commands, {"make", "n", "f", "-v"}, refused, "", kst("-v wants a VALUE"), ""},
        {&with_commands,
         {"make", "-o", "a", "n", "f", "-o", "b"},
         refused,
         "",
         kst("-o wants one FILE"),
         ""},
        {&with_commands, {"list", "-o", "x"}, refused, "", kst("unknown option \"-o\""), ""},
        {&with_commands, {"list", "--help"}, refused, "", kst("unknown option \"--help\""), ""},
        {&with_commands,
         {"list", "--x\x1b[2J"},
         refused,
         "",
         kst("unknown option \"--x\\x1B[2J\""),
         ""},
        // Words are refused in their order, a bad operand before a bad option after it.
        {&with_commands, {"make", "bad", "--bogus"}, refused, "", kst("\"bad\" will not do"), ""},
        {&with_commands, {"make", "n"}, refused, "", kst("make wants a FILE"), ""},
        {&with_commands, {"make"}, refused, "", kst("make wants a NAME"), ""},
        {&with_commands, {"list", "n"}, refused, "", kst("unexpected argument \"n\""), ""},
        {&with_commands, {"list"}, go_on, "", "", "list:;"},
        {&with_files, {}, refused, "", "ksf: no file given; try ksf --help\n", ""},
        {&with_files, {"a", "--help", "--bogus"}, 0, "Usage: ksf FILE...\n", "", ""},
        {&with_files,
         {"a", "-", "--flag", "b", "--", "--version"},
         go_on,
         "",
         "",
         ": a - b --version; --flag=--flag"},
        {&with_switch, {}, go_on, "", "", ":;"},
        {&with_switch, {" /C copy a b"}, go_on, "", "", ":;"},
        {&with_switch, {"/cx"}, refused, "", ksw("unknown argument \"/cx\""), ""},
        {&with_switch, {"--"}, refused, "", ksw("unknown argument \"--\""), ""},
        {&with_switch, {"--version", "x"}, refused, "", ksw("unknown argument \"x\""), ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("prog")};
        std::string shown;
        for (const std::string& arg : c.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
            shown += " " + arg;
        }
        SCOPED_TRACE(c.table->name + shown);
        ProgramArgs args;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = read_program_args((int)argv.size(), argv.data(), *c.table, args);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(status, c.status);
        if (status == program_args_go_on) {
            EXPECT_EQ(read_text(*c.table, args), c.read);
        }
    }
}

}  // namespace
