// sort.cpp: the SORT command: the lines of its input in ascending order, or descending with "/r",
// compared as whole lines of unsigned bytes (a line that is the start of a longer one sorts below
// it). Lines end at CR LF; a CR or an LF alone is an ordinary byte of its line, as the game's text
// files read it. The whole input is held in memory (up to 4 GiB).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"

std::vector<uint8_t> sort_input;
std::vector<SortLine> sort_lines;

namespace {

constexpr size_t read_chunk = 1 << 20;
constexpr size_t max_sort_input = 0xFFFFFFFFu;

// The first 8 bytes of the line at bytes as a big-endian number, zero bytes past its end.
uint64_t line_key(const uint8_t* bytes, uint32_t length) {
    uint8_t head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(head, bytes, length < 8 ? (size_t)length : 8);
    uint64_t key;
    memcpy(&key, head, 8);
    return __builtin_bswap64(key);
}

// Orders a and b as whole lines: negative, zero or positive, like memcmp.
int compare_lines(const SortLine& a, const SortLine& b) {
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    // Equal keys: the first min(length, 8) bytes of both are the same.
    uint32_t n = std::min(a.length, b.length);
    if (n > 8) {
        int r = memcmp(sort_input.data() + a.offset + 8, sort_input.data() + b.offset + 8, n - 8);
        if (r != 0) return r;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

bool line_before(const SortLine& a, const SortLine& b) { return compare_lines(a, b) < 0; }

// Below this many lines a bucket is sorted by comparison.
constexpr size_t radix_cutoff = 48;

// The key byte of line at shift.
unsigned key_byte(const SortLine& line, int shift) { return (unsigned)(line.key >> shift) & 0xFF; }

// Spreads from[0, n) into to[0, n) by their key byte at shift: bucket b ends up at
// to[start[b], start[b] + count[b]), in the order of the bytes.
void spread_by_byte(const SortLine* from, SortLine* to, size_t n, int shift,
                    const size_t count[256], size_t start[256]) {
    size_t next[256];
    size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        start[b] = next[b] = sum;
        sum += count[b];
    }
    for (size_t i = 0; i < n; ++i) to[next[key_byte(from[i], shift)]++] = from[i];
}

// Sorts the n lines at data ascending, all of them alike in the key bytes before `byte` (0 is the
// most significant); other has room for n lines, and the result goes there when to_other is set,
// else back into data. A most-significant-byte radix sort: each pass spreads a bucket by one key
// byte into the other array, so the two arrays take turns; small buckets, and lines whose whole
// keys are equal, go to the comparison.
void radix_sort(SortLine* data, SortLine* other, size_t n, int byte, bool to_other) {
    size_t count[256];
    for (; byte < 8 && n >= radix_cutoff; ++byte) {
        int shift = 56 - 8 * byte;
        memset(count, 0, sizeof count);
        for (size_t i = 0; i < n; ++i) ++count[key_byte(data[i], shift)];
        // A byte all of them share (the blanks before a location) needs no pass.
        if (count[key_byte(data[0], shift)] == n) continue;
        size_t start[256];
        spread_by_byte(data, other, n, shift, count, start);
        for (int b = 0; b < 256; ++b) {
            if (count[b] == 1 && !to_other) data[start[b]] = other[start[b]];
            if (count[b] > 1)
                radix_sort(other + start[b], data + start[b], count[b], byte + 1, !to_other);
        }
        return;
    }
    std::sort(data, data + n, line_before);
    if (to_other) memcpy(other, data, n * sizeof(SortLine));
}

// Adds the line sort_input[start, end) to sort_lines.
void add_line(uint64_t start, uint64_t end) {
    uint32_t length = (uint32_t)(end - start);
    sort_lines.push_back({line_key(sort_input.data() + start, length), (uint32_t)start, length});
}

}  // namespace

int read_sort_input(int fd) {
    sort_input.clear();
    struct stat st;
    size_t expected = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (size_t)st.st_size : 0;
    size_t used = 0;
    sort_input.resize(expected + 1);
    for (;;) {
        if (used == sort_input.size()) sort_input.resize(used + std::max(used, read_chunk));
        size_t got;
        int code = read_fully(fd, sort_input.data() + used, sort_input.size() - used, -1, &got);
        if (code != 0) return code;
        used += got;
        if (used < sort_input.size()) break;
    }
    sort_input.resize(used);
    // Lines are placed by 32-bit offsets.
    return used > max_sort_input ? cmd_out_of_memory : 0;
}

void split_sort_lines() {
    sort_lines.clear();
    sort_lines.reserve(sort_input.size() / 24 + 1);
    const uint8_t* data = sort_input.data();
    uint64_t size = sort_input.size(), start = 0, pos = 0;
    while (pos < size) {
        const void* lf = memchr(data + pos, '\n', size - pos);
        if (lf == nullptr) break;
        uint64_t at = (uint64_t)((const uint8_t*)lf - data);
        pos = at + 1;
        if (at > start && data[at - 1] == '\r') {
            add_line(start, at - 1);
            start = pos;
        }
    }
    if (start < size) add_line(start, size);
}

void order_sort_lines(bool descending) {
    std::vector<SortLine> spare(sort_lines.size());
    radix_sort(sort_lines.data(), spare.data(), sort_lines.size(), 0, false);
    // Equal lines are alike, so the reverse of the ascending order is the descending one.
    if (descending) std::reverse(sort_lines.begin(), sort_lines.end());
}

void write_sort_lines() {
    const uint8_t* data = sort_input.data();
    size_t n = sort_lines.size();
    // The lines lie scattered over the input: fetch a few ahead of the copy.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < n; ++i) {
        if (i + ahead < n) __builtin_prefetch(data + sort_lines[i + ahead].offset);
        output_line(data + sort_lines[i].offset, sort_lines[i].length);
    }
}

namespace {

// Reads the sort switches and the optional input file from the operands. Returns 0 or
// cmd_usage_error.
int read_sort_operands(const CommandLine& line, bool& descending, const char*& file) {
    descending = false;
    file = nullptr;
    for (int i = 0; i < line.operand_count; ++i) {
        const char* word = line.operands[i];
        if (same_word(word, "/r")) {
            descending = true;
        } else if (word[0] == '/' && strlen(word) == 2) {
            fprintf(stderr, "kscmd: SORT: unknown switch %s\n", word);
            return cmd_usage_error;
        } else if (file == nullptr && !line.has_input) {
            file = word;
        } else {
            fprintf(stderr, "kscmd: SORT takes one input\n");
            return cmd_usage_error;
        }
    }
    return 0;
}

// Reads, orders and queues the lines. Returns a code.
int sort_all(int fd, bool descending) {
    try {
        int code = read_sort_input(fd);
        if (code != 0) return code;
        split_sort_lines();
        order_sort_lines(descending);
        write_sort_lines();
        return 0;
    } catch (const std::bad_alloc&) {
        return cmd_out_of_memory;
    }
}

}  // namespace

int run_sort(const CommandLine& line, int input_fd) {
    bool descending;
    const char* file;
    if (int status = read_sort_operands(line, descending, file)) return status;
    int fd = input_fd;
    int code = file ? open_input_file(file, &fd) : 0;
    if (code == 0) code = sort_all(fd, descending);
    if (file && fd >= 0) close_descriptor(fd);
    if (code != 0) {
        char message[message_size];
        snprintf(message, sizeof message, "kscmd: SORT: %s (code %d)", code_text(code), code);
        report_failure(message);
    }
    return code;
}
