// held_call.cpp: a system call held open by strace's delay, and let go again.
#include "held_call.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "run.h"
#include "test_files.h"

std::string held_call_command(const std::string& call, int when, const std::string& name,
                              const std::string& full_path, const std::string& log) {
    // A log left by an earlier hold ends in that hold's call, never returned (its strace was
    // stopped in the delay): wait_call_held would take it for this one before this strace runs.
    unlink(log.c_str());
    const std::string hour_in_microseconds = "3600000000";
    // -I1: strace takes SIGTERM at once, and detaches, whatever it is doing (the delay included).
    return "strace -I1 -D -qq -o " + shell_quote(log) + " -P " + shell_quote(name) + " -P " +
           shell_quote(full_path) + " -e trace=" + call + " -e inject=" + call +
           ":delay_enter=" + hour_in_microseconds + ":when=" + std::to_string(when) + " ";
}

// True when the log shows the when-th call begun and not returned. strace writes a call's start
// at its entry and the rest (" = result") only once it returns, so an earlier call, caught
// between the two, also ends the log unfinished: only the count tells it from the held one.
static bool call_entered(const std::string& log, const std::string& call, int when) {
    std::istringstream text(read_file(log));
    std::string line;
    std::string last;
    int calls = 0;
    while (std::getline(text, line))
        if (line.rfind(call + "(", 0) == 0) {
            calls++;
            last = line;
        }
    return calls == when && last.find(" = ") == std::string::npos;
}

bool wait_call_held(const std::string& log, const std::string& call, int when, int timeout_ms) {
    return wait_until([&] { return call_entered(log, call, when); }, timeout_ms);
}

// The process that traces pid (TracerPid of /proc/PID/status), or 0.
static pid_t tracer_of(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return (pid_t)std::atoi(line.c_str() + 10);
    return 0;
}

bool release_held_call(pid_t pid) {
    pid_t tracer = tracer_of(pid);
    return tracer > 0 && kill(tracer, SIGTERM) == 0;
}
