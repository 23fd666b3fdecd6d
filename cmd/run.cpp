// run.cpp: one run of kscmd: the command line read, the redirections opened, the command looked up
// in the table and run, and its output put in place only when it succeeded.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cmd.h"

namespace {

struct CommandEntry {
    const char* name;
    int (*run)(const CommandLine& line, int input_fd);
};

const CommandEntry commands[] = {
    {"COPY", run_copy},
    {"SORT", run_sort},
};

// The table entry of the command word, or nullptr.
const CommandEntry* find_command(const char* word) {
    for (const CommandEntry& entry : commands)
        if (same_word(word, entry.name)) return &entry;
    return nullptr;
}

const char usage_text[] =
    "usage: kscmd /c COMMAND [OPERANDS] [<FILE] [>FILE]\n"
    "  COPY SOURCE TARGET   copies SOURCE over TARGET\n"
    "  SORT [/R] [FILE]     sorts the CR LF lines of FILE or the input (/R: descending)\n"
    "  <FILE, >FILE, >NUL   input from FILE, output to FILE, output thrown away\n";

// Answers --help and --version; returns true when the first argument was one of them.
bool answer_option(int argc, const char* const* argv) {
    if (argc < 2) return false;
    if (strcmp(argv[1], "--help") == 0) {
        fputs(usage_text, stdout);
        return true;
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("kscmd (Kestrel Shoals tools) %s\n", kscmd_version);
        return true;
    }
    return false;
}

// Reports a failure of the redirection name and returns its code.
int redirection_failed(int code, const char* name) {
    char message[message_size];
    snprintf(message, sizeof message, "kscmd: %s: %s (code %d)", name, code_text(code), code);
    report_failure(message);
    return code;
}

// Opens the "<" file; returns its descriptor or a negative code.
int open_input(const char* name) {
    char resolved[word_size];
    resolve_name(name, resolved, sizeof resolved);
    int fd = open(resolved, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? -open_error_code(errno, resolved) : fd;
}

// Runs the command with its redirections in place; returns the exit status.
int run_redirected(const CommandEntry& command, const CommandLine& line) {
    if (int code = output_open(line.output_name, line.has_output))
        return redirection_failed(code, line.output_name);
    int input_fd = line.has_input ? open_input(line.input_name) : STDIN_FILENO;
    if (input_fd < 0) {
        output_discard();
        return redirection_failed(-input_fd, line.input_name);
    }
    int status = command.run(line, input_fd);
    if (line.has_input) close(input_fd);
    if (status != 0) {
        output_discard();
        return status;
    }
    int code = output_commit();
    if (code != 0) redirection_failed(code, line.has_output ? line.output_name : "output");
    return code;
}

}  // namespace

int run_kscmd(int argc, const char* const* argv) {
    static CommandLine line;
    char error[message_size];
    if (answer_option(argc, argv)) return 0;
    if (int status = parse_command_line(argc, argv, line, error)) {
        fprintf(stderr, "%s\n", error);
        return status;
    }
    const CommandEntry* command = find_command(line.command);
    if (command == nullptr) {
        fprintf(stderr, "kscmd: unknown command: %s\n", line.command);
        return cmd_usage_error;
    }
    return run_redirected(*command, line);
}
