// error_words.h: the line in words after a run-time error, and the names the file layer and the
// program notes for it. Nothing here fails: a line that does not fit is cut.
#pragma once

#include <cstddef>
#include <span>

// The program's name as called, without its directory, for the lines a person reads; set by
// program_start (program_start.h) from its table before the work starts. Null before.
extern const char* program_name;

constexpr int error_words_size = 512;
// Writes into words (error_words_size bytes, NUL-terminated, no line end) the line in words for
// the run-time error code: "PROGRAM: FILE: what went wrong (hint)", the file being io_file_name
// with its control bytes shown escaped, left out where there is none or the code is not about a
// file (106 is about the number typed), the hint where the program and the code make one obvious.
// After run_program the file is the program, and the words say what became of it.
void error_words(int code, char* words);
// The short name of a result code ("file not found", "disk write error (disk full)"), for a
// message that gives the code or the file beside it; "system error" for a code not listed.
const char* code_name(int code);
// Copies name into out (size bytes, NUL-terminated, cut at a whole character to fit) as a person
// may see it on a terminal: control bytes (C1 controls and bytes that are no UTF-8 included) as
// \xHH and a backslash as \\, so that a name never acts on the terminal it is shown on.
void printable_name(const char* name, char* out, size_t size);

// The name of the file that the last file operation worked on (as given to it, or as resolved
// once open), for the words that follow a run-time error; empty before the first. It points at
// the caller's name or the open file's, so it is good until that changes: read it at once.
extern const char* io_file_name;
void note_io_file(const char* name);
// The path of the program that run_program last started. While io_file_name is this very
// pointer (no file operation came after it), a code is that program's result, not a file's.
extern const char* io_program_name;

// ---------------------------------------------------------------------------------------------
// The program's hints: the words in brackets after the line in words of a run-time error
// (error_words) that say what to do about it.

// A program's hint for a result code, in place of the general one; "{file}" in it stands for the
// name of the file.
struct ProgramHint {
    int code;
    const char* hint;
};

struct ProgramHints {
    std::span<const ProgramHint> file;   // after a file operation
    std::span<const ProgramHint> start;  // after run_program could not start the program
};

// The running program's hints (program_start sets them from its table); null: the general ones.
extern const ProgramHints* program_hints;
