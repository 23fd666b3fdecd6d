// command_line_test.cpp: reading "/c" and one command line, split into words or joined, with the
// redirections in their different spellings, and the lines that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd.h"

namespace {

struct ParseCase {
    std::vector<const char*> args;  // after the program name
    const char* command;
    std::vector<const char*> operands;
    const char* input;   // nullptr: no "<"
    const char* output;  // nullptr: no ">"
};

// Parses args as kscmd's arguments; returns the status.
int parse(const std::vector<const char*>& args, CommandLine& line, char error[message_size]) {
    std::vector<const char*> argv = {"kscmd"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parse_command_line((int)argv.size(), argv.data(), line, error);
}

TEST(CommandLine, ReadsTheLinesInEverySpelling) {
    const ParseCase cases[] = {
        // As ksmaint passes them: split at blanks.
        {{"/c", "COPY", "KSMSGTXT.ANS", "KSYESTER.ANS", ">nul"},
         "COPY",
         {"KSMSGTXT.ANS", "KSYESTER.ANS"},
         nullptr,
         "nul"},
        {{"/c", "copy", "KSMSGTXT.ASC", "KSYESTER.Asc", ">nul"},
         "copy",
         {"KSMSGTXT.ASC", "KSYESTER.Asc"},
         nullptr,
         "nul"},
        {{"/c", "sort", "/r", "", "<", "st1.tmp", ">STz.TMP"},
         "sort",
         {"/r"},
         "st1.tmp",
         "STz.TMP"},
        // The whole line as one argument, with or without "/c" in it.
        {{"/c sort /r  < st1.tmp >STz.TMP"}, "sort", {"/r"}, "st1.tmp", "STz.TMP"},
        {{"/C", "copy a b >nul"}, "copy", {"a", "b"}, nullptr, "nul"},
        // Redirections glued to their names, to the command, or with blanks on both sides.
        {{"/c", "sort", "/r<in.txt>out.txt"}, "sort", {"/r"}, "in.txt", "out.txt"},
        {{"/c", "sort", "<", "in.txt", ">", "out.txt"}, "sort", {}, "in.txt", "out.txt"},
        {{"/c", "\tsort\t/R\t<in"}, "sort", {"/R"}, "in", nullptr},
        {{"/c", ">NUL", "copy", "a", "b"}, "copy", {"a", "b"}, nullptr, "NUL"},
        {{"/c", "COPY", "dir/a.txt", "/tmp/b.txt"},
         "COPY",
         {"dir/a.txt", "/tmp/b.txt"},
         nullptr,
         nullptr},
    };
    for (const ParseCase& c : cases) {
        std::string label = c.args[0];
        for (size_t i = 1; i < c.args.size(); ++i)
            label += std::string(" ") + c.args[i];
        SCOPED_TRACE(label);
        CommandLine line;
        char error[message_size];
        ASSERT_EQ(parse(c.args, line, error), 0) << error;
        EXPECT_STREQ(line.command, c.command);
        ASSERT_EQ(line.operand_count, (int)c.operands.size());
        for (size_t i = 0; i < c.operands.size(); ++i)
            EXPECT_STREQ(line.operands[i], c.operands[i]);
        EXPECT_EQ(line.has_input, c.input != nullptr);
        if (c.input) {
            EXPECT_STREQ(line.input_name, c.input);
        }
        EXPECT_EQ(line.has_output, c.output != nullptr);
        if (c.output) {
            EXPECT_STREQ(line.output_name, c.output);
        }
    }
}

TEST(CommandLine, RefusesMalformedLinesWithOneLineReason) {
    std::string long_name(word_size, 'x');
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"copy", "a", "b"},
        {"-c", "copy", "a", "b"},
        {"/ccopy", "a", "b"},
        {"/c"},
        {"/c", "   "},
        {"/c", ">nul"},
        {"/c", "sort", ">"},
        {"/c", "sort", "<"},
        {"/c", "sort", "<", ">out"},
        {"/c", "sort", ">a", ">b"},
        {"/c", "sort", "<a", "<b"},
        {"/c", "sort", ">>a"},
        {"/c", "sort", "<<a"},
        {"/c", "sort", "<in", "|", "more"},
        {"/c", "copy", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
        {"/c", "copy", long_name.c_str(), "b"},
        {"/c", "sort", "<", long_name.c_str()},
    };
    for (const auto& args : cases) {
        std::string label;
        for (const char* a : args)
            label += std::string(a).substr(0, 20) + " ";
        SCOPED_TRACE(label);
        CommandLine line;
        char error[message_size];
        EXPECT_EQ(parse(args, line, error), usage_error_status);
        EXPECT_GT(strlen(error), 0u);
        EXPECT_EQ(strchr(error, '\n'), nullptr);
    }
}

}  // namespace
