// cmd.h: kscmd, the small command interpreter that ksmaint runs through COMSPEC. It takes "/c"
// and one command line, knows COPY and SORT and the redirections "<", ">" and ">nul", and runs
// nothing else. Commands end with the result codes of result_codes.h; a line it cannot read ends
// with usage_error_status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "files.h"
#include "new_file.h"
#include "program_start.h"

// Exit status when the input does not fit in memory; no file code fits, so the usual
// "not enough memory" number is used.
constexpr int cmd_out_of_memory = 8;

// ---------------------------------------------------------------------------------------------
// The command line (command_line.cpp).

constexpr int max_operands = 8;
constexpr int word_size = file_name_size;
constexpr int message_size = 512;

struct CommandLine {
    char command[word_size];  // as typed; compared without regard to case
    int operand_count;
    char operands[max_operands][word_size];
    bool has_input, has_output;
    char input_name[word_size];   // after "<"
    char output_name[word_size];  // after ">"
};

// Parses the arguments after the program name, joined with blanks, as "/c" and one command line.
// Returns 0, or usage_error_status with a one-line reason in error.
int parse_command_line(int argc, const char* const* argv, CommandLine& line,
                       char error[message_size]);

// ---------------------------------------------------------------------------------------------
// Where a command's output goes (output.cpp).

enum : int { output_console, output_nul, output_file };

constexpr int output_buffer_size = 1 << 20;

struct Output {
    int kind;
    int fd;        // standard output, or the new file's temp; -1 for nul
    NewFile file;  // output_file: the new file that replaces the target at output_commit
    int error;     // the first failed write, 0 while none
    int length;    // bytes waiting in buffer
    uint8_t buffer[output_buffer_size];
};

extern Output output;

// Opens the output named after ">" (empty: the console; "nul" in any case: nothing). A file is
// a new file (start_new_file) that only takes the target's place at output_commit; a target that
// is not a regular file is refused. A file named "*.tmp" is a work file (start_work_file): it
// takes the target's place the same way but is not made durable. Returns a code.
int open_command_output(const char* name, bool redirected);
// Queues bytes for the output; a failure is kept in output.error and reported by output_commit.
void output_write(const void* bytes, size_t length);
// True when the output is a file that nothing was queued or written to yet: a command that knows
// all its bytes may then write them in parts at once, from several threads (output_write_part).
bool output_takes_parts();
// Takes length as all the output will hold, before its parts are written.
void output_expect_length(int64_t length);
// Writes length bytes at byte at of the output file; safe beside other threads writing other
// parts. Returns 0 or the code, which the caller hands to output_part_failed.
int output_write_part(const uint8_t* bytes, size_t length, int64_t at);
// Keeps code (not 0) as the output's failure, for output_commit, unless one came before.
void output_part_failed(int code);
// Queues one line and CR LF.
void output_line(const uint8_t* bytes, size_t length);
// Sends what is queued; for a file, commits the new file over the target. Returns the first
// failure's code, or 0.
int output_commit();
// Drops the output of a failed command: the new file is removed and the target stays as it was.
void output_discard();
// Writes a failure message where the output goes: standard output for the console, nowhere for
// nul, standard error when the output is a file (the file is not replaced after a failure) or
// when writing to the console failed.
void report_failure(const char* text);
// The words for a result code ("file not found"), kscmd's own code 8 among them.
const char* code_text(int code);

// ---------------------------------------------------------------------------------------------
// The commands. Each returns its exit status; input_fd is standard input or the "<" file.

// COPY source target: replaces target with a copy of source.
int run_copy(const CommandLine& line, int input_fd);
// Copies the file source over target (names matched without regard to case) as a new file; a new
// target takes the source's mode, owner and group. Returns a code and, on failure, a one-line
// message naming the file concerned.
int copy_file(const char* source, const char* target, char message[message_size]);

