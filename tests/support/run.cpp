// run.cpp: starting programs for the tests. posix_spawn, as the fault and crash tests start
// thousands of runs from several threads of a large sanitized process; a file size limit takes a
// fork, since posix_spawn cannot set one.
#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_files.h"

// Runs a program as a child with chosen descriptors, environment and directory, and collects how
// it ended and what it wrote. run_caught opens the files, hands them to start_program, reaps the
// child with wait_program and only then reads the output back. A caller that uses start_program
// directly owns the child and has to pass its pid to wait_program, or it stays a zombie. The other
// functions look at processes through /proc, run a function in a fork, poll a condition and build
// shell text.
extern "C" char** environ;

namespace {

std::string entry_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// This process's environment without the names options unset or sets, then options.env.
std::vector<std::string> environment_of(const RunOptions& options) {
    // Names that options.env sets are taken out too: getenv returns the first match, so an
    // inherited entry left ahead of the new one would hide it.
    std::vector<std::string> taken_out = options.unset;
    for (const std::string& entry : options.env)
        taken_out.push_back(entry_name(entry));
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool out = false;
        for (const std::string& name : taken_out)
            out = out || entry_name(entry) == name;
        if (!out)
            env.push_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
}

// argv[0] as a path: itself when it has a slash, else the first match in PATH.
std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    // The search uses this process's PATH, even when options.env gives the child another.
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // at may equal the size, so that an empty last element counts as the current directory:
    // "/bin:" tries "/bin/NAME", then "./NAME" with at = 5, and ends at 6.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return name;
}

// The list points into strings, which must outlive it unchanged; the null pointer at its end is
// the terminator exec needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

std::string bytes_of(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    // The child wrote through a duplicate that shares this offset, so it stands at the end of the
    // output.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, (size_t)n);
    return bytes;
}

}  // namespace

// Returns the child's pid, or -1 if none was started. A negative descriptor means /dev/null; those
// passed in stay open and remain the caller's to close.
pid_t start_program(const std::vector<std::string>& argv, const RunOptions& options, int in_fd,
                    int out_fd, int err_fd) {
    if (argv.empty())
        return -1;
    // Everything that allocates is done before the fork, since another thread may hold the
    // allocator's lock at that moment.
    std::vector<std::string> args = argv, env = environment_of(options);
    std::vector<char*> arg_list = pointers(args), env_list = pointers(env);
    std::string path = program_path(argv[0]);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int fds[3] = {in_fd < 0 ? null_fd : in_fd, out_fd < 0 ? null_fd : out_fd,
                  err_fd < 0 ? null_fd : err_fd};
    pid_t pid = -1;
    if (options.file_size_limit >= 0) {
        // The limit survives the exec. Zero is a limit as well; only a negative value means none.
        rlimit limit = {(rlim_t)options.file_size_limit, (rlim_t)options.file_size_limit};
        pid = fork();
        if (pid == 0) {
            // Only calls that are safe between fork and exec in a process with threads.
            for (int i = 0; i < 3; i++)
                if (dup2(fds[i], i) < 0)
                    _exit(127);
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
                _exit(127);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
            execve(path.c_str(), arg_list.data(), env_list.data());
            // A failed exec here still gives the caller a pid, whose status is 127, whereas an
            // error from posix_spawn gives -1.
            _exit(127);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int i = 0; i < 3; i++)
            posix_spawn_file_actions_adddup2(&actions, fds[i], i);
        if (!options.directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, arg_list.data(), env_list.data()) !=
            0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    close(null_fd);
    return pid;
}

// An exit with 3 returns 3 and sets *signal to 0; a death by SIGKILL returns -1 and sets it to 9.
// If the wait itself fails, the result is -1 and *signal is left as it was.
int wait_program(pid_t pid, int* signal) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (signal)
        *signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Output goes to files rather than pipes, so the child cannot block on a full pipe while this
// process waits for it. input_path takes precedence over input.
RunResult run_caught(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int in = -1;
    if (!options.input_path.empty()) {
        in = open(options.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (!options.input.empty()) {
        in = unnamed_file();
        // The child shares the offset, so without the rewind it would read from the end and see no
        // input.
        if (in >= 0 && (write(in, options.input.data(), options.input.size()) !=
                            (ssize_t)options.input.size() ||
                        lseek(in, 0, SEEK_SET) != 0)) {
            close(in);
            in = -1;
        }
    }
    int out = options.output_path.empty() ? unnamed_file()
                                          : open(options.output_path.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = unnamed_file();
    // Tells input that could not be prepared from none asked for; in is -1 in both cases, but only
    // the second may run, with /dev/null.
    bool input_ready = in >= 0 || (options.input.empty() && options.input_path.empty());
    bool ready = out >= 0 && err >= 0 && input_ready;
    pid_t pid = ready ? start_program(argv, options, in, out, err) : -1;
    if (pid > 0) {
        result.status = wait_program(pid, &result.signal);
        if (options.output_path.empty())
            result.out = bytes_of(out);
        result.err = bytes_of(err);
    }
    for (int fd : {in, out, err})
        if (fd >= 0)
            close(fd);
    return result;
}

RunResult run_shell(const std::string& command, const RunOptions& options) {
    return run_caught({"/bin/sh", "-c", command}, options);
}

// A zombie counts as not alive, although its /proc entry remains until it is reaped.
bool process_alive(pid_t pid) {
    // "PID (COMMAND) STATE ...": the state follows the last ")", as the command may hold one.
    std::string stat;
    char buffer[1024];
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n > 0)
        stat.assign(buffer, (size_t)n);
    // In "7 (a) b) S 1" the last ")" is at 7, so the state is at 9.
    size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size())
        return false;
    char state = stat[end + 2];
    return state != 'Z' && state != 'X';
}

int in_child(const std::function<int()>& body) {
    // Text still buffered at the fork would be in both processes and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return wait_program(pid);
}

// The condition is tested before the deadline, so it is tried at least once even with a timeout of
// 0, and once more after the last sleep.
bool wait_until(const std::function<bool()>& done, int timeout_ms, int poll_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep((useconds_t)poll_ms * 1000);
    }
}

bool waits_without_time_limit(pid_t tid) {
    // "NUMBER ARG1 ARG2 ARG3 ...": the call the thread is in and its arguments, or "running".
    std::string call = read_file("/proc/" + std::to_string(tid) + "/syscall");
    long number;
    unsigned long long fds, count, limit;
    // "running" has no number to read, so it fails here.
    if (std::sscanf(call.c_str(), "%ld %llx %llx %llx", &number, &fds, &count, &limit) != 4)
        return false;
#ifdef SYS_poll
    // The timeout is an int in a wider register; the casts keep its low 32 bits, so ffffffff and
    // ffffffffffffffff both read as -1.
    if (number == SYS_poll)
        return (int)(unsigned)limit < 0;  // a negative timeout: none
#endif
    return number == SYS_ppoll && limit == 0;  // no timespec: none
}

// Shell lines that append one line per run to log, each argument in brackets so that empty ones
// and spaces show: a and "b c" give [a][b c].
std::string log_arguments_lines(const std::string& log) {
    return "line=; for a in \"$@\"; do line=\"$line[$a]\"; done\n"
           "printf '%s\\n' \"$line\" >>" +
           shell_quote(log) + "\n";
}

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// reopens them: it's becomes 'it'\''s'. Empty text gives '', still one word.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
