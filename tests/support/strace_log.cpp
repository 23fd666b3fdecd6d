// strace_log.cpp: the reading of strace's logs.
#include "strace_log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "run.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Turns strace's text logs into TracedCall records and takes the argument text of those records
// apart. Each line first passes through joined_line, which holds back the first half of an
// interrupted call until its other half arrives, and parse_strace_log then splits the whole line
// into fields. The file readers feed that parser. Arguments stay as strace wrote them, escapes
// included, until strace_string or descriptor_path decodes them through decoded_quote.
const char unfinished_mark[] = " <unfinished ...>";
const char resumed_mark[] = "<... ";

// The pid that -f puts before a line, or 0.
int line_pid(const std::string& line) {
    return !line.empty() && std::isdigit((unsigned char)line[0]) ? std::atoi(line.c_str()) : 0;
}

// Joins the halves of a call cut in two: the first half of a line that ends unfinished is kept in
// pending (by pid) and "" comes back; a resumed half comes back as the whole line; any other line
// as it is.
std::string joined_line(const std::string& line, std::map<int, std::string>& pending) {
    int pid = line_pid(line);
    size_t mark = sizeof unfinished_mark - 1;
    if (line.size() > mark && line.compare(line.size() - mark, mark, unfinished_mark) == 0) {
        // Keyed by pid, since several processes can each have a call open at once. A line without
        // a pid uses key 0.
        pending[pid] = line.substr(0, line.size() - mark);
        return "";
    }
    size_t resumed = line.find(resumed_mark);
    size_t before = line.find_first_not_of("0123456789 ");
    // The mark counts only directly after the pid and blanks, so the same text inside a quoted
    // argument does not make a line a resumed half.
    if (resumed == std::string::npos || resumed != before)
        return line;
    size_t name_at = resumed + sizeof resumed_mark - 1;
    size_t name_end = line.find(' ', name_at);
    size_t rest_at = line.find('>', name_end);
    if (name_end == std::string::npos || rest_at == std::string::npos)
        return line;
    std::string rest = line.substr(rest_at + 1);
    auto first = pending.find(pid);
    // With no first half held, the name comes from the mark itself: "12 <... execve resumed>) = 0"
    // becomes "12 execve() = 0", which parses with empty arguments.
    if (first == pending.end())
        return line.substr(0, resumed) + line.substr(name_at, name_end - name_at) + "(" + rest;
    // "12 read(3, " held earlier and "12 <... read resumed>"x", 1) = 1" now give "12 read(3, "x",
    // 1) = 1". The entry is then erased so that the pid's next call starts afresh.
    std::string whole = first->second + rest;
    pending.erase(first);
    return whole;
}

}  // namespace

std::vector<TracedCall> parse_strace_log(const std::string& text) {
    std::vector<TracedCall> calls;
    std::map<std::pair<int, std::string>, int> counts;
    std::map<int, std::string> pending;
    std::stringstream in(text);
    std::string read_line;
    while (std::getline(in, read_line)) {
        std::string line = joined_line(read_line, pending);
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
        // Searched from the end, because the arguments may hold " = " themselves.
        size_t equals = line.rfind(" = ");
        // The letter test drops signal and exit lines, which begin with --- or +++, and also the
        // empty string returned for a held first half. The npos test must come before name_at is
        // used as an index.
        if (name_at == std::string::npos || !std::isalpha((unsigned char)line[name_at]) ||
            paren == std::string::npos || equals == std::string::npos || equals < paren)
            continue;
        // The last parenthesis before the equals sign closes the call, so nested ones stay in args
        // and the padding strace puts before " = " is left out.
        size_t close = line.rfind(')', equals);
        if (close == std::string::npos || close < paren)
            continue;
        TracedCall call;
        call.pid = pid;
        call.name = line.substr(name_at, paren - name_at);
        call.args = line.substr(paren + 1, close - paren - 1);
        std::string rest = line.substr(equals + 3);
        call.result = rest.substr(0, rest.find(' '));
        // For "-1 ENOENT (No such file or directory)", the text from offset 3 up to the next blank
        // is "ENOENT".
        if (call.result == "-1" && rest.size() > 3) {
            std::string after = rest.substr(3);
            call.error = after.substr(0, after.find(' '));
        }
        call.injected = line.find("(INJECTED)") != std::string::npos;
        // A new key starts at 0, so the first call of a name in a process gets 1. Lines skipped
        // above do not advance the count.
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
            // The number after the stem is stored first in the pair, so the sort is numeric: 999
            // comes before 1000, which sorting by file name would reverse.
            logs.push_back({std::atoi(name.c_str() + stem.size()), path});
        }
    }
    std::sort(logs.begin(), logs.end());
    std::vector<TracedCall> calls;
    for (const auto& [pid, path] : logs)
        for (TracedCall call : parse_strace_log(read_file(path))) {
            // Lines of a per-process log carry no pid, so the parser left 0 here. Each log is
            // parsed on its own, which keeps ordinals per process.
            call.pid = pid;
            calls.push_back(call);
        }
    return calls;
}