// SORT [/R] [file]: sorts the lines of its input.
int run_sort(const CommandLine& line, int input_fd);

// One line of the sort input: where it lies in sort_data (which is limited to 4 GiB), and a key
// that order_sort_lines makes from its leading bytes.
struct SortLine {
    uint64_t key;
    uint32_t offset;
    uint32_t length;
};

// Returns room for bytes of the sort's arrays, or throws std::bad_alloc: from 2 MiB on, pages
// mapped from the system, so that they go back to it as soon as the array is freed.
void* sort_memory(size_t bytes);
// Gives back the room that sort_memory returned for bytes.
void free_sort_memory(void* memory, size_t bytes);

// The allocator of the sort's arrays: sort_memory, and an element made without a value is not
// cleared, as the sort writes every element before it reads it.
template <typename T>
struct SortAllocator {
    using value_type = T;
    SortAllocator() = default;
    template <typename U>
    SortAllocator(const SortAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return (T*)sort_memory(n * sizeof(T));
    }
    void deallocate(T* p, size_t n) { free_sort_memory(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) {
        ::new ((void*)p) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new ((void*)p) U(std::forward<Args>(args)...);
    }
    bool operator==(const SortAllocator&) const { return true; }
};

// The bytes sorted: the mapped input file, or sort_buffer; lines are placed by 32-bit offsets.
extern const uint8_t* sort_data;
extern uint64_t sort_size;
// The input read where it cannot be mapped (a pipe, a terminal).
extern std::vector<uint8_t, SortAllocator<uint8_t>> sort_buffer;
// The lines, in order once order_sort_lines has returned 0.
extern std::vector<SortLine, SortAllocator<SortLine>> sort_lines;
// The threads that share the sort; 0 (as kscmd runs): one for each core the process may run on
// (sched_getaffinity), fewer for a small input.
extern int sort_threads;

// Makes everything from fd the sort's bytes: a regular file is mapped (map_input_file), anything
// else, or a file that cannot be mapped, read into sort_buffer. Returns a code (cmd_out_of_memory
// past 4 GiB).
int read_sort_input(int fd);
// Finds the lines of the sort's bytes, each ending at CR LF, the last one at the end of the input
// (CR or LF alone are ordinary bytes), and puts them in sort_lines ordered as whole lines of
// unsigned bytes, ascending or descending. Returns 0, cmd_out_of_memory, or io_disk_read_error
// when the bytes changed under it (another writer of a mapped file).
int order_sort_lines(bool descending);
// Queues the ordered lines for the output, each followed by CR LF.
void write_sort_lines();

// ---------------------------------------------------------------------------------------------
// The sort's input file mapped (mapped_input.cpp). The file lies in a directory that others may
// write, and a page of it cut off by a truncation would end the program with SIGBUS when read: such
// a page is read as zeros instead and the truncation noted, for unmap_input_file to report.

// Maps size bytes of the regular file fd read-only into *data and catches SIGBUS on them until
// unmap_input_file. Returns false (nothing mapped) when the file cannot be mapped; read it then.
bool map_input_file(int fd, uint64_t size, const uint8_t** data);
// Unmaps the input file and gives SIGBUS back its handling. Returns 0, or io_disk_read_error when
// a page of it was cut off while mapped or the file is now shorter (what was read of it is not
// the file), or the code of a failed look at its size; 0 when nothing is mapped.
int unmap_input_file();

// ---------------------------------------------------------------------------------------------
// One run (run.cpp).

// The standard streams (0 input, 1 output, 2 error) that were closed when kscmd started. Each
// then holds /dev/null, so that no file opened later takes its number; a command that would read
// or write one fails with io_file_not_open instead of taking /dev/null for it.
extern bool standard_stream_closed[3];

// Reads the command line from argv, runs the command with its redirections and returns the exit
// status. --help and --version are answered before it (program_start, main.cpp).
int run_kscmd(int argc, const char* const* argv);
