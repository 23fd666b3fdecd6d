// run.h: programs run by the tests with their streams: standard input from bytes or a file,
// standard output and error caught, the exit status or the ending signal, the environment and
// the working directory; a shell command line; a body of test code in a child process.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct RunOptions {
    std::string directory;           // the working directory; empty: this one
    std::vector<std::string> env;    // "NAME=value" entries set over this process's environment
    std::vector<std::string> unset;  // names taken out of it
    std::string input;               // standard input's bytes (when input_path is empty)
    std::string input_path;          // standard input from this file
    std::string output_path;         // standard output to this file (created or cut), not caught
    long long file_size_limit = -1;  // the program's RLIMIT_FSIZE, -1: none; SIGXFSZ is left
                                     // as it is, so that a program that does not ignore it dies
};

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit (or did not start)
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

// Runs argv (argv[0] looked up in PATH when it has no slash) without a shell and waits for it.
// Safe from several threads at once.
RunResult run_caught(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs a /bin/sh command line the same way.
RunResult run_shell(const std::string& command, const RunOptions& options = {});

// Starts argv with the descriptors as its standard input, output and error (-1: /dev/null;
// options.input, input_path and output_path are not used) and returns its pid, or -1. Give the
// other ends of pipes O_CLOEXEC, so that the program does not hold them open.
pid_t start_program(const std::vector<std::string>& argv, const RunOptions& options, int in_fd,
                    int out_fd, int err_fd);
// Waits for pid; returns its exit status, or -1 with the signal in *signal when one ended it.
int wait_program(pid_t pid, int* signal = nullptr);

// Whether the process pid is there and has not ended (one that ended but was not yet waited for,
// a zombie, has ended), as /proc shows it.
bool process_alive(pid_t pid);

// Runs body in a child process and returns its exit status, or -1 when it did not exit.
int in_child(const std::function<int()>& body);

// Polls done() every poll_ms until it holds; false when it still does not once timeout_ms have
// passed (by the clock, however long done() itself takes).
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000, int poll_ms = 5);

// True when the thread tid (for a process's main thread, its pid) is asleep in poll or ppoll
// without a time limit (read from /proc/TID/syscall): a program that waits for its next input and
// has no time-out of its own pending. False while it runs or waits otherwise, or when that cannot
// be read.
bool waits_without_time_limit(pid_t tid);

// text in single quotes for /bin/sh.
std::string shell_quote(const std::string& text);
// Lines of /bin/sh that append the script's arguments to the file log as one line, each in
// brackets ("[/c][sort][/r]"), in one write: for a stand-in interpreter, whose runs (the sort
// beside the copies) may log at the same time.
std::string log_arguments_lines(const std::string& log);
