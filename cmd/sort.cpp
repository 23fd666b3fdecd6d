// sort.cpp: the SORT command: the lines of its input in ascending order, or descending with "/r",
// compared as whole lines of unsigned bytes (a line that is the start of a longer one sorts below
// it). Lines end at CR LF; a CR or an LF alone is an ordinary byte of its line, as the game's text
// files read it. The whole input is held in memory (up to 4 GiB). The lines are ordered by a key
// packed from their leading bytes (SortKey), sorted in radix passes, and by comparison of the
// bytes past the key where keys are alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"

std::vector<uint8_t, SortAllocator<uint8_t>> sort_text;
std::vector<SortLine, SortAllocator<SortLine>> sort_lines;

namespace {

constexpr size_t read_chunk = 1 << 20;
// Arrays from this size on are mapped from the system on their own.
constexpr size_t huge_page = 2 << 20;
constexpr size_t max_sort_input = 0xFFFFFFFFu;

// How many bytes from the start of the window the key may cover.
constexpr int key_window = 24;
// A prefix shared by every line that is at least this long moves the window past it.
constexpr uint32_t window_move = 8;
// The first lines noted over the whole window, to see how much of it the key can use.
constexpr size_t window_sample = 4096;

// What the lines hold in the key window: for each of its positions, the bytes met there, and the
// shortest line (a line that ends before a position has "no byte" there, below every byte).
struct WindowBytes {
    uint32_t from;   // the window starts here; the bytes before it are alike in every line
    uint32_t width;  // positions noted
    uint32_t shortest;
    uint32_t common;  // the length of the prefix every line shares
    bool seen[key_window][256];
};

// The key: the bytes of each line from key.from to key.end, each replaced by its rank among what
// the lines hold at that position, in as few bits as those ranks need, packed from the most
// significant bit down. Comparing two keys as numbers compares those bytes as unsigned bytes, a
// line that has ended below any byte; lines whose keys are equal are alike up to key.end (or
// both end before it at the same place).
struct SortKey {
    uint64_t from, end;  // 64 bits, as a line may reach up to 4 GiB and the key past it
    int fields;  // positions that take bits (the others hold the same in all lines)
    uint8_t position[key_window];    // of each field, from key.from
    uint64_t part[key_window][256];  // for each field, the rank of each byte shifted into place
    bool descending;  // the keys are inverted, so that ascending keys give this order
};

WindowBytes window;
SortKey key;

// Notes the bytes of the line sort_text[start, start + length) that fall in the key window.
void note_window_bytes(uint64_t start, uint32_t length) {
    const uint8_t* bytes = sort_text.data() + start + window.from;
    uint32_t n = std::min(length - window.from, window.width);
    for (uint32_t p = 0; p < n; ++p) window.seen[p][bytes[p]] = true;
    window.shortest = std::min(window.shortest, length);
}

// Shortens window.common to what the line sort_text[start, start + length) shares with the first.
void note_common_prefix(uint64_t start, uint32_t length) {
    if (window.common == 0) return;
    const uint8_t* first = sort_text.data() + sort_lines[0].offset;
    const uint8_t* bytes = sort_text.data() + start;
    uint32_t n = std::min(window.common, length), c = 0;
    while (c < n && bytes[c] == first[c]) ++c;
    window.common = c;
}

// The bits that count values need.
int bits_for(int count) {
    int bits = 0;
    while ((1 << bits) < count) ++bits;
    return bits;
}

// The values position p of the window takes: the bytes met there, and "no byte" when a line
// ends at or before it.
int values_at(int p) {
    int count = window.shortest <= (uint64_t)window.from + (uint64_t)p ? 1 : 0;
    for (int b = 0; b < 256; ++b) count += window.seen[p][b];
    return count;
}

// How many positions of the window fit in a key of 64 bits, by what has been noted so far.
uint32_t positions_that_fit() {
    int used = 0;
    uint32_t p = 0;
    for (; p < window.width; ++p) {
        used += bits_for(values_at((int)p));
        if (used > 64) break;
    }
    return p;
}

// Adds the line sort_text[start, end) to sort_lines.
void add_line(uint64_t start, uint64_t end) {
    uint32_t length = (uint32_t)(end - start);
    if (sort_lines.empty()) window.common = length;
    sort_lines.push_back({0, (uint32_t)start, length});
    note_common_prefix(start, length);
    note_window_bytes(start, length);
    // The other lines can only add values, so the key will not reach further than the sample's.
    if (sort_lines.size() == window_sample) window.width = positions_that_fit();
}

// Starts the notes of the window bytes at from.
void start_key_window(uint32_t from) {
    window.from = from;
    window.width = key_window;
    window.shortest = UINT32_MAX;
    memset(window.seen, 0, sizeof window.seen);
}

// Moves the key window past a long prefix that all lines share, noting the bytes again.
void move_window_past_common_prefix() {
    if (window.common < window_move) return;
    uint32_t common = window.common;
    start_key_window(common);
    for (const SortLine& line : sort_lines) note_window_bytes(line.offset, line.length);
    window.common = common;
}

// Lays out the key from the window notes: ranks and places for as many positions as fit in 64
// bits.
void lay_out_key(bool descending) {
    key.from = window.from;
    key.fields = 0;
    key.descending = descending;
    int widths[key_window];
    int used = 0;
    uint32_t p = 0;
    for (; p < window.width; ++p) {
        int width = bits_for(values_at((int)p));
        if (used + width > 64) break;
        widths[p] = width;
        used += width;
    }
    key.end = key.from + p;
    int shift = 64;
    for (uint32_t q = 0; q < p; ++q) {
        if (widths[q] == 0) continue;
        shift -= widths[q];
        // A line that has ended ranks 0; the bytes met follow in their order.
        uint64_t rank = window.shortest <= (uint64_t)window.from + q ? 1 : 0;
        for (int b = 0; b < 256; ++b) {
            key.part[key.fields][b] = window.seen[q][b] ? rank++ << shift : 0;
        }
        key.position[key.fields++] = (uint8_t)q;
    }
}

// The key of the line (see SortKey).
uint64_t line_key(const SortLine& line) {
    const uint8_t* bytes = sort_text.data() + line.offset + key.from;
    uint32_t n = line.length - (uint32_t)key.from;  // every line reaches key.from
    uint64_t value = 0;
    // Where the line has ended its rank is 0.
    for (int f = 0; f < key.fields && key.position[f] < n; ++f)
        value |= key.part[f][bytes[key.position[f]]];
    return key.descending ? ~value : value;
}

// True when a comes before b in the order asked for; a and b agree in all bytes before depth, a
// line that has ended there as if zeros followed.
bool before_from(const SortLine& a, const SortLine& b, uint64_t depth) {
    const SortLine& low = key.descending ? b : a;
    const SortLine& high = key.descending ? a : b;
    uint32_t n = std::min(low.length, high.length);
    if (n > depth) {
        int r = memcmp(sort_text.data() + low.offset + depth,
                       sort_text.data() + high.offset + depth, n - depth);
        if (r != 0) return r < 0;
    }
    // Alike as far as the shorter goes: it is the start of the longer one.
    return low.length < high.length;
}

// Below this many lines, lines alike in their keys are sorted by comparing their bytes.
constexpr size_t compare_cutoff = 32;
// How far past the packed key lines alike in their keys are sorted by keys of 8 bytes, before
// the rest is left to comparison.
constexpr uint64_t byte_keys_reach = 512;

// The 8 bytes of the line from depth as a big-endian number, zeros past its end; inverted for a
// descending sort. Two lines alike before depth never have keys in the wrong order; equal keys
// leave the order to what follows (or to the lengths).
uint64_t bytes_key(const SortLine& line, uint64_t depth) {
    uint8_t head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (line.length > depth)
        memcpy(head, sort_text.data() + line.offset + depth,
               (size_t)std::min<uint64_t>(line.length - depth, 8));
    uint64_t value;
    memcpy(&value, head, 8);
    value = __builtin_bswap64(value);
    return key.descending ? ~value : value;
}

void sort_alike(SortLine* lines, size_t n, uint64_t depth);

// True when the key of a is below that of b.
constexpr auto key_before = [](const SortLine& a, const SortLine& b) { return a.key < b.key; };

// Sorts lines[0, n), which agree in all bytes before depth, by their keys, and each run of equal
// keys with sort_alike from depth.
void sort_by_keys(SortLine* lines, size_t n, uint64_t depth) {
    bool all_alike = true;
    for (size_t i = 1; i < n && all_alike; ++i) all_alike = lines[i].key == lines[0].key;
    if (!all_alike) std::sort(lines, lines + n, key_before);
    size_t start = 0;
    while (start < n) {
        size_t end = start + 1;
        while (end < n && lines[end].key == lines[start].key) ++end;
        if (end - start > 1) sort_alike(lines + start, end - start, depth);
        start = end;
    }
}

// Sorts lines[0, n), which agree in all bytes before depth (see before_from): few lines, or lines
// that all end before depth, by comparison; more by the keys of their next 8 bytes.
void sort_alike(SortLine* lines, size_t n, uint64_t depth) {
    bool go_on = false;
    for (size_t i = 0; i < n && !go_on; ++i) go_on = lines[i].length > depth;
    if (n < compare_cutoff || !go_on || depth >= key.end + byte_keys_reach) {
        auto before = [depth](const SortLine& a, const SortLine& b) {
            return before_from(a, b, depth);
        };
        std::sort(lines, lines + n, before);
        return;
    }
    for (size_t i = 0; i < n; ++i) lines[i].key = bytes_key(lines[i], depth);
    sort_by_keys(lines, n, depth + 8);
}

// The key is sorted on its top bits in passes of a digit each, least significant digit first;
// lines alike in all of them are then put in order by comparison.
constexpr int digit_bits = 11;
constexpr int digit_passes = 3;
constexpr int digits = 1 << digit_bits;
constexpr int sorted_shift = 64 - digit_bits * digit_passes;

// The digit of key for pass d (0 is the least significant digit sorted).
unsigned key_digit(uint64_t value, int d) {
    return (unsigned)(value >> (sorted_shift + digit_bits * d)) & (digits - 1);
}

// How many lines have each digit, for each pass; filled while the keys are made.
uint32_t digit_count[digit_passes][digits];

// Makes the key of every line and counts their digits.
void make_keys() {
    memset(digit_count, 0, sizeof digit_count);
    for (SortLine& line : sort_lines) {
        line.key = line_key(line);
        for (int d = 0; d < digit_passes; ++d) ++digit_count[d][key_digit(line.key, d)];
    }
}

// Moves from[0, n) to to[0, n) in the order of their digit for pass d, keeping the order of lines
// with the same digit.
void spread_by_digit(const SortLine* from, SortLine* to, size_t n, int d) {
    uint32_t next[digits];
    uint32_t sum = 0;
    for (int v = 0; v < digits; ++v) {
        next[v] = sum;
        sum += digit_count[d][v];
    }
    for (size_t i = 0; i < n; ++i) to[next[key_digit(from[i].key, d)]++] = from[i];
}

// Puts lines[0, n) in order: they are already in the order of the top bits of their keys, so
// only runs alike in those bits are sorted, by the rest of the key and then by what follows it.
void sort_runs(SortLine* lines, size_t n) {
    auto before = [](const SortLine& a, const SortLine& b) {
        return a.key != b.key ? a.key < b.key : before_from(a, b, key.end);
    };
    size_t start = 0;
    while (start < n) {
        size_t end = start + 1;
        uint64_t top = lines[start].key >> sorted_shift;
        while (end < n && lines[end].key >> sorted_shift == top) ++end;
        size_t m = end - start;
        if (m > 1 && m < compare_cutoff) std::sort(lines + start, lines + end, before);
        else if (m > 1) sort_by_keys(lines + start, m, key.end);
        start = end;
    }
}

}  // namespace