int call_fd(const TracedCall& call) {
    if (call.args.empty() || !std::isdigit((unsigned char)call.args[0]))
        return -1;
    // atoi stops at the first character that is not a digit, so "3</tmp/a>" gives 3, while
    // AT_FDCWD has already returned -1.
    return std::atoi(call.args.c_str());
}

std::string call_path(const TracedCall& call) {
    size_t open = call.args.find('"');
    // A missing opening quote passes npos on to close, so one test below covers both missing
    // quotes. The text comes back with its escapes undecoded.
    size_t close = open == std::string::npos ? open : call.args.find('"', open + 1);
    return close == std::string::npos ? "" : call.args.substr(open + 1, close - open - 1);
}

std::string call_second_path(const TracedCall& call) {
    size_t first = call.args.find('"');
    size_t first_end = first == std::string::npos ? first : call.args.find('"', first + 1);
    if (first_end == std::string::npos)
        return "";
    TracedCall rest = call;
    // Cutting the copy's arguments after the first closing quote makes the second string the first
    // one that call_path finds.
    rest.args = call.args.substr(first_end + 1);
    return call_path(rest);
}

// Walks the text once, tracking quotes and bracket depth, and cuts only at commas outside both:
// 3</a,b>, [1, 2], "c,d" gives three arguments. Quotes and brackets are kept in the pieces.
std::vector<std::string> call_arguments(const TracedCall& call) {
    std::vector<std::string> arguments;
    std::string current;
    int depth = 0;
    bool quoted = false;
    const std::string& a = call.args;
    for (size_t i = 0; i < a.size(); i++) {
        char c = a[i];
        if (quoted) {
            if (c == '\\' && i + 1 < a.size()) {
                current += c;
                current += a[++i];
                continue;
            }
            if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{' || c == '(' || c == '<') {
            depth++;
        } else if (c == ']' || c == '}' || c == ')' || c == '>') {
            depth--;
        } else if (c == ',' && depth == 0) {
            arguments.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty argument text gives an empty list, but after a comma the last piece is kept even when
    // it is empty.
    if (!current.empty() || !arguments.empty())
        arguments.push_back(current);
    for (std::string& argument : arguments) {
        size_t first = argument.find_first_not_of(' ');
        size_t last = argument.find_last_not_of(' ');
        argument = first == std::string::npos ? "" : argument.substr(first, last - first + 1);
    }
    return arguments;
}

namespace {

// The value of the hexadecimal digit c, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character of strace's one-letter escapes (\n...), keyed by the letter.
const std::map<char, char> letter_escapes = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'v', '\v'},
                                             {'f', '\f'}, {'a', '\a'}, {'b', '\b'}};

// Decodes the quoted text that starts at text[open] (a '"'), up to its closing quote; *end is the
// place after that quote.
std::string decoded_quote(const std::string& text, size_t open, size_t* end) {
    std::string bytes;
    size_t i = open + 1;
    while (i < text.size() && text[i] != '"') {
        char c = text[i++];
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (c != '\\' || i >= text.size()) {
            bytes += c;
            continue;
        }
        char e = text[i++];
        if (e == 'x' && i + 1 < text.size() && hex_digit(text[i]) >= 0 &&
            hex_digit(text[i + 1]) >= 0) {
            // Both digits were checked above, so -1 never enters the sum: \x41 gives 4 * 16 + 1 =
            // 65, the letter A.
            bytes += (char)(hex_digit(text[i]) * 16 + hex_digit(text[i + 1]));
            i += 2;
        } else if (e >= '0' && e <= '7') {
            int value = e - '0';
            // Takes at most two more octal digits, as strace may write fewer than three: \101
            // gives 65, and \0 before a letter gives a single zero byte.
            for (int n = 0; n < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; n++)
                value = value * 8 + (text[i++] - '0');
            bytes += (char)value;
        } else if (letter_escapes.count(e)) {
            bytes += letter_escapes.at(e);
        } else {
            // Other escaped characters, such as a quote or a backslash, stand for themselves.
            bytes += e;
        }
    }
    *end = i + 1;
    return bytes;
}

}  // namespace

std::string strace_string(const std::string& argument, bool* cut) {
    size_t open = argument.find('"');
    size_t end = 0;
    std::string bytes = open == std::string::npos ? "" : decoded_quote(argument, open, &end);
    // end is just past the closing quote, so for "abc"... the comparison starts at offset 5. An
    // argument without a quote gives false.
    if (cut)
        *cut = open != std::string::npos && argument.compare(end, 3, "...") == 0;
    return bytes;
}

std::string descriptor_path(const std::string& argument) {
    size_t open = argument.find('<');
    size_t close = argument.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    // The path is written as a quoted string would be, without the quotes.
    size_t end = 0;
    // The added quotes let decoded_quote do the work: 3</a\x20b> gives "/a b".
    return decoded_quote("\"" + argument.substr(open + 1, close - open - 1) + "\"", 0, &end);
}

bool strace_works() {
    // Tracing a trivial program tests both conditions at once; a strace that cannot start gives
    // status -1 and so false.
    return run_caught({"strace", "-qq", "-o", "/dev/null", "true"}).status == 0;
}
