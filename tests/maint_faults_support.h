// maint_faults_support.h: what the fault, crash and bad-input tests of ksmaint and kscmd share:
// whole files as byte strings, game directories with generated player files, programs run in a
// directory (under strace when asked), strace logs read back call by call, and a small pool that
// runs many independent cases at once.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_path.h"

namespace maint_faults {

namespace fs = std::filesystem;

extern "C" char** environ;

// ---------------------------------------------------------------------------------------------
// Files.

// The bytes of a whole file; `missing` when it cannot be opened (a directory, no such file).
inline const std::string missing = "<missing>";
inline std::string file_bytes(const fs::path& name) {
    std::error_code ec;
    if (!fs::is_regular_file(name, ec))
        return missing;
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in)
        return missing;
    std::string bytes((size_t)in.tellg(), '\0');
    in.seekg(0);
    in.read(bytes.data(), (std::streamsize)bytes.size());
    return bytes;
}

inline void put_file(const fs::path& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Where many game directories go: a memory file system when there is one with the room (the runs
// sync every file they write, which costs little there), else the temporary directory.
inline fs::path memory_files_base(uintmax_t room_needed = 256u << 20) {
    std::error_code ec;
    fs::space_info space = fs::space("/dev/shm", ec);
    if (!ec && space.available > room_needed && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// A fresh temporary directory under base (removed by the caller).
inline fs::path make_temp_dir(const std::string& stem, const fs::path& base = fs::temp_directory_path()) {
    std::string pattern = (base / (stem + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// Removes a directory tree when it goes out of scope, so that a test stopped half-way leaves none.
struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// Copies every regular file of from into the empty or new directory to.
inline void copy_files(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------------------------
// Player files.

constexpr int record_size = 136;

// count records of varied content: names (some with a display name), locations, levels, open and
// closed reset gates, nights counters around the retirement at 11; the ranges the program carries
// get random bytes.
inline std::string player_file(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve((size_t)count * record_size);
    for (int i = 0; i < count; i++) {
        std::string r(record_size, '\0');
        for (int b = 0; b < record_size; b += 4) {
            uint32_t bits = random();
            memcpy(&r[b], &bits, 4);
        }
        std::string name = "Player " + std::to_string(i);
        r[0] = (char)name.size();
        r.replace(1, name.size(), name);
        std::string shown = i % 4 == 0 ? "Shown " + std::to_string(i) : "";
        r[89] = (char)shown.size();
        r.replace(90, shown.size(), shown);
        auto word = [&](int at, int value) {
            r[at] = (char)(value & 0xFF);
            r[at + 1] = (char)((value >> 8) & 0xFF);
        };
        word(85, i % 3 == 0 ? 0 : 3);             // reset gate
        word(87, (int)(random() % 14) - 1);       // nights counter
        word(83, (int)(random() % 60) - 5);       // level
        uint32_t location = random() % 200000;    // six digits at most
        for (int b = 0; b < 4; b++)
            r[71 + b] = (char)(location >> (8 * b));
        bytes += r;
    }
    return bytes;
}

// The result of one night for the record at r (the rules that the unit tests check one by one),
// used here on records of random bytes.
inline std::string after_one_night(std::string r) {
    auto get16 = [&](int at) { return (uint16_t)((uint8_t)r[at] | (uint8_t)r[at + 1] << 8); };
    auto put16 = [&](int at, int value) {
        r[at] = (char)(value & 0xFF);
        r[at + 1] = (char)((value >> 8) & 0xFF);
    };
    if (get16(85) == 0) {
        put16(61, 100);
        put16(63, 0);
        put16(65, 0);
        int32_t location;
        memcpy(&location, &r[71], 4);
        if (location > 10) {
            location -= 10;
            memcpy(&r[71], &location, 4);
        }
        put16(79, 0);
        if ((int16_t)get16(83) > 1)
            put16(83, (int16_t)get16(83) - 1);
        put16(85, 3);
    }
    if ((int16_t)get16(87) >= 11) {
        r[0] = 0;
        return r;
    }
    put16(81, 25);
    put16(87, (int16_t)get16(87) + 1);
    put16(130, 0);
    return r;
}

// The player file after one night: after_one_night of every whole record.
inline std::string file_after_one_night(const std::string& records) {
    std::string after;
    after.reserve(records.size());
    for (size_t at = 0; at + record_size <= records.size(); at += record_size)
        after += after_one_night(records.substr(at, record_size));
    return after;
}

// The sort input line of a carried-forward record: location in six, the shown name cut at its
// field's room, "*", level; nothing for a free slot.
inline std::string sort_line(const std::string& r) {
    if (r[0] == 0)
        return "";
    int display = std::min((int)(uint8_t)r[89], 40);
    std::string shown = display > 0 ? r.substr(90, display) : r.substr(1, std::min((int)(uint8_t)r[0], 60));
    int32_t location;
    memcpy(&location, &r[71], 4);
    std::string number = std::to_string(location);
    int16_t level = (int16_t)((uint8_t)r[83] | (uint8_t)r[84] << 8);
    return std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number + shown + "*" +
           std::to_string(level) + "\r\n";
}

// The sort input of a player file: sort_line of every whole record, in file order.
inline std::string sort_input_of(const std::string& records) {
    std::string lines;
    for (size_t at = 0; at + record_size <= records.size(); at += record_size)
        lines += sort_line(records.substr(at, record_size));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Running programs.

struct RunResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

// The environment of the runs: this one without COMSPEC (ksmaint then runs the kscmd beside it),
// with the leak check off, as it cannot work under ptrace, plus extra entries.
inline std::vector<std::string> run_environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        if (entry.rfind("COMSPEC=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const std::string& entry : extra)
        env.push_back(entry);
    return env;
}

// Runs argv in directory dir with standard input from /dev/null and the outputs caught in the
// files out_base + ".out" / ".err", then waits for it.
inline RunResult run_program_in(const fs::path& dir, const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, const std::string& out_base) {
    RunResult result;
    std::string out_name = out_base + ".out", err_name = out_base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return result;
    int raw;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    if (WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        result.signal = WTERMSIG(raw);
    result.out = file_bytes(out_name);
    result.err = file_bytes(err_name);
    fs::remove(out_name);
    fs::remove(err_name);
    return result;
}

// True when strace can trace a program here (it is installed and ptrace is allowed).
inline bool strace_works() {
    fs::path dir = make_temp_dir("strace_probe");
    RunResult r = run_program_in(dir, {"strace", "-o", "/dev/null", "true"}, run_environment(),
                                 (dir / "probe").string());
    fs::remove_all(dir);
    return r.status == 0;
}

// The file system calls that the tests trace: every call that touches a file, a name or a
// directory in ksmaint and kscmd (the C library's and the loader's included).
inline const std::string traced_calls =
    "openat,newfstatat,getdents64,read,pread64,write,pwrite64,fsync,fdatasync,close,rename,"
    "renameat,renameat2,access,readlink,lseek,ftruncate,unlink,unlinkat,fchmod,fcntl,"
    "copy_file_range,fallocate,sync_file_range";

// A sanitizer's report in a run's standard error.
inline bool sanitizer_report(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// The code of the message "Runtime error NNN at XXXX:XXXX." CR LF, or -1 when text is not one.
inline int runtime_error_code(const std::string& text) {
    const std::string form = "Runtime error ddd at hhhh:hhhh.\r\n";
    if (text.size() != form.size())
        return -1;
    for (size_t i = 0; i < form.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        bool fits = form[i] == 'd'   ? c >= '0' && c <= '9'
                    : form[i] == 'h' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')
                                     : text[i] == form[i];
        if (!fits)
            return -1;
    }
    return std::stoi(text.substr(14, 3));
}

// ---------------------------------------------------------------------------------------------
// strace logs: one entry per completed call.

struct TracedCall {
    int pid = 0;         // the process, for the logs of several (read_traces)
    std::string name;    // "openat"
    std::string args;    // the text between the parentheses
    std::string result;  // "3", "0", "-1"
    std::string error;   // "ENOENT" when the call failed
    bool injected = false;
    std::string line;
};

// The calls of every process of a run traced with -ff -o prefix (one log per process, named
// prefix.PID), each process's calls in their order, the processes in the order they started.
inline std::vector<TracedCall> read_trace(const fs::path& log);
inline std::vector<TracedCall> read_traces(const fs::path& prefix) {
    std::vector<std::pair<int, fs::path>> logs;
    std::string stem = prefix.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(prefix.parent_path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) == 0)
            logs.push_back({std::atoi(name.c_str() + stem.size()), entry.path()});
    }
    std::sort(logs.begin(), logs.end());
    std::vector<TracedCall> calls;
    for (const auto& [pid, path] : logs)
        for (TracedCall call : read_trace(path)) {
            call.pid = pid;
            calls.push_back(call);
        }
    return calls;
}

inline std::vector<TracedCall> read_trace(const fs::path& log) {
    std::vector<TracedCall> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t paren = line.find('(');
        size_t equals = line.rfind(" = ");
        if (line.empty() || !std::isalpha((unsigned char)line[0]) || paren == std::string::npos ||
            equals == std::string::npos || equals < paren)
            continue;
        TracedCall call;
        call.name = line.substr(0, paren);
        size_t close = line.rfind(')', equals);
        call.args = line.substr(paren + 1, close == std::string::npos ? 0 : close - paren - 1);
        std::string rest = line.substr(equals + 3);
        call.result = rest.substr(0, rest.find(' '));
        if (call.result == "-1" && rest.size() > 3) {
            std::string after = rest.substr(3);
            call.error = after.substr(0, after.find(' '));
        }
        call.injected = line.find("(INJECTED)") != std::string::npos;
        call.line = line;
        calls.push_back(call);
    }
    return calls;
}

// The descriptor that a call works on (its first argument), or -1.
inline int call_fd(const TracedCall& call) {
    if (call.args.empty() || !std::isdigit((unsigned char)call.args[0]))
        return -1;
    return std::atoi(call.args.c_str());
}

// The first quoted string of a call's arguments (a path), or "".
inline std::string call_path(const TracedCall& call) {
    size_t open = call.args.find('"');
    size_t close = open == std::string::npos ? open : call.args.find('"', open + 1);
    return close == std::string::npos ? "" : call.args.substr(open + 1, close - open - 1);
}

// The second quoted string (the new name of a rename), or "".
inline std::string call_second_path(const TracedCall& call) {
    size_t first = call.args.find('"');
    size_t first_end = first == std::string::npos ? first : call.args.find('"', first + 1);
    if (first_end == std::string::npos)
        return "";
    TracedCall rest = call;
    rest.args = call.args.substr(first_end + 1);
    return call_path(rest);
}

// The result code that a failure of call with its error maps to (ENOSPC 101, EIO 160 for a
// write, sync, close, rename or an open for writing and 161 otherwise, EACCES 5, ENOENT 2).
inline int code_for(const TracedCall& call) {
    static const std::set<std::string> writing = {"write",     "pwrite64", "fsync",   "fdatasync",
                                                  "close",     "rename",   "renameat", "renameat2",
                                                  "ftruncate", "unlink",   "unlinkat", "fchmod",
                                                  "fchown"};
    if (call.error == "ENOSPC")
        return 101;
    if (call.error == "EACCES")
        return 5;
    if (call.error == "ENOENT")
        return 2;
    bool for_writing = writing.count(call.name) ||
                       (call.name == "openat" && (call.args.find("O_WRONLY") != std::string::npos ||
                                                  call.args.find("O_RDWR") != std::string::npos));
    return for_writing ? 160 : 161;
}
// The descriptors of a log, followed through openat and close: for every call, the path its
// descriptor was opened on and whether for writing.
struct OpenFile {
    std::string path;
    bool writing = false;
};

inline std::vector<OpenFile> files_of_calls(const std::vector<TracedCall>& calls) {
    std::map<std::pair<int, int>, OpenFile> open;  // (pid, descriptor)
    std::vector<OpenFile> files;
    for (const TracedCall& call : calls) {
        std::pair<int, int> fd{call.pid, call_fd(call)};
        files.push_back(fd.second >= 0 && open.count(fd) ? open[fd] : OpenFile{});
        if (call.name == "openat" && call.error.empty() && !call.injected) {
            OpenFile f;
            f.path = call_path(call);
            f.writing = call.args.find("O_WRONLY") != std::string::npos ||
                        call.args.find("O_RDWR") != std::string::npos;
            open[{call.pid, std::atoi(call.result.c_str())}] = f;
        }
        if (call.name == "close" && call.error.empty())
            open.erase(fd);
    }
    return files;
}

// ---------------------------------------------------------------------------------------------
// Many cases at once: run(i) for i in [0, count) on as many threads as the machine has cores.
inline void run_cases(size_t count, const std::function<void(size_t)>& run) {
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                run(i);
        });
    for (std::thread& t : pool)
        t.join();
}

// Problems found by cases on several threads, reported afterwards on the test's thread.
struct Findings {
    std::mutex lock;
    std::vector<std::string> list;
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(text);
    }
};

// ---------------------------------------------------------------------------------------------
// The news header that a run on the local date `when` writes.
inline std::string news_header(bool colour, time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local;
    localtime_r(&when, &local);
    std::string date = std::string(days[local.tm_wday]) + ", " + months[local.tm_mon] + " " +
                       std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
    return colour ? "\r\n\x16\x01\x03     Kestrel Shoals News for\r\n\x16\x01\x0E        " + date + "\r\n"
                  : "\r\n     Kestrel Shoals News for\r\n        " + date + "\r\n";
}

}  // namespace maint_faults
