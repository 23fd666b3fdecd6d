// strace_log.cpp: the reading of strace's logs.
#include "strace_log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "test_files.h"
#include "run.h"

namespace fs = std::filesystem;

std::vector<TracedCall> parse_strace_log(const std::string& text) {
    std::vector<TracedCall> calls;
    std::map<std::pair<int, std::string>, int> counts;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t name_at = 0;
        int pid = 0;
        if (!line.empty() && std::isdigit((unsigned char)line[0])) {
            name_at = line.find_first_not_of("0123456789");
            if (name_at == std::string::npos || line[name_at] != ' ')
                continue;
            pid = std::atoi(line.c_str());
            name_at = line.find_first_not_of(' ', name_at);
        }
        size_t paren = line.find('(', name_at);
        size_t equals = line.rfind(" = ");
        if (name_at == std::string::npos || !std::isalpha((unsigned char)line[name_at]) ||
            paren == std::string::npos || equals == std::string::npos || equals < paren)
            continue;
        size_t close = line.rfind(')', equals);
        if (close == std::string::npos || close < paren)
            continue;
        TracedCall call;
        call.pid = pid;
        call.name = line.substr(name_at, paren - name_at);
        call.args = line.substr(paren + 1, close - paren - 1);
        std::string rest = line.substr(equals + 3);
        call.result = rest.substr(0, rest.find(' '));
        if (call.result == "-1" && rest.size() > 3) {
            std::string after = rest.substr(3);
            call.error = after.substr(0, after.find(' '));
        }
        call.injected = line.find("(INJECTED)") != std::string::npos;
        call.ordinal = ++counts[{pid, call.name}];
        call.line = line;
        calls.push_back(call);
    }
    return calls;
}

std::vector<TracedCall> read_strace_log(const std::string& path) {
    return parse_strace_log(read_file(path));
}

std::vector<TracedCall> read_strace_logs(const std::string& prefix) {
    fs::path base = prefix;
    std::vector<std::pair<int, std::string>> logs;
    std::string stem = base.filename().string() + ".";
    for (const std::string& name : directory_entries(base.parent_path())) {
        if (name.rfind(stem, 0) == 0) {
            std::string path = (base.parent_path() / name).string();
            logs.push_back({std::atoi(name.c_str() + stem.size()), path});
        }
    }
    std::sort(logs.begin(), logs.end());
    std::vector<TracedCall> calls;
    for (const auto& [pid, path] : logs)
        for (TracedCall call : parse_strace_log(read_file(path))) {
            call.pid = pid;
            calls.push_back(call);
        }
    return calls;
}

int call_fd(const TracedCall& call) {
    if (call.args.empty() || !std::isdigit((unsigned char)call.args[0]))
        return -1;
    return std::atoi(call.args.c_str());
}

std::string call_path(const TracedCall& call) {
    size_t open = call.args.find('"');
    size_t close = open == std::string::npos ? open : call.args.find('"', open + 1);
    return close == std::string::npos ? "" : call.args.substr(open + 1, close - open - 1);
}

std::string call_second_path(const TracedCall& call) {
    size_t first = call.args.find('"');
    size_t first_end = first == std::string::npos ? first : call.args.find('"', first + 1);
    if (first_end == std::string::npos)
        return "";
    TracedCall rest = call;
    rest.args = call.args.substr(first_end + 1);
    return call_path(rest);
}

bool strace_works() {
    return run_caught({"strace", "-qq", "-o", "/dev/null", "true"}).status == 0;
}
