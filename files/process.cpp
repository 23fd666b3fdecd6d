// process.cpp: the environment, running a program and waiting for it, and the local date.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "case_fold.h"
#include "error_words.h"
#include "files.h"
#include "names.h"
#include "process.h"
#include "result_codes.h"

extern char** environ;

// The longest program path taken: any that the system can open (an install path is not cut).
constexpr int program_path_limit = PATH_MAX - 1;
constexpr int command_line_limit = 126;
// Returned for a program that ended by a signal rather than with an exit status.
constexpr int killed_by_signal_status = io_general_failure;

// Copies at most limit characters of text into out (limit + 1 bytes).
static void copy_cut(char* out, const char* text, size_t limit) {
    size_t length = strnlen(text, limit);
    memcpy(out, text, length);
    out[length] = 0;
}

void get_env(const char* name, char value[env_value_size]) {
    char wanted[env_value_size];
    copy_cut(wanted, name, env_value_size - 1);
    for (char* c = wanted; *c; c++)
        *c = fold_case(*c);
    value[0] = 0;
    size_t length = strlen(wanted);
    if (length == 0 || strchr(wanted, '='))  // no environment name can equal it
        return;
    for (char** entry = environ; entry && *entry; entry++)
        if (strncmp(*entry, wanted, length) == 0 && (*entry)[length] == '=') {
            copy_cut(value, *entry + length + 1, env_value_size - 1);
            return;
        }
}

// The program's path, its command line and the argument list cut from it.
static char program_path[program_path_limit + 1];
static char resolved_path[program_path_limit + 1];
static char arguments[command_line_limit + 1];
static char* argument_list[command_line_limit / 2 + 3];

// Splits arguments at blanks (spaces and tabs) into argument_list after the program's path.
static void split_arguments() {
    int count = 0;
    argument_list[count++] = resolved_path;
    for (char* c = arguments; *c;) {
        while (*c == ' ' || *c == '\t')
            *c++ = 0;
        if (!*c)
            break;
        argument_list[count++] = c;
        while (*c && *c != ' ' && *c != '\t')
            c++;
    }
    argument_list[count] = nullptr;
}

// The signal that a started program gets when this program ends, however it ends (killed outright
// included): the interpreter's copy or sort is then stopped rather than left writing in the game
// directory on its own, and kscmd removes its temp on it.
constexpr int parent_death_signal = SIGTERM;

// Why the child of start_program could not become the program (an errno value), or 0. The child
// sets it before it ends: until then it shares this memory with its parent (vfork).
static volatile int start_error;

// In the child of vfork, from the fork to the program: default handling of every signal, the
// parent-death signal (given up when the parent is already gone), then the program with no
// signal blocked. Only system calls, which allocate nothing and take no lock. Never returns.
[[noreturn]] static void become_program(pid_t parent) {
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; signal_number++)
        sigaction(signal_number, &default_action, nullptr);  // SIGKILL, SIGSTOP: refused, as meant
    if (prctl(PR_SET_PDEATHSIG, parent_death_signal) != 0 || getppid() != parent) {
        start_error = ESRCH;
        _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(resolved_path, argument_list, environ);
    start_error = errno;
    _exit(127);
}

// Starts the program with default signal handling and no blocked signals, whatever this program
// has set for itself, in a child that ends with this program (parent_death_signal). Every signal
// is held back while the child shares this program's memory, so that no handler of this program
// runs in it. Returns 0 and the process id, or an errno value.
static int start_program(pid_t* pid) {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    start_error = 0;
    pid_t parent = getpid();
    pid_t child = vfork();
    if (child == 0)
        become_program(parent);
    int error = child < 0 ? errno : start_error;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error == 0) {
        *pid = child;
        return 0;
    }
    if (child > 0) {  // it ended at once: nothing of it is left behind
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            continue;
    }
    return error;
}

// Puts path, matched without regard to case, into resolved_path. Returns 0, 2 for an empty path,
// 3 for one longer than any the system takes, or the code of a way that could not be searched.
static int resolve_program(const char* path) {
    if (path[0] == 0)
        return io_file_not_found;
    if (strlen(path) > (size_t)program_path_limit)
        return io_path_not_found;
    copy_cut(program_path, path, program_path_limit);
    // Names are matched without regard to case only as far as the file layer's names reach; a
    // longer path (a deep install directory) is taken as it is spelled.
    if (strlen(program_path) < (size_t)file_name_size)
        return resolve_name(program_path, resolved_path, file_name_size);
    copy_cut(resolved_path, program_path, program_path_limit);
    return io_ok;
}

int check_program(const char* path) {
    int code = resolve_program(path);
    if (code)
        return code;
    struct stat st;
    // Missing anywhere on the way is "not found", as run_program reports a program it cannot find.
    if (stat(resolved_path, &st) < 0)
        return errno == ENOENT || errno == ENOTDIR ? io_file_not_found
                                                   : error_code_for(errno, false);
    if (!S_ISREG(st.st_mode))
        return io_access_denied;
    if (access(resolved_path, X_OK) < 0)
        return name_error_code(resolved_path, errno, false);
    return io_ok;
}

// The program that start_program_run started and wait_program_run has not yet waited for; -1
// when there is none. run_program waits for its own program, so that one started this way goes
// on beside it.
static pid_t running_pid = -1;

// Starts the program at path with the command line and stores its process id in *pid. Returns 0,
// or the code run_program gives for a program that could not be started.
static int start_run(const char* path, const char* command_line, pid_t* pid) {
    // The words after a run-time error name the program, and say that the code is its result.
    note_io_file(path);
    io_program_name = path;
    int code = resolve_program(path);
    if (code)
        return code;
    note_io_file(program_path);
    io_program_name = program_path;
    copy_cut(arguments, command_line, command_line_limit);
    split_arguments();
    fflush(nullptr);  // anything this program has buffered comes before the program's output
    if (start_program(pid) != 0)
        return io_file_not_found;
    return io_ok;
}

// Waits for the program pid (-1: none started) and returns its exit status, or the code of a
// program that ended by a signal or could not be waited for.
static int wait_run(pid_t pid) {
    if (pid < 0)
        return io_general_failure;
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return io_general_failure;
    return WIFEXITED(status) ? WEXITSTATUS(status) : killed_by_signal_status;
}

int start_program_run(const char* path, const char* command_line) {
    running_pid = -1;
    pid_t pid;
    int code = start_run(path, command_line, &pid);
    if (!code)
        running_pid = pid;
    return code;
}

int wait_program_run() {
    pid_t pid = running_pid;
    running_pid = -1;
    return wait_run(pid);
}

int run_program(const char* path, const char* command_line) {
    pid_t pid;
    int code = start_run(path, command_line, &pid);
    return code ? code : wait_run(pid);
}

void get_date(int* year, int* month, int* day, int* weekday) {
    time_t now = time(nullptr);
    struct tm local = {};
    local.tm_mday = 1;
    tzset();
    localtime_r(&now, &local);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    *weekday = local.tm_wday;
}
