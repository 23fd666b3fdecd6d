// strace_log.h: strace's logs read back call by call, for the fault tests.
#pragma once
#include <string>
#include <vector>

// One completed call of a log.
struct TracedCall {
    int pid = 0;         // the process: the log's name for -ff logs, the line's prefix for -f
    std::string name;    // "openat"
    std::string args;    // the text between the parentheses
    std::string result;  // "3", "0", "-1"
    std::string error;   // "ENOENT" when the call failed
    bool injected = false;
    int ordinal = 0;  // 1-based among the process's calls of the same name: strace's "when"
    std::string line;
};

// The calls of a log's text, in order. A line is `name(args) = result ...`, after the pid and
// blanks that -f without -ff puts first; the others (signals, the exit) are skipped. A call that
// another process's cut in two ("<unfinished ...>", then "<... name resumed>") is one call, in
// the place where it ended; the resumed half of a call begun before the process was traced (a
// child's execve) is one with empty arguments.
std::vector<TracedCall> parse_strace_log(const std::string& text);
// The calls of the log file path (parse_strace_log of its text).
std::vector<TracedCall> read_strace_log(const std::string& path);
// The calls of every process of a run traced with -ff -o prefix (one log per process, named
// prefix.PID), each process's calls in their order, the processes in the order they started.
std::vector<TracedCall> read_strace_logs(const std::string& prefix);

// The descriptor that a call works on (its first argument), or -1.
int call_fd(const TracedCall& call);
// The first quoted string of a call's arguments (a path), or "".
std::string call_path(const TracedCall& call);
// The second quoted string (the new name of a rename), or "".
std::string call_second_path(const TracedCall& call);

// The arguments of a call cut at its top-level commas (not those inside quotes, brackets, braces
// or the <path> that -y puts after a descriptor), each without the blanks around it.
std::vector<std::string> call_arguments(const TracedCall& call);
// The bytes of an argument that strace wrote as a quoted string ("\x41\n..."): its escapes
// decoded (-x and -xx write every byte so). *cut is set when strace cut the string short (its -s
// limit: "..." after the closing quote).
std::string strace_string(const std::string& argument, bool* cut = nullptr);
// The path that -y writes after a descriptor (3</path>, AT_FDCWD</path>), decoded; "" when none.
std::string descriptor_path(const std::string& argument);

// True when strace can trace a program here (it is installed and ptrace is allowed).
bool strace_works();
