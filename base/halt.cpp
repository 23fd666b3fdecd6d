// halt.cpp: the ways the program ends: halt with a status, and the run-time error message.
#include <unistd.h>

#include <cstring>

#include "error_words.h"
#include "full_io.h"
#include "halt.h"
#include "model.h"
#include "new_file.h"

void (*halt_hook)(int status) = nullptr;
const char* run_error_words = nullptr;
const char* run_error_afterword = nullptr;

// Gives the terminal back, when a back end is attached; the back end makes this safe to repeat.
static void restore_terminal() {
    if (console_backend && console_backend->restore)
        console_backend->restore();
}

// Ends the program with status, without flushing or closing anything; only the temps of new files
// not committed go, so that a failed run leaves the files it was to replace as they were.
void halt(int status) {
    remove_pending_temps();
    restore_terminal();
    if (halt_hook)
        halt_hook(status);
    _exit(status);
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
// back, then the lines in words to standard error, then halts with code.
void run_error(int code, uint16_t source_id, uint16_t line) {
    restore_terminal();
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
    halt(code);
}
