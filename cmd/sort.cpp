// sort.cpp: the SORT command: the lines of its input in ascending order, or descending with "/r",
// compared as whole lines of unsigned bytes (a line that is the start of a longer one sorts below
// it). Lines end at CR LF; a CR or an LF alone is an ordinary byte of its line, as the game's text
// files read it. The whole input is held in memory (up to 4 GiB): a file is mapped, so that its
// bytes are the page cache's and no fresh memory is filled with a copy. The lines are ordered by a
// key packed from their leading bytes (SortKey), laid out from a sample of the lines so that each
// key is made as its line is found, spread into buckets by the key's top bits, each bucket split by
// the key's next bits into parts of a few lines, and these sorted by the key and by comparison of
// the bytes past it where keys are alike; the work is shared by as many threads as the process has
// cores, each taking a part of the input and then buckets in turn. Into a file, the sorted lines
// are written in parts at once, one for each worker, each at its place.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "case_fold.h"
#include "cmd.h"
#include "files.h"
#include "full_io.h"
#include "open_file.h"
#include "result_codes.h"

const uint8_t* sort_data;
uint64_t sort_size;
std::vector<uint8_t, SortAllocator<uint8_t>> sort_buffer;
std::vector<SortLine, SortAllocator<SortLine>> sort_lines;
int sort_threads;

