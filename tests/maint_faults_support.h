// maint_faults_support.h: what the fault, crash, bad-input and shared-directory tests of ksmaint
// and kscmd share, on the common test support: game directories with generated player files and
// the night they must give, the environment of their runs, the calls traced and the code each
// failure must give, a run slowed under strace, and a small pool that runs many independent cases
// at once.
#pragma once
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
#include "support/files.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/runtime_error.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"

namespace maint_faults {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Files.

// Where many game directories go: a memory file system when there is one with the room (the runs
// sync every file they write, which costs little there), else the temporary directory.
inline fs::path memory_files_base(uintmax_t room_needed = 256u << 20) {
    std::error_code ec;
    fs::space_info space = fs::space("/dev/shm", ec);
    if (!ec && space.available > room_needed && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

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

// count records of varied content: names (some with a display name), locations, levels, open and
// closed reset gates, nights counters around the retirement at 11; the ranges the program carries
// get random bytes.
inline std::string player_file(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve((size_t)count * player_record_size);
    for (int i = 0; i < count; i++) {
        PlayerRecord r;
        for (int b = 0; b < player_record_size; b += 4) {
            uint32_t bits = random();
            memcpy(&r.bytes[b], &bits, 4);
        }
        put_player_text(r, player_at::name, "Player " + std::to_string(i));
        put_player_text(r, player_at::display_name, i % 4 == 0 ? "Shown " + std::to_string(i) : "");
        put_u16(r.bytes, player_at::reset_gate, i % 3 == 0 ? 0 : 3);
        put_u16(r.bytes, player_at::nights_counter, (uint16_t)((int)(random() % 14) - 1));
        put_u16(r.bytes, player_at::level, (uint16_t)((int)(random() % 60) - 5));
        put_i32(r.bytes, player_at::location, (int32_t)(random() % 200000));  // six digits at most
        bytes += record_bytes(r);
    }
    return bytes;
}

// The result of one night for the record at r (the rules that the unit tests check one by one),
// used here on records of random bytes.
inline std::string after_one_night(std::string bytes) {
    uint8_t* r = (uint8_t*)bytes.data();
    if (get_u16(r, player_at::reset_gate) == 0) {
        put_u16(r, player_at::reset_meter, 100);
        put_u16(r, player_at::reset_tally_a, 0);
        put_u16(r, player_at::reset_tally_b, 0);
        int32_t location = get_i32(r, player_at::location);
        if (location > 10)
            put_i32(r, player_at::location, location - 10);
        put_u16(r, player_at::reset_tally_c, 0);
        int16_t level = get_i16(r, player_at::level);
        if (level > 1)
            put_u16(r, player_at::level, (uint16_t)(level - 1));
        put_u16(r, player_at::reset_gate, 3);
    }
    int16_t nights = get_i16(r, player_at::nights_counter);
    if (nights >= 11) {
        r[player_at::name] = 0;
        return bytes;
    }
    put_u16(r, player_at::nightly_allowance, 25);
    put_u16(r, player_at::nights_counter, (uint16_t)(nights + 1));
    put_u16(r, player_at::nightly_tally, 0);
    return bytes;
}

// A small game directory: 30 players of seed 3, news of the day, yesterday's news and last
// night's bulletin.
inline void lay_out_small_game(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "KSPLAYER.DAT", player_file(30, 3));
    write_file(dir / "KSMSGTXT.ANS", "colour news of the day\r\n");
    write_file(dir / "ksmsgtxt.asc", "plain news of the day\r\n");
    write_file(dir / "KSYESTER.ANS", "older colour news\r\n");
    write_file(dir / "KSYESTER.Asc", "older plain news\r\n");
    write_file(dir / "KStop5.ans", "last night's bulletin\r\n");
}

// The player file after one night: after_one_night of every whole record.
inline std::string file_after_one_night(const std::string& records) {
    std::string after;
    after.reserve(records.size());
    for (size_t at = 0; at + player_record_size <= records.size(); at += player_record_size)
        after += after_one_night(records.substr(at, player_record_size));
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
    for (size_t at = 0; at + player_record_size <= records.size(); at += player_record_size)
        lines += sort_line(records.substr(at, player_record_size));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Running programs.

// How ksmaint and kscmd run here: in dir, without COMSPEC (ksmaint then runs the kscmd beside
// it), with the leak check off, as it cannot work under ptrace, plus the extra entries.
inline RunOptions maint_run(const fs::path& dir, const std::vector<std::string>& extra = {}) {
    RunOptions options;
    options.directory = dir.string();
    options.unset = {"COMSPEC"};
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    return options;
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

// ksmaint under strace, each read of a block slowed by delay_us, so that the game has time to
// write during the pass.
inline std::vector<std::string> slowed_ksmaint(int delay_us) {
    return {"strace", "-o", "/dev/null", "-e", "trace=pread64", "-e",
            "inject=pread64:delay_exit=" + std::to_string(delay_us), ks_program("ksmaint")};
}

// ---------------------------------------------------------------------------------------------
// The moments of a traced run, and what a failure there must leave.

// The errors injected into each call in turn.
inline const char* const injected_errors[] = {"ENOSPC", "EIO", "EACCES", "ENOENT"};

// One call that a run makes, as strace's injection names it: the when-th call of that name,
// counted from the start of the process.
struct CallMoment {
    std::string name;
    int when;
    std::string line;  // as the reference run logged it
};

// The calls of a traced run from its first call that satisfies starts (the program's own work;
// the loader's and the sanitizer's calls before it are left out).
inline std::vector<CallMoment> moments_from(const std::vector<TracedCall>& calls,
                                            const std::function<bool(const TracedCall&)>& starts) {
    std::map<std::string, int> counts;
    std::vector<CallMoment> moments;
    bool started = false;
    for (const TracedCall& call : calls) {
        int when = ++counts[call.name];
        started = started || starts(call);
        if (started)
            moments.push_back({call.name, when, call.line});
    }
    return moments;
}

// Whether call, on the file its descriptor was opened on, changes what is on disk: a write, a
// sync, a rename, a truncation, or the close of a file open for writing.
inline bool writes_data(const TracedCall& call, const OpenFile& file) {
    static const std::set<std::string> always = {"fsync", "fdatasync", "pwrite64",  "rename",
                                                 "renameat", "renameat2", "ftruncate", "fchmod",
                                                 "copy_file_range"};
    if (always.count(call.name))
        return true;
    if (call.name == "write")
        return call_fd(call) > 2;
    return call.name == "close" && file.writing;
}

// The failing call that ended a run: the last injected one but a write to the console or of the
// run-time error's message.
inline int deciding_call(const std::vector<TracedCall>& calls) {
    int found = -1;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i].injected && !(calls[i].name == "write" && call_fd(calls[i]) <= 2))
            found = (int)i;
    return found;
}

// kscmd's own work starts when it looks at its standard streams.
inline bool starts_kscmd(const TracedCall& call) {
    return call.name == "fcntl" && call.args.rfind("0, F_GETFD", 0) == 0;
}

// The temps beside a target (".kstmp-" and six characters) in dir.
inline std::vector<std::string> temps_in(const fs::path& dir) {
    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".kstmp-", 0) == 0)
            temps.push_back(entry.path().filename().string());
    return temps;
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