void* sort_memory(size_t bytes) {
    if (bytes < huge_page) {
        void* memory = malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return memory;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Only a hint: without huge pages the memory works the same.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void free_sort_memory(void* memory, size_t bytes) {
    if (bytes < huge_page) free(memory);
    else munmap(memory, bytes);
}

int read_sort_input(int fd) {
    sort_text.clear();
    struct stat st;
    size_t expected = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (size_t)st.st_size : 0;
    size_t used = 0;
    sort_text.resize(expected + 1);
    for (;;) {
        if (used == sort_text.size()) sort_text.resize(used + std::max(used, read_chunk));
        size_t got;
        int code = read_fully(fd, sort_text.data() + used, sort_text.size() - used, -1, &got);
        if (code != 0) return code;
        used += got;
        if (used < sort_text.size()) break;
    }
    sort_text.resize(used);
    // Lines are placed by 32-bit offsets.
    return used > max_sort_input ? cmd_out_of_memory : 0;
}

void split_sort_lines() {
    sort_lines.clear();
    sort_lines.reserve(sort_text.size() / 24 + 1);
    start_key_window(0);
    window.common = 0;
    const uint8_t* data = sort_text.data();
    uint64_t size = sort_text.size(), start = 0, pos = 0;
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
    move_window_past_common_prefix();
}

void order_sort_lines(bool descending) {
    lay_out_key(descending);
    make_keys();
    size_t n = sort_lines.size();
    std::vector<SortLine, SortAllocator<SortLine>> spare(n);
    for (int d = 0; d < digit_passes; ++d) {
        // A digit that all lines share needs no pass.
        if (n == 0 || digit_count[d][key_digit(sort_lines[0].key, d)] == n) continue;
        spread_by_digit(sort_lines.data(), spare.data(), n, d);
        sort_lines.swap(spare);
    }
    sort_runs(sort_lines.data(), n);
}

void write_sort_lines() {
    const uint8_t* data = sort_text.data();
    size_t n = sort_lines.size();
    // The lines lie scattered over the input: fetch a few ahead of the copy, at both ends, as a
    // line often spans two cache lines.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < n; ++i) {
        if (i + ahead < n) {
            const SortLine& next = sort_lines[i + ahead];
            __builtin_prefetch(data + next.offset);
            __builtin_prefetch(data + next.offset + next.length);
        }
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
        if (same_ignoring_case(word, "/r")) {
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

// The closed standard stream that the sort would read or write ("standard input", "standard
// output"), or nullptr: its lines must not be taken from, or go to, the /dev/null in its place.
const char* closed_stream_used(const CommandLine& line, const char* file) {
    if (!line.has_output && standard_stream_closed[STDOUT_FILENO]) return "standard output";
    if (!line.has_input && file == nullptr && standard_stream_closed[STDIN_FILENO])
        return "standard input";
    return nullptr;
}

// Reports the sort's failure with code; stream names the closed stream it concerns, or is nullptr.
void sort_failed(int code, const char* stream) {
    char message[message_size];
    snprintf(message, sizeof message, "kscmd: SORT: %s%s%s (code %d)", stream ? stream : "",
             stream ? ": " : "", code_text(code), code);
    report_failure(message);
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
    if (const char* stream = closed_stream_used(line, file)) {
        sort_failed(io_file_not_open, stream);
        return io_file_not_open;
    }
    int fd = input_fd;
    int code = file ? open_input_file(file, &fd) : 0;
    if (code == 0) code = sort_all(fd, descending);
    if (file && fd >= 0) close_descriptor(fd);
    if (code != 0) sort_failed(code, nullptr);
    return code;
}
