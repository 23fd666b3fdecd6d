// program_start.h: the one start of every program. A program describes itself in a ProgramTable:
// its name, its usage text, its commands (where it has any) with the words each takes, its
// options (a flag, or one whose value is the next argument) and the hints it gives after a
// run-time error. program_start, first thing in main, sets the name and the hints, reads the
// command line by the table before any file or the terminal is touched (--help and --version
// answered, anything the table does not allow refused with one line on standard error and
// usage_error_status), then sets the signals: SIGPIPE and SIGXFSZ ignored, so that a vanished
// reader or a file-size limit is a failed write the program reports, and the end signals
// (SIGTERM, SIGINT, SIGHUP) made to drop the temps first, each one the program found ignored
// left ignored. What needs more than the table (ksview's -o with --html) is refused by the
// program with refuse_usage, in the same words.
#pragma once

#include <cstddef>
#include <span>

#include "error_words.h"

// ---------------------------------------------------------------------------------------------
// Exit statuses that more than one program gives (a failed file operation ends with its result
// code instead).

constexpr int status_unreadable = 2;      // a file could not be read (ksview, ksdata check)
constexpr int usage_error_status = 64;    // a refused command line
constexpr int status_output_failed = 74;  // the output could not be written (ksview, ksdata)
constexpr int status_no_memory = 71;      // not even the room to read the command line

// ---------------------------------------------------------------------------------------------
// The table.

// One option. Given, it stores at *given its value, or for a flag its own name; the last one
// given wins, unless once is set. program_start sets every *given to null first.
struct ProgramOption {
    const char* name;     // as typed: "--plain", "-o"
    const char* command;  // the command it belongs to; null: the program's, for every command
    const char** given;
    bool takes_value = false;  // the next argument, whatever it is, is its value
    // With takes_value: the refusal when no value follows (or, with once, when it is given again).
    const char* refusal = nullptr;
    bool once = false;
};

// One word that is not an option, which a command (or a program without commands) takes in its
// place among the others.
struct ProgramOperand {
    const char* missing;  // the refusal when it is not given; a %s in it is the command
    // Null, or what refuses word: null when the word will do, else the refusal, in which a %s is
    // the word.
    const char* (*refusal)(const char* word) = nullptr;
    bool repeats = false;  // the last operand may be given any number of times, once at least
};

struct ProgramCommand {
    const char* name;
    std::span<const ProgramOperand> operands;
};

struct ProgramTable {
    const char* name;   // the program's name in every line it writes for a person
    const char* usage;  // --help's text, each line ended by a new line
    std::span<const ProgramCommand> commands = {};  // empty: the program takes no command
    std::span<const ProgramOperand> operands = {};  // of a program without commands
    std::span<const ProgramOption> options = {};
    // kscmd's "/c": a first argument whose first blank-separated word is this switch (in any
    // case) hands the whole command line to the program unread. Null: none.
    const char* work_switch = nullptr;
    // --help and --version are answered wherever they come among the options (ksview); else only
    // as the one argument.
    bool help_among_options = false;
    const ProgramHints* hints = nullptr;  // null: none of its own
};

// What the command line asks for besides the options: the command (its entry in the table; null
// for a program without commands) and the other words that are not options, in their order.
// The operands are argv's own words; the room for the pointers is taken once for the run (no
// container, so that a program needs no C++ runtime for its start).
struct ProgramOperands {
    const char** words = nullptr;
    int count = 0;
    size_t size() const { return (size_t)count; }
    bool empty() const { return count == 0; }
    const char* operator[](size_t i) const { return words[i]; }
    const char* back() const { return words[count - 1]; }
    const char* const* begin() const { return words; }
    const char* const* end() const { return words + count; }
};

struct ProgramArgs {
    const ProgramCommand* command;
    ProgramOperands operands;
};

// What read_program_args returns when the program is to go on with its work.
constexpr int program_args_go_on = -1;

// Reads argv by table into args and the options' *given. A program without options or operands
// calls anything but --help or --version an unknown argument; one with them ends its options at
// "--" and takes "-" as an operand. Returns program_args_go_on, or the exit status after --help or
// --version has been answered on standard output (0) or the command line has been refused with
// "NAME: REASON; try NAME --help" on standard error (usage_error_status).
int read_program_args(int argc, char** argv, const ProgramTable& table, ProgramArgs& args);

// Starts the program of table, as the header says: returns what its command line asks for, or
// exits with read_program_args's status.
ProgramArgs program_start(int argc, char** argv, const ProgramTable& table);

// Refuses the command line for a reason the table cannot state: the refusal line of
// read_program_args, then exit with usage_error_status. Only after program_start.
[[noreturn]] void refuse_usage(const char* reason);
