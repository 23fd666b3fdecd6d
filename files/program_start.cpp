// program_start.cpp: the start of every program: its name and hints, its command line read by
// its table, and the signals every program sets.
#include "program_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "error_words.h"
#include "new_file.h"
#include "signals.h"
#include "version.h"

namespace {

// The running program's table, for refuse_usage.
const ProgramTable* running_table = nullptr;

// Bytes of an argument shown in a refusal, escaped as printable_name does.
constexpr size_t shown_word_size = 101;

// Writes "NAME: REASON; try NAME --help", the %s of reason being word as it may be shown, on
// standard error. Returns usage_error_status.
int refuse(const ProgramTable& table, const char* reason, const char* word) {
    char shown[shown_word_size];
    printable_name(word, shown, sizeof shown);
    char line[200];
    snprintf(line, sizeof line, reason, shown);
    fprintf(stderr, "%s: %s; try %s --help\n", table.name, line, table.name);
    return usage_error_status;
}

// True for --help and --version.
bool is_answered(const char* word) {
    return strcmp(word, "--help") == 0 || strcmp(word, "--version") == 0;
}

// Answers --help with the usage, --version with "NAME (Kestrel Shoals tools) VERSION", on
// standard output. Returns 0.
int answer(const ProgramTable& table, const char* word) {
    if (strcmp(word, "--help") == 0)
        fputs(table.usage, stdout);
    else
        printf("%s (Kestrel Shoals tools) %s\n", table.name, program_version);
    fflush(stdout);
    return 0;
}

// True when the first blank-separated word of argument is the switch, in any case.
bool starts_with_switch(const char* argument, const char* work_switch) {
    while (*argument == ' ' || *argument == '\t')
        argument++;
    size_t length = strlen(work_switch);
    if (strncasecmp(argument, work_switch, length) != 0)
        return false;
    char after = argument[length];
    return after == 0 || after == ' ' || after == '\t';
}

// The command of table named word; null when it has none such.
const ProgramCommand* find_command(const ProgramTable& table, const char* word) {
    for (const ProgramCommand& command : table.commands)
        if (strcmp(command.name, word) == 0)
            return &command;
    return nullptr;
}

// The option named word of the program or of command; null when there is none.
const ProgramOption* find_option(const ProgramTable& table, const ProgramCommand* command,
                                 const char* word) {
    for (const ProgramOption& option : table.options) {
        bool belongs = option.command == nullptr ||
                       (command != nullptr && strcmp(option.command, command->name) == 0);
        if (belongs && strcmp(option.name, word) == 0)
            return &option;
    }
    return nullptr;
}

// Takes the option at argv[*at] (and its value, moving *at past it). Returns 0 or the status of
// a refusal.
int take_option(const ProgramTable& table, const ProgramOption& option, int argc, char** argv,
                int* at) {
    if (!option.takes_value) {
        *option.given = option.name;
        return 0;
    }
    if ((option.once && *option.given) || *at + 1 >= argc)
        return refuse(table, option.refusal, "");
    *option.given = argv[++*at];
    return 0;
}

// Takes word as the next of the operands. Returns 0 or the status of a refusal.
int take_operand(const ProgramTable& table, std::span<const ProgramOperand> operands,
                 ProgramArgs& args, const char* word) {
    size_t at = args.operands.size();
    bool repeats = !operands.empty() && operands.back().repeats;
    if (at >= operands.size() && !repeats)
        return refuse(table, "unexpected argument \"%s\"", word);
    const ProgramOperand& operand = operands[at < operands.size() ? at : operands.size() - 1];
    if (const char* refusal = operand.refusal ? operand.refusal(word) : nullptr)
        return refuse(table, refusal, word);
    args.operands.words[args.operands.count++] = word;
    return 0;
}

// Refuses the first operand that is missing. Returns 0 or the status of the refusal.
int refuse_missing(const ProgramTable& table, std::span<const ProgramOperand> operands,
                   const ProgramArgs& args) {
    if (args.operands.size() >= operands.size())
        return 0;
    const ProgramOperand& operand = operands[args.operands.size()];
    return refuse(table, operand.missing, args.command ? args.command->name : "");
}

// Reads the words from argv[first] on: options, "--" and operands. Returns program_args_go_on,
// 0 after an answer, or the status of a refusal.
int read_words(int argc, char** argv, int first, const ProgramTable& table, ProgramArgs& args) {
    std::span<const ProgramOperand> operands =
        args.command ? args.command->operands : table.operands;
    bool takes_none = table.options.empty() && operands.empty();
    bool options_ended = false;
    for (int i = first; i < argc; i++) {
        const char* word = argv[i];
        if (takes_none)
            return refuse(table, "unknown argument \"%s\"", word);
        int status = 0;
        if (options_ended || word[0] != '-' || word[1] == 0) {
            status = take_operand(table, operands, args, word);
        } else if (strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (table.help_among_options && is_answered(word)) {
            return answer(table, word);
        } else if (const ProgramOption* option = find_option(table, args.command, word)) {
            status = take_option(table, *option, argc, argv, &i);
        } else {
            status = refuse(table, "unknown option \"%s\"", word);
        }
        if (status != 0)
            return status;
    }
    int status = refuse_missing(table, operands, args);
    return status != 0 ? status : program_args_go_on;
}

// Ignores the signals that would end the program without a word: a write to a reader that has
// gone, or beyond the file-size limit, fails instead, and the program reports it.
void ignore_silent_ends() {
    ignore_broken_pipe_signal();
    ignore_file_size_signal();
}

}  // namespace

int read_program_args(int argc, char** argv, const ProgramTable& table, ProgramArgs& args) {
    args = ProgramArgs{};
    // Every operand is one of argv's words after the first, so argc pointers always suffice.
    static const char** operand_room = nullptr;  // held for the run, as args points into it
    free(operand_room);
    operand_room = (const char**)calloc((size_t)(argc > 0 ? argc : 1), sizeof *operand_room);
    if (operand_room == nullptr) {
        fprintf(stderr, "%s: out of memory\n", table.name);
        return status_no_memory;
    }
    args.operands.words = operand_room;
    for (const ProgramOption& option : table.options)
        *option.given = nullptr;
    if (!table.help_among_options && argc >= 2 && is_answered(argv[1]))
        return argc == 2 ? answer(table, argv[1])
                         : refuse(table, "unknown argument \"%s\"", argv[2]);
    if (table.work_switch && argc >= 2 && starts_with_switch(argv[1], table.work_switch))
        return program_args_go_on;
    if (table.commands.empty())
        return read_words(argc, argv, 1, table, args);
    if (argc < 2)
        return refuse(table, "a command is missing", "");
    args.command = find_command(table, argv[1]);
    if (args.command == nullptr)
        return refuse(table, "unknown command \"%s\"", argv[1]);
    return read_words(argc, argv, 2, table, args);
}

ProgramArgs program_start(int argc, char** argv, const ProgramTable& table) {
    program_name = table.name;
    program_hints = table.hints;
    running_table = &table;
    ProgramArgs args;
    if (int status = read_program_args(argc, argv, table, args); status != program_args_go_on)
        exit(status);
    ignore_silent_ends();
    remove_temps_on_end_signals();
    return args;
}

void refuse_usage(const char* reason) {
    const char* name = running_table->name;
    fprintf(stderr, "%s: %s; try %s --help\n", name, reason, name);
    exit(usage_error_status);
}
