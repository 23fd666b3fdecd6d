// run.cpp: one run of kscmd: the command line read, the redirections opened, the command looked up
// in the table and run, and its output put in place only when it succeeded.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "case_fold.h"
#include "cmd.h"
#include "files.h"
#include "new_file.h"
#include "open_file.h"

bool standard_stream_closed[3];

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
        if (same_ignoring_case(word, entry.name))
            return &entry;
    return nullptr;
}

// Reports a failure of the redirection name and returns its code.
int redirection_failed(int code, const char* name) {
    char message[message_size];
    snprintf(message, sizeof message, "kscmd: %s: %s (code %d)", name, code_text(code), code);
    report_failure(message);
    return code;
}

// Runs the command with its redirections in place; returns the exit status.
int run_redirected(const CommandEntry& command, const CommandLine& line) {
    if (int code = open_command_output(line.output_name, line.has_output))
        return redirection_failed(code, line.output_name);
    int input_fd = STDIN_FILENO;
    if (line.has_input) {
        if (int code = open_input_file(line.input_name, &input_fd)) {
            output_discard();
            return redirection_failed(code, line.input_name);
        }
    }
    int status = command.run(line, input_fd);
    if (line.has_input)
        close_descriptor(input_fd);
    if (status != 0) {
        output_discard();
        return status;
    }
    int code = output_commit();
    if (code != 0)
        redirection_failed(code, line.has_output ? line.output_name : "standard output");
    return code;
}

// Opens /dev/null on a standard stream that is closed, so that no file opened later takes its
// number and receives what is meant for the console, and notes it in standard_stream_closed.
void fill_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        standard_stream_closed[fd] = fcntl(fd, F_GETFD) < 0;
        if (standard_stream_closed[fd] && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return;
    }
}

}  // namespace

int run_kscmd(int argc, const char* const* argv) {
    static CommandLine line;
    char error[message_size];
    fill_standard_streams();
    if (int status = parse_command_line(argc, argv, line, error)) {
        fprintf(stderr, "%s\n", error);
        return status;
    }
    const CommandEntry* command = find_command(line.command);
    if (command == nullptr) {
        fprintf(stderr, "kscmd: unknown command: %s\n", line.command);
        return usage_error_status;
    }
    return run_redirected(*command, line);
}