namespace {

constexpr size_t read_chunk = 1 << 20;
// Arrays from this size on are mapped from the system on their own.
constexpr size_t own_mapping = 2 << 20;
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
//
// A key laid out from a sample of the lines (key.from_sample) is made as each line is found,
// without a pass that notes every line first. What the sample lacks at a position, a byte or the
// end of a line, ranks with what it lacks next to it, between the ranks of what it holds; such a
// rank is marked in the key's lowest bit (gap_mark) and ends the key, the bits after it left
// clear. Keys then still compare as the lines do, and lines whose keys are equal and marked are
// alike only up to key.from.
struct SortKey {
    uint64_t from, end;  // 64 bits, as a line may reach up to 4 GiB and the key past it
    int fields;          // positions that take bits (the others hold the same in all lines)
    uint8_t position[key_window];    // of each field, from key.from
    int bits;                        // the top bits of the key that the fields take
    uint64_t part[key_window][256];  // for each field, the rank of each byte shifted into place
    uint64_t ended[key_window];      // for each field, the rank of a line that ends before it
    bool descending;  // the keys are inverted, so that ascending keys give this order
    bool from_sample;
};

// The mark of a rank of what the sample lacks (see SortKey).
constexpr uint64_t gap_mark = 1;

WindowBytes window;  // what all lines hold, gathered from the workers' notes
SortKey key;

// Notes in w the bytes of the line sort_data[start, start + length) that fall in its window.
void note_window_bytes(WindowBytes& w, uint64_t start, uint32_t length) {
    const uint8_t* bytes = sort_data + start + w.from;
    uint32_t n = std::min(length - w.from, w.width);
    for (uint32_t p = 0; p < n; ++p)
        w.seen[p][bytes[p]] = true;
    w.shortest = std::min(w.shortest, length);
}

// The length of the prefix that the lines a and b share, at most limit.
uint32_t shared_prefix(const SortLine& a, const SortLine& b, uint32_t limit) {
    const uint8_t* x = sort_data + a.offset;
    const uint8_t* y = sort_data + b.offset;
    uint32_t n = std::min({limit, a.length, b.length}), c = 0;
    while (c < n && x[c] == y[c])
        ++c;
    return c;
}

// The bits that count values need.
int bits_for(int count) {
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

// Starts the notes of w at from.
void start_key_window(WindowBytes& w, uint32_t from) {
    w.from = from;
    w.width = key_window;
    w.shortest = UINT32_MAX;
    memset(w.seen, 0, sizeof w.seen);
}

// The ranks at position p of the window w: one for each thing met there (a line that ends, then
// each byte), and from a sample also one for each run of what was not met. Fills part and ended
// with them, shifted into place, when part is not nullptr; returns how many there are.
int ranks_at(const WindowBytes& w, int p, bool from_sample, uint64_t* part, uint64_t* ended,
             int shift) {
    if (part != nullptr) {
        memset(part, 0, 256 * sizeof *part);
        *ended = 0;
    }
    int ranks = 0;
    bool last_met = false;
    // v = -1 stands for the end of a line.
    for (int v = -1; v < 256; ++v) {
        bool met = v < 0 ? w.shortest <= (uint64_t)w.from + (uint64_t)p : w.seen[p][v];
        // Where every line was noted, what was not met is held by none.
        if (!met && !from_sample)
            continue;
        if (met || v < 0 || last_met)
            ++ranks;
        if (part != nullptr)
            *(v < 0 ? ended : &part[v]) = (uint64_t)(ranks - 1) << shift | (met ? 0 : gap_mark);
        last_met = met;
    }
    return ranks;
}

// How many positions of the window w fit in a key of 64 bits, by what has been noted so far.
uint32_t positions_that_fit(const WindowBytes& w) {
    int used = 0;
    uint32_t p = 0;
    for (; p < w.width; ++p) {
        used += bits_for(ranks_at(w, (int)p, false, nullptr, nullptr, 0));
        if (used > 64)
            break;
    }
    return p;
}

// Lays out the key from the window notes: ranks and places for as many positions as fit in 64
// bits, from a sample in 63 (see SortKey).
void lay_out_key(bool descending, bool from_sample) {
    key.from = window.from;
    key.fields = 0;
    key.descending = descending;
    key.from_sample = from_sample;
    int room = from_sample ? 63 : 64;
    int widths[key_window];
    int used = 0;
    uint32_t p = 0;
    for (; p < window.width; ++p) {
        int width = bits_for(ranks_at(window, (int)p, from_sample, nullptr, nullptr, 0));
        if (used + width > room)
            break;
        widths[p] = width;
        used += width;
    }
    key.end = key.from + p;
    key.bits = used;
    int shift = 64;
    for (uint32_t q = 0; q < p; ++q) {
        if (widths[q] == 0)
            continue;
        shift -= widths[q];
        int f = key.fields++;
        ranks_at(window, (int)q, from_sample, key.part[f], &key.ended[f], shift);
        key.position[f] = (uint8_t)q;
    }
}

// The key of the line (see SortKey).
uint64_t line_key(const SortLine& line) {
    const uint8_t* bytes = sort_data + line.offset + key.from;
    uint32_t n = line.length - (uint32_t)key.from;  // every line reaches key.from
    uint64_t value = 0;
    // Most lines reach past the key and hold what the sample held: their key at one go.
    if (line.length >= key.end) {
        for (int f = 0; f < key.fields; ++f)
            value |= key.part[f][bytes[key.position[f]]];
        if ((value & gap_mark) == 0 || !key.from_sample)
            return key.descending ? ~value : value;
        value = 0;
    }
    int f = 0;
    for (; f < key.fields && key.position[f] < n; ++f) {
        uint64_t part = key.part[f][bytes[key.position[f]]];
        value |= part;
        if ((part & gap_mark) != 0)
            break;
    }
    if (f < key.fields && key.position[f] >= n)
        value |= key.ended[f];
    return key.descending ? ~value : value;
}

// True when the key stopped at a rank of what its sample lacked.
bool key_marked(uint64_t value) {
    return key.from_sample && ((key.descending ? ~value : value) & gap_mark) != 0;
}

// True when a comes before b in the order asked for; a and b agree in all bytes before depth, a
// line that has ended there as if zeros followed.
bool before_from(const SortLine& a, const SortLine& b, uint64_t depth) {
    const SortLine& low = key.descending ? b : a;
    const SortLine& high = key.descending ? a : b;
    uint32_t n = std::min(low.length, high.length);
    if (n > depth) {
        int r = memcmp(sort_data + low.offset + depth, sort_data + high.offset + depth, n - depth);
        if (r != 0)
            return r < 0;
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
        memcpy(head, sort_data + line.offset + depth,
               (size_t)std::min<uint64_t>(line.length - depth, 8));
    uint64_t value;
    memcpy(&value, head, 8);
    value = __builtin_bswap64(value);
    return key.descending ? ~value : value;
}

void sort_alike(SortLine* lines, size_t n, uint64_t depth);

// True when the key of a is below that of b.
constexpr auto key_before = [](const SortLine& a, const SortLine& b) { return a.key < b.key; };

// Sorts each run of equal keys in lines[0, n), which are in the order of their keys, with
// sort_alike from depth; a run of packed keys (line_key) that are marked, from key.from.
void sort_equal_keys(SortLine* lines, size_t n, uint64_t depth, bool packed) {
    size_t start = 0;
    while (start < n) {
        size_t end = start + 1;
        while (end < n && lines[end].key == lines[start].key)
            ++end;
        if (end - start > 1)
            sort_alike(lines + start, end - start,
                       packed && key_marked(lines[start].key) ? key.from : depth);
        start = end;
    }
}

// Sorts lines[0, n), which agree in all bytes before depth, by their keys, and each run of equal
// keys with sort_equal_keys.
void sort_by_keys(SortLine* lines, size_t n, uint64_t depth, bool packed) {
    bool all_alike = true;
    for (size_t i = 1; i < n && all_alike; ++i)
        all_alike = lines[i].key == lines[0].key;
    if (!all_alike)
        std::sort(lines, lines + n, key_before);
    sort_equal_keys(lines, n, depth, packed);
}

// Sorts lines[0, n), which agree in all bytes before depth (see before_from): few lines, or lines
// that all end before depth, by comparison; more by the keys of their next 8 bytes.
void sort_alike(SortLine* lines, size_t n, uint64_t depth) {
    bool go_on = false;
    for (size_t i = 0; i < n && !go_on; ++i)
        go_on = lines[i].length > depth;
    if (n < compare_cutoff || !go_on || depth >= key.end + byte_keys_reach) {
        auto before = [depth](const SortLine& a, const SortLine& b) {
            return before_from(a, b, depth);
        };
        std::sort(lines, lines + n, before);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        lines[i].key = bytes_key(lines[i], depth);
    sort_by_keys(lines, n, depth + 8, false);
}

// ---------------------------------------------------------------------------------------------
// The work shared by the threads. Each worker takes the lines that start in its part of the input,
// finds them, notes their bytes, makes their keys and spreads them into the buckets; then the
// workers sort the buckets, taking them in turn. Between the steps all wait for the others, and
// one of them joins what they found (the steps of sort_phases).

// Each worker is given at least this much input, so that a small sort starts no threads.
constexpr uint64_t bytes_per_worker = 256 << 10;
constexpr int max_workers = 64;

struct SortWorker {
    uint64_t from, to;  // it takes the lines that start in [from, to)
    uint64_t first;     // its lines are found_lines[first, first + count)
    uint64_t count;
    uint32_t common;      // the prefix its lines share with its first one
    uint32_t* in_bucket;  // for each bucket, its lines there, then where the next one goes
    WindowBytes window;
};

SortWorker workers[max_workers];
int worker_count;
// The lines in the order of the input, before they are spread into sort_lines.
std::vector<SortLine, SortAllocator<SortLine>> found_lines;
// The workers' in_bucket, one row each; and where each bucket starts in sort_lines (one more at
// the end: the number of lines).
std::vector<uint32_t, SortAllocator<uint32_t>> bucket_rows;
std::vector<uint32_t, SortAllocator<uint32_t>> bucket_start;
int bucket_bits;
std::atomic<uint32_t> next_bucket;
bool sort_descending;
// The key laid out from the sample did not serve every line: it is laid out again from all.
bool key_redone;
// What went wrong in a step, for order_sort_lines to return: cmd_out_of_memory, or
// io_disk_read_error when the input was not the same in two looks at it.
std::atomic<int> sort_failure;

// Sixteen bytes, compared at once.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// The number of lines that start in sort_data[from, to): at 0, and after each CR LF.
uint64_t count_starts(uint64_t from, uint64_t to) {
    const uint8_t* d = sort_data;
    uint64_t n = from == 0 && to > 0 ? 1 : 0;
    uint64_t s = std::max<uint64_t>(from, 2);
    // Sixteen places at a time, each counted in its byte of sum (at most 255 rounds).
    while (s + 16 <= to) {
        Bytes16 sum = {};
        for (int round = 0; round < 255 && s + 16 <= to; ++round, s += 16) {
            Bytes16 lf, cr;
            memcpy(&lf, d + s - 1, 16);
            memcpy(&cr, d + s - 2, 16);
            sum -= (Bytes16)((lf == '\n') & (cr == '\r'));
        }
        for (int i = 0; i < 16; ++i)
            n += sum[i];
    }
    for (; s < to; ++s)
        n += (d[s - 1] == '\n') & (d[s - 2] == '\r');
    return n;
}

// The place of the LF of the first CR LF whose LF is at p (1 or more) or after; sort_size when
// there is none.
uint64_t next_line_break(uint64_t p) {
    const uint8_t* d = sort_data;
    while (p < sort_size) {
        const void* lf = memchr(d + p, '\n', sort_size - p);
        if (lf == nullptr)
            break;
        uint64_t at = (uint64_t)((const uint8_t*)lf - d);
        if (d[at - 1] == '\r')
            return at;
        p = at + 1;
    }
    return sort_size;
}

// The first place at or after from where a line starts (sort_size when none does).
uint64_t first_start(uint64_t from) {
    if (from == 0)
        return 0;
    // A line starts after the LF of a CR LF, so the LF is at from - 1 or later.
    uint64_t lf = next_line_break(std::max<uint64_t>(from, 2) - 1);
    return lf < sort_size ? lf + 1 : sort_size;
}

// Where the line that starts at start ends: at its CR LF, or at the end of the input.
uint64_t line_end(uint64_t start) {
    uint64_t lf = next_line_break(start + 1);
    return lf < sort_size ? lf - 1 : sort_size;
}

// Gives the workers equal parts of the input.
void divide_input() {
    for (int t = 0; t < worker_count; ++t) {
        workers[t].from = sort_size * (uint64_t)t / (uint64_t)worker_count;
        workers[t].to = sort_size * (uint64_t)(t + 1) / (uint64_t)worker_count;
    }
}

// Step 1: counts the worker's lines.
void count_lines(SortWorker& w) {
    w.count = count_starts(w.from, w.to);
}

// The sample the key is first laid out from: runs of lines from places spread over the input.
constexpr int sample_runs = 64;
constexpr int lines_per_sample_run = 128;
SortLine sample[sample_runs * lines_per_sample_run];

// Lays out the key from the sample's notes, the window past the prefix all its lines share when
// that is long enough to move it.
void lay_out_key_from_sample() {
    size_t n = 0;
    uint32_t common = 0;
    uint64_t resume = 0;  // where the last run ended: runs do not take a line twice
    for (int r = 0; r < sample_runs; ++r) {
        uint64_t start = std::max(first_start(sort_size * (uint64_t)r / sample_runs), resume);
        for (int k = 0; k < lines_per_sample_run && start < sort_size; ++k) {
            uint64_t end = line_end(start);
            sample[n] = {0, (uint32_t)start, (uint32_t)(end - start)};
            common = n == 0 ? sample[0].length : shared_prefix(sample[0], sample[n], common);
            ++n;
            start = end == sort_size ? end : end + 2;
        }
        resume = start;
    }
    start_key_window(window, n > 0 && common >= window_move ? common : 0);
    for (size_t i = 0; i < n; ++i)
        note_window_bytes(window, sample[i].offset, sample[i].length);
    lay_out_key(sort_descending, true);
}

// Makes room to count the lines in buckets: about 16 lines to a bucket, up to 2^12 buckets (few
// enough that the lines spread into them go to places the cache holds; a bucket of many lines is
// split further when it is sorted).
void make_bucket_room(uint64_t lines) {
    bucket_bits = std::clamp(bits_for((int)std::min<uint64_t>(lines / 16 + 1, 1 << 12)), 1, 12);
    size_t buckets = (size_t)1 << bucket_bits;
    bucket_rows.resize(buckets * (size_t)worker_count);
    bucket_start.resize(buckets + 1);
    for (int t = 0; t < worker_count; ++t)
        workers[t].in_bucket = bucket_rows.data() + buckets * t;
}

// Then: gives each worker its place in found_lines, makes room for the lines and their buckets,
// and lays out the key from a sample.
void place_workers() {
    uint64_t n = 0;
    for (int t = 0; t < worker_count; ++t) {
        workers[t].first = n;
        n += workers[t].count;
    }
    try {
        found_lines.resize(n);
        sort_lines.resize(n);
        make_bucket_room(n);
    } catch (const std::bad_alloc&) {
        sort_failure = cmd_out_of_memory;
        return;
    }
    lay_out_key_from_sample();
}

// The bucket of a key: its top bits.
size_t bucket_of(uint64_t value) {
    return (size_t)(value >> (64 - bucket_bits));
}

// Step 2: finds the worker's lines and the prefix they share, makes their keys and counts them in
// each bucket.
void find_lines(SortWorker& w) {
    SortLine* lines = found_lines.data() + w.first;
    memset(w.in_bucket, 0, sizeof(uint32_t) << bucket_bits);
    w.common = 0;
    uint64_t start = first_start(w.from), k = 0;
    while (start < w.to) {
        // Another writer may have changed the file since it was counted.
        if (k == w.count)
            break;
        uint64_t end = line_end(start);
        uint32_t length = (uint32_t)(end - start);
        SortLine& line = lines[k];
        line = {0, (uint32_t)start, length};
        w.common = k == 0 ? length : shared_prefix(lines[0], line, w.common);
        // A line shorter than the sample's shared prefix has no key from it; it makes the key
        // be laid out again.
        if (length >= key.from) {
            line.key = line_key(line);
            ++w.in_bucket[bucket_of(line.key)];
        }
        ++k;
        start = end == sort_size ? end : end + 2;
    }
    if (k != w.count)
        sort_failure = io_disk_read_error;
}

// Then: the prefix that every line shares; past one of window_move bytes the window moves. Where
// the sample's window was not that one, the key is laid out again from all the lines.
void join_common_prefix() {
    const SortLine* first = nullptr;
    uint32_t common = UINT32_MAX;
    for (int t = 0; t < worker_count; ++t) {
        const SortWorker& w = workers[t];
        if (w.count == 0)
            continue;
        const SortLine& line = found_lines[w.first];
        if (first == nullptr)
            first = &line;
        common = shared_prefix(*first, line, std::min(common, w.common));
    }
    uint32_t from = first != nullptr && common >= window_move ? common : 0;
    key_redone = from != key.from;
    window.from = from;
}

// Step 3, where the key is laid out again: notes the bytes of the worker's lines in the window.
void note_lines(SortWorker& w) {
    if (!key_redone)
        return;
    start_key_window(w.window, window.from);
    for (uint64_t i = 0; i < w.count; ++i) {
        const SortLine& line = found_lines[w.first + i];
        note_window_bytes(w.window, line.offset, line.length);
        // The other lines can only add values, so the key will not reach further than these'.
        if (i + 1 == window_sample)
            w.window.width = positions_that_fit(w.window);
    }
}

// Then: joins the workers' notes and lays out the key from them.
void join_notes() {
    if (!key_redone)
        return;
    start_key_window(window, window.from);
    for (int t = 0; t < worker_count; ++t) {
        const WindowBytes& w = workers[t].window;
        if (workers[t].count == 0)
            continue;
        window.width = std::min(window.width, w.width);
        window.shortest = std::min(window.shortest, w.shortest);
        for (int p = 0; p < key_window; ++p)
            for (int b = 0; b < 256; ++b)
                window.seen[p][b] |= w.seen[p][b];
    }
    lay_out_key(sort_descending, false);
}

// Step 4, where the key was laid out again: makes the keys of the worker's lines and counts them
// in each bucket.
void count_buckets(SortWorker& w) {
    if (!key_redone)
        return;
    memset(w.in_bucket, 0, sizeof(uint32_t) << bucket_bits);
    for (uint64_t i = w.first; i < w.first + w.count; ++i) {
        SortLine& line = found_lines[i];
        line.key = line_key(line);
        ++w.in_bucket[bucket_of(line.key)];
    }
}

// Then: where each bucket starts, and in it each worker's lines, in the order of the workers.
void place_buckets() {
    uint32_t at = 0;
    size_t buckets = (size_t)1 << bucket_bits;
    for (size_t b = 0; b < buckets; ++b) {
        bucket_start[b] = at;
        for (int t = 0; t < worker_count; ++t) {
            uint32_t count = workers[t].in_bucket[b];
            workers[t].in_bucket[b] = at;
            at += count;
        }
    }
    bucket_start[buckets] = at;
    next_bucket = 0;
}

// Step 5: moves the worker's lines to their buckets in sort_lines.
void spread_lines(SortWorker& w) {
    SortLine* to = sort_lines.data();
    for (uint64_t i = w.first; i < w.first + w.count; ++i) {
        const SortLine& line = found_lines[i];
        to[w.in_bucket[bucket_of(line.key)]++] = line;
    }
}

// Then: nothing to join.
void no_join() {}

// A part of more lines than this is spread by the key's next bits rather than sorted whole.
constexpr size_t split_from = 48;
// Up to this many lines a part is spread through a room of the worker's own; a larger one (many
// lines alike in their first bytes), or any where the room could not be had, in place, which is
// slower.
constexpr size_t split_room = 1 << 14;

// Sorts lines[0, n), whose keys agree in their top used bits: many lines are moved into parts by
// the bits that follow, about two lines to a part, and each large part sorted the same way; once
// every part is small, one insertion sort puts them all in order.
void sort_bucket(SortLine* lines, size_t n, int used, SortLine* room) {
    if (n < split_from || used >= key.bits) {
        sort_by_keys(lines, n, key.end, true);
        return;
    }
    int bits = std::min({bits_for((int)std::min<size_t>(n / 2, 1 << 8)), 8, key.bits - used});
    int shift = 64 - used - bits;
    uint32_t mask = (1u << bits) - 1;
    auto digit = [shift, mask](const SortLine& line) {
        return (uint32_t)(line.key >> shift) & mask;
    };
    // end[d]: where part d ends; next[d]: the next place for a line of it.
    size_t end[256] = {}, next[256];
    for (size_t i = 0; i < n; ++i)
        ++end[digit(lines[i])];
    size_t at = 0;
    for (uint32_t d = 0; d <= mask; ++d) {
        next[d] = at;
        at += end[d];
        end[d] = at;
    }
    if (room != nullptr && n <= split_room) {
        for (size_t i = 0; i < n; ++i)
            room[next[digit(lines[i])]++] = lines[i];
        memcpy(lines, room, n * sizeof *lines);
    } else {
        // Each line taken out is swapped along into its part until one of this part comes back.
        for (uint32_t d = 0; d <= mask; ++d) {
            while (next[d] < end[d]) {
                SortLine line = lines[next[d]];
                for (uint32_t k = digit(line); k != d; k = digit(line))
                    std::swap(line, lines[next[k]++]);
                lines[next[d]++] = line;
            }
        }
    }
    size_t start = 0;
    bool all_small = true;
    for (uint32_t d = 0; d <= mask && all_small; ++d) {
        all_small = end[d] - start < split_from || used + bits >= key.bits;
        start = end[d];
    }
    if (all_small) {
        // The parts are in order and each is small: one insertion sort of them all moves each
        // line only within its part.
        for (size_t i = 1; i < n; ++i) {
            SortLine line = lines[i];
            size_t j = i;
            for (; j > 0 && line.key < lines[j - 1].key; --j)
                lines[j] = lines[j - 1];
            lines[j] = line;
        }
        sort_equal_keys(lines, n, key.end, true);
        return;
    }
    start = 0;
    for (uint32_t d = 0; d <= mask; ++d) {
        if (end[d] - start > 1)
            sort_bucket(lines + start, end[d] - start, used + bits, room);
        start = end[d];
    }
}

// Step 6: sorts buckets, a few at a time, until none is left.
void sort_buckets(SortWorker&) {
    uint32_t buckets = 1u << bucket_bits;
    uint32_t take = std::max(1u, buckets / (32u * (uint32_t)worker_count));
    // Only a help: without it the parts are split in place.
    std::unique_ptr<SortLine[]> room(new (std::nothrow) SortLine[split_room]);
    for (;;) {
        uint32_t b = next_bucket.fetch_add(take);
        if (b >= buckets)
            return;
        for (uint32_t end = std::min(buckets, b + take); b < end; ++b) {
            uint32_t start = bucket_start[b], n = bucket_start[b + 1] - start;
            if (n > 1)
                sort_bucket(sort_lines.data() + start, n, bucket_bits, room.get());
        }
    }
}

// A step of every worker, and what one of them does once all have done it.
struct SortPhase {
    void (*step)(SortWorker& w);
    void (*join)();
};

// Step 0: nothing; then the input is divided among the workers that could be started.
void no_step(SortWorker&) {}

const SortPhase sort_phases[] = {
    {no_step, divide_input},  {count_lines, place_workers},   {find_lines, join_common_prefix},
    {note_lines, join_notes}, {count_buckets, place_buckets}, {spread_lines, no_join},
    {sort_buckets, no_join},
};

int phase_done;

// The completion of the barrier: the join of the step all have done.
struct JoinPhase {
    void operator()() noexcept {
        const SortPhase& phase = sort_phases[phase_done++];
        if (sort_failure == 0)
            phase.join();
    }
};

std::barrier<JoinPhase>* sort_barrier;

// What each worker runs: the steps in turn; once one has failed, the rest are passed over.
void run_worker(int t) {
    for (const SortPhase& phase : sort_phases) {
        if (sort_failure == 0)
            phase.step(workers[t]);
        sort_barrier->arrive_and_wait();
    }
}

// The cores this process may run on (its affinity: `taskset -c 0,1` gives 2).
int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// How many workers share the sort: sort_threads, or the usable cores, fewer for a small input.
int workers_for_input() {
    if (sort_threads > 0)
        return std::min(sort_threads, max_workers);
    uint64_t by_size = sort_size / bytes_per_worker + 1;
    return (int)std::min<uint64_t>({(uint64_t)usable_cores(), by_size, (uint64_t)max_workers});
}

}  // namespace

void* sort_memory(size_t bytes) {
    if (bytes < own_mapping) {
        void* memory = malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Huge pages are not asked for: on a virtual machine whose host has taken back the memory
    // given back to it, a fresh huge page was measured 5 times dearer than its 512 small ones.
    return memory;
}

void free_sort_memory(void* memory, size_t bytes) {
    if (bytes < own_mapping)
        free(memory);
    else
        munmap(memory, bytes);
}

namespace {

// Reads everything from fd into sort_buffer; returns a code.
int read_into_buffer(int fd, uint64_t expected) {
    size_t used = 0;
    sort_buffer.clear();
    sort_buffer.resize(expected + 1);
    for (;;) {
        if (used == sort_buffer.size())
            sort_buffer.resize(used + std::max(used, read_chunk));
        size_t got;
        int code = read_fully(fd, sort_buffer.data() + used, sort_buffer.size() - used, -1, &got);
        if (code != 0)
            return code;
        used += got;
        if (used < sort_buffer.size())
            break;
    }
    sort_buffer.resize(used);
    sort_data = sort_buffer.data();
    sort_size = used;
    return 0;
}

}  // namespace

int read_sort_input(int fd) {
    sort_data = nullptr;
    sort_size = 0;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    uint64_t expected = regular ? (uint64_t)st.st_size : 0;
    // Lines are placed by 32-bit offsets.
    if (expected > max_sort_input)
        return cmd_out_of_memory;
    if (regular && expected > 0 && map_input_file(fd, expected, &sort_data)) {
        sort_size = expected;
        return 0;
    }
    int code = read_into_buffer(fd, expected);
    if (code != 0)
        return code;
    return sort_size > max_sort_input ? cmd_out_of_memory : 0;
}

int order_sort_lines(bool descending) {
    sort_descending = descending;
    sort_failure = 0;
    phase_done = 0;
    found_lines.clear();
    sort_lines.clear();
    int wanted = workers_for_input();
    std::barrier<JoinPhase> barrier(wanted);
    sort_barrier = &barrier;
    std::thread threads[max_workers];
    int started = 1;
    for (; started < wanted; ++started) {
        try {
            threads[started] = std::thread(run_worker, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    // Fewer threads than wanted: the parts are shared among those there are.
    for (int missing = started; missing < wanted; ++missing)
        barrier.arrive_and_drop();
    worker_count = started;
    run_worker(0);
    for (int t = 1; t < started; ++t)
        threads[t].join();
    sort_barrier = nullptr;
    return sort_failure;
}

namespace {

// The parts of the output that are written at once: each a share of the sorted lines, the bytes
// it comes to with its CR LFs, where in the output they go, and how its writing went.
struct OutputPart {
    size_t from, to;  // sort_lines[from, to)
    uint64_t bytes;
    uint64_t at;
    int code;
};

OutputPart output_parts[max_workers];
constexpr size_t part_buffer_size = 1 << 20;
// Below this many lines a part is not worth a thread.
constexpr size_t lines_per_part = 1 << 16;

// The lines lie scattered over the input: fetch some ahead of the copy, at both ends, as a line
// often spans two cache lines.
constexpr size_t fetch_ahead = 64;

// Returns sort_lines[i], having fetched the line fetch_ahead places on. (It returns the line
// because GCC drops every call of a function that only fetches, as having no effect.)
const SortLine& line_fetching_ahead(size_t i, size_t end) {
    if (i + fetch_ahead < end) {
        const SortLine& next = sort_lines[i + fetch_ahead];
        __builtin_prefetch(sort_data + next.offset);
        __builtin_prefetch(sort_data + next.offset + next.length);
    }
    return sort_lines[i];
}

// Counts the bytes of the part's lines, each with its CR LF.
void count_part_bytes(OutputPart& part) {
    uint64_t bytes = 0;
    for (size_t i = part.from; i < part.to; ++i)
        bytes += (uint64_t)sort_lines[i].length + 2;
    part.bytes = bytes;
}

// Writes the part's lines, each with its CR LF, at its place in the output through a buffer of
// its own; a line longer than the buffer goes straight from the input.
void write_part(OutputPart& part) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[part_buffer_size]);
    if (!buffer) {
        part.code = cmd_out_of_memory;
        return;
    }
    size_t used = 0;
    uint64_t at = part.at;
    auto send = [&](const uint8_t* bytes, size_t length) {
        if (part.code == 0)
            part.code = output_write_part(bytes, length, (int64_t)at);
        at += length;
    };
    for (size_t i = part.from; i < part.to && part.code == 0; ++i) {
        const SortLine& line = line_fetching_ahead(i, part.to);
        size_t length = (size_t)line.length + 2;
        if (used + length > part_buffer_size) {
            send(buffer.get(), used);
            used = 0;
        }
        if (length > part_buffer_size) {
            send(sort_data + line.offset, line.length);
            memcpy(buffer.get(), "\r\n", 2);
            used = 2;
            continue;
        }
        memcpy(buffer.get() + used, sort_data + line.offset, line.length);
        buffer[used + line.length] = '\r';
        buffer[used + line.length + 1] = '\n';
        used += length;
    }
    if (used > 0)
        send(buffer.get(), used);
}

// Runs step on each of the first parts output_parts, one thread each where one can be had (the
// others in this thread, after its own).
void on_every_part(int parts, void (*step)(OutputPart&)) {
    std::thread threads[max_workers];
    bool started[max_workers] = {};
    for (int t = 1; t < parts; ++t) {
        try {
            threads[t] = std::thread(step, std::ref(output_parts[t]));
            started[t] = true;
        } catch (const std::system_error&) {
        }
    }
    step(output_parts[0]);
    for (int t = 1; t < parts; ++t) {
        if (started[t])
            threads[t].join();
        else
            step(output_parts[t]);
    }
}

// Writes the sorted lines into the output file in parts at once, one for each worker of the
// sort: the page cache's fresh pages are then filled by all of them rather than by one.
void write_sort_lines_in_parts(int parts) {
    size_t n = sort_lines.size();
    for (int t = 0; t < parts; ++t)
        output_parts[t] = {n * (size_t)t / (size_t)parts, n * (size_t)(t + 1) / (size_t)parts, 0, 0,
                           0};
    on_every_part(parts, count_part_bytes);
    uint64_t at = 0;
    for (int t = 0; t < parts; ++t) {
        output_parts[t].at = at;
        at += output_parts[t].bytes;
    }
    output_expect_length((int64_t)at);
    on_every_part(parts, write_part);
    for (int t = 0; t < parts; ++t)
        if (output_parts[t].code != 0) {
            output_part_failed(output_parts[t].code);
            return;
        }
}

}  // namespace

void write_sort_lines() {
    const uint8_t* data = sort_data;
    size_t n = sort_lines.size();
    int parts = (int)std::min<size_t>((size_t)worker_count, n / lines_per_part);
    if (parts > 1 && output_takes_parts()) {
        write_sort_lines_in_parts(parts);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const SortLine& line = line_fetching_ahead(i, n);
        output_line(data + line.offset, line.length);
    }
}

namespace {

// Reads the sort switches and the optional input file from the operands. Returns 0 or
// usage_error_status.
int read_sort_operands(const CommandLine& line, bool& descending, const char*& file) {
    descending = false;
    file = nullptr;
    for (int i = 0; i < line.operand_count; ++i) {
        const char* word = line.operands[i];
        if (same_ignoring_case(word, "/r")) {
            descending = true;
        } else if (word[0] == '/' && strlen(word) == 2) {
            fprintf(stderr, "kscmd: SORT: unknown switch %s\n", word);
            return usage_error_status;
        } else if (file == nullptr && !line.has_input) {
            file = word;
        } else {
            fprintf(stderr, "kscmd: SORT takes one input\n");
            return usage_error_status;
        }
    }
    return 0;
}

// The closed standard stream that the sort would read or write ("standard input", "standard
// output"), or nullptr: its lines must not be taken from, or go to, the /dev/null in its place.
const char* closed_stream_used(const CommandLine& line, const char* file) {
    if (!line.has_output && standard_stream_closed[STDOUT_FILENO])
        return "standard output";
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

// Reads, orders and queues the lines; a mapped input is then checked whole. Returns a code.
int sort_all(int fd, bool descending) {
    try {
        int code = read_sort_input(fd);
        if (code == 0)
            code = order_sort_lines(descending);
        if (code == 0)
            write_sort_lines();
        int mapped = unmap_input_file();
        return code != 0 ? code : mapped;
    } catch (const std::bad_alloc&) {
        unmap_input_file();
        return cmd_out_of_memory;
    }
}

}  // namespace

int run_sort(const CommandLine& line, int input_fd) {
    bool descending;
    const char* file;
    if (int status = read_sort_operands(line, descending, file))
        return status;
    if (const char* stream = closed_stream_used(line, file)) {
        sort_failed(io_file_not_open, stream);
        return io_file_not_open;
    }
    int fd = input_fd;
    int code = file ? open_input_file(file, &fd) : 0;
    if (code == 0)
        code = sort_all(fd, descending);
    if (file && fd >= 0)
        close_descriptor(fd);
    if (code != 0)
        sort_failed(code, nullptr);
    return code;
}
