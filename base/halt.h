// halt.h: ending the program, the one way a program stops before its end: halt runs the clean-ups
// the layers above registered (temps dropped, the terminal given back), then exits; run_error
// writes the run-time error first. Only programs call them, through io_check; library routines
// return result codes instead.
#pragma once

#include <cstdint>

// Ends the program with status: runs the clean-ups, then exits without flushing or closing files.
// halt_hook, when set, ends the program in its place (it must not return): tests throw there, and
// ksmaint writes its log line and exits.
[[noreturn]] void halt(int status);
extern void (*halt_hook)(int status);

// Registers cleanup (it must not halt, and may run more than once) to run when the program halts,
// and before run_error writes its line: the clean-ups run in the reverse order of their
// registration; one already registered is not added again. Returns false when the table is full.
bool add_halt_cleanup(void (*cleanup)());

// Writes "Runtime error NNN at FFFF:LLLL." and CR LF to standard output (after the clean-ups, so
// that the terminal is given back) and halts with code. The place is the source file's number
// (source_ids.h) and the line of the failing call, both in upper-case hexadecimal.
[[noreturn]] void run_error(int code, uint16_t source_id, uint16_t line);

// Lines in words that run_error writes to standard error after the run-time error line, each
// followed by a line end: run_error_words says what failed (a program that knows better sets it
// before the failing step), run_error_afterword what the failure left behind. When
// run_error_words is null, run_error writes the line that error_words makes.
extern const char* run_error_words;
extern const char* run_error_afterword;

// The I/O check: a non-zero result code is the run-time error at this place. Every source file
// that uses it defines `static constexpr uint16_t source_id` from source_ids.h.
#define io_check(expr)                                                \
    do {                                                              \
        int io_check_code_ = (expr);                                  \
        if (io_check_code_ != 0)                                      \
            run_error(io_check_code_, source_id, (uint16_t)__LINE__); \
    } while (0)
