// halt.cpp: the ways the program ends: halt with a status, and the run-time error message. What
// the layers above must undo first (the temps of new files, the terminal) they register here, so
// that the end of the program knows none of them.
#include <unistd.h>

#include <cstring>

#include "error_words.h"
#include "full_io.h"
#include "halt.h"

void (*halt_hook)(int status) = nullptr;
const char* run_error_words = nullptr;
const char* run_error_afterword = nullptr;

// The clean-ups of add_halt_cleanup, in the order of registration.
constexpr int max_halt_cleanups = 8;
static void (*halt_cleanups[max_halt_cleanups])();
static int halt_cleanup_count = 0;

bool add_halt_cleanup(void (*cleanup)()) {
    for (int i = 0; i < halt_cleanup_count; i++)
        if (halt_cleanups[i] == cleanup)
            return true;
    if (halt_cleanup_count == max_halt_cleanups)
        return false;
    halt_cleanups[halt_cleanup_count++] = cleanup;
    return true;
}

// Runs the clean-ups, the last registered first.
static void run_halt_cleanups() {
    for (int i = halt_cleanup_count - 1; i >= 0; i--)
        halt_cleanups[i]();
}

// Ends the program with status once the clean-ups have run: the hook, or the exit without
// flushing or closing anything.
[[noreturn]] static void end_program(int status) {
    if (halt_hook)
        halt_hook(status);
    _exit(status);
}

// Ends the program with status, without flushing or closing anything; only what the layers
// registered is undone (the temps of new files not committed go, so that a failed run leaves the
// files it was to replace as they were; the terminal is given back).
void halt(int status) {
    run_halt_cleanups();
    end_program(status);
}

// Writes text[0..length) to fd; a failure is dropped, as there is nowhere left to report it.
static void write_stream(int fd, const char* text, int length) {
    size_t done;
    write_fully(fd, (const uint8_t*)text, (size_t)length, -1, &done);
}

// Puts value into out as count upper-case hexadecimal digits.
static void put_hex(char* out, unsigned value, int count) {
    static const char hex_digits[] = "0123456789ABCDEF";
    for (int i = count - 1; i >= 0; i--, value >>= 4)
        out[i] = hex_digits[value & 15];
}

// Writes "Runtime error NNN at SSSS:LLLL." and CR LF to standard output once the terminal is given
// back (the clean-ups run first, once), then the lines in words to standard error, then ends the
// program with code.
void run_error(int code, uint16_t source_id, uint16_t line) {
    run_halt_cleanups();
    char message[] = "Runtime error 000 at 0000:0000.\r\n";
    unsigned number = (unsigned)code % 1000;
    message[14] = (char)('0' + number / 100);
    message[15] = (char)('0' + number / 10 % 10);
    message[16] = (char)('0' + number % 10);
    put_hex(message + 21, source_id, 4);
    put_hex(message + 26, line, 4);
    write_stream(STDOUT_FILENO, message, (int)sizeof message - 1);
    char words[error_words_size];
    if (run_error_words == nullptr)
        error_words(code, words);
    const char* const notes[] = {run_error_words ? run_error_words : words, run_error_afterword};
    for (const char* line : notes) {
        if (line == nullptr)
            continue;
        write_stream(STDERR_FILENO, line, (int)strlen(line));
        write_stream(STDERR_FILENO, "\n", 1);
    }
    end_program(code);
}
