// error_words.cpp: the line in words after a run-time error: what each result code means to a
// person, the hints that the program and the code make obvious, and names shown with their
// control bytes escaped.
#include <cstdio>
#include <cstring>

#include "error_words.h"
#include "result_codes.h"
#include "utf8.h"

const char* program_name = nullptr;
const ProgramHints* program_hints = nullptr;
const char* io_file_name = "";

void note_io_file(const char* name) {
    io_file_name = name;
}

const char* io_program_name = nullptr;

namespace {

// What a code means, said of a file (or, for a code not about a file, of the step).
struct CodeWords {
    int code;
    const char* name;  // short, for a message that gives the code beside it
    bool about_file;   // false: the file's name is left out
    const char* words;
    const char* hint;  // for every program; null: none
};

const CodeWords code_words[] = {
    {io_file_not_found, "file not found", true, "no such file", nullptr},
    {io_path_not_found, "path not found", true, "no such directory on the way to the file",
     nullptr},
    {io_too_many_open_files, "too many open files", true, "too many files open",
     "raise the limit with ulimit -n"},
    {io_access_denied, "access denied", true, "permission denied", nullptr},
    {io_disk_read_error, "disk read error (the file ends inside a record)", true,
     "the file ends in the middle of a record",
     "is it cut short or damaged? \"ksdata repair {file}\" cuts off the partial record"},
    {io_disk_write_error, "disk write error (disk full)", true, "no room to write",
     "the disk or the quota is full, or a file-size limit was reached"},
    {io_file_not_open, "file not open", true, "the file is not open",
     "a fault of the program: please report it"},
    {io_invalid_numeric_format, "invalid numeric format", false, "the text typed is not a number",
     "type a whole number, or $ and hexadecimal digits"},
    {io_write_protected, "the file system is read-only", true, "the file system is read-only",
     "remount it writable"},
    {io_drive_not_ready, "drive not ready", true, "the device is not there",
     "is the disk or the share connected?"},
    {io_seek_error, "seek error (not a regular file)", true, "cannot seek in it",
     "is it a pipe or a device rather than a file?"},
    {io_write_fault, "I/O error while writing", true, "input/output error while writing",
     "is the disk failing? see dmesg"},
    {io_read_fault, "I/O error while reading", true, "input/output error while reading",
     "is the disk failing? see dmesg"},
    {io_general_failure, "system error", true, "a system error", "see the system log"},
};

// A code that run_program returned: the program could not be started (2), was ended by a signal
// (162), or ended with that status.
const CodeWords program_words[] = {
    {io_file_not_found, nullptr, true, "the program could not be started", nullptr},
    {io_general_failure, nullptr, true, "the program was ended by a signal", nullptr},
};

// The hints of a program that gives none of its own.
const std::span<const ProgramHint> no_hints;

// The words of code; null for a code the table lacks.
const CodeWords* words_of(int code) {
    for (const CodeWords& words : code_words)
        if (words.code == code)
            return &words;
    return nullptr;
}

// The hint for words: the running program's own for that code in hints, else the general one
// (or null).
const char* hint_of(const CodeWords& words, std::span<const ProgramHint> hints) {
    for (const ProgramHint& hint : hints)
        if (hint.code == words.code)
            return hint.hint;
    return words.hint;
}

// Length of the UTF-8 character that starts at text, 0 when it is none or a C1 control
// (U+0080 to U+009F), which some terminals act on.
int printable_utf8_length(const unsigned char* text) {
    uint32_t code_point;
    // The string's end is a byte that continues no character, so no more than 4 are looked at.
    int length = utf8_decode(text, 4, &code_point);
    return length > 0 && code_point >= 0xA0 ? length : 0;
}

}  // namespace

// The shown form of the character at text into piece (8 bytes): itself when it is printable
// (a whole UTF-8 character included), "\\" for a backslash, else "\xHH" for its first byte.
// Returns how many bytes of text it took; *shown is the length of piece.
static int shown_form(const unsigned char* text, char* piece, int* shown) {
    if (*text == '\\') {
        std::memcpy(piece, "\\\\", 2);
        *shown = 2;
        return 1;
    }
    if (*text >= 0x20 && *text < 0x7F) {
        piece[0] = (char)*text;
        *shown = 1;
        return 1;
    }
    int length = *text >= 0x80 ? printable_utf8_length(text) : 0;
    if (length > 0) {
        std::memcpy(piece, text, (size_t)length);
        *shown = length;
        return length;
    }
    *shown = std::snprintf(piece, 8, "\\x%02X", *text);
    return 1;
}

void printable_name(const char* name, char* out, size_t size) {
    if (size == 0)
        return;
    const unsigned char* text = (const unsigned char*)name;
    size_t used = 0;
    while (*text) {
        char piece[8];
        int shown;
        int taken = shown_form(text, piece, &shown);
        if (used + (size_t)shown >= size)
            break;
        std::memcpy(out + used, piece, (size_t)shown);
        used += (size_t)shown;
        text += taken;
    }
    out[used] = 0;
}

// Appends length bytes of text to the NUL-terminated words, as much as fits in error_words_size.
static void append(char* words, const char* text, size_t length) {
    size_t used = std::strlen(words);
    if (used + length >= (size_t)error_words_size)
        length = (size_t)error_words_size - 1 - used;
    std::memcpy(words + used, text, length);
    words[used + length] = 0;
}

// Appends the NUL-terminated text to words.
static void append(char* words, const char* text) {
    append(words, text, std::strlen(text));
}

// Appends " (hint)" to words, the shown name of the file in place of {file} in the hint (FILE
// where there is none), so that a hint can name the command that mends that very file.
static void append_hint(char* words, const char* hint, const char* file) {
    static const char marker[] = "{file}";
    const char* at = std::strstr(hint, marker);
    append(words, " (");
    append(words, hint, at ? (size_t)(at - hint) : std::strlen(hint));
    if (at) {
        append(words, file[0] ? file : "FILE");
        append(words, at + sizeof marker - 1);
    }
    append(words, ")");
}

// Writes the words for a code that run_program returned (the program is the file named).
static void program_result_words(int code, char* words) {
    for (const CodeWords& known : program_words) {
        if (known.code != code)
            continue;
        append(words, known.words);
        if (const char* hint = hint_of(known, program_hints ? program_hints->start : no_hints))
            append_hint(words, hint, "");
        return;
    }
    char status[48];
    std::snprintf(status, sizeof status, "the program ended with status %d", code);
    append(words, status);
}

const char* code_name(int code) {
    const CodeWords* known = words_of(code);
    return known ? known->name : "system error";
}

void error_words(int code, char* words) {
    bool program_result = io_program_name != nullptr && io_file_name == io_program_name;
    const CodeWords* known = words_of(code);
    char file[error_words_size];  // a name shown escaped fits in the line or is cut
    printable_name(io_file_name ? io_file_name : "", file, sizeof file);
    words[0] = 0;
    append(words, program_name ? program_name : "error");
    append(words, ": ");
    if (file[0] != 0 && (program_result || known == nullptr || known->about_file)) {
        append(words, file);
        append(words, ": ");
    }
    if (program_result) {
        program_result_words(code, words);
        return;
    }
    if (known == nullptr) {
        char number[32];
        std::snprintf(number, sizeof number, "run-time error %d", code);
        append(words, number);
        return;
    }
    append(words, known->words);
    if (const char* hint = hint_of(*known, program_hints ? program_hints->file : no_hints))
        append_hint(words, hint, file);
}
