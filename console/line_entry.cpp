// line_entry.cpp: keyboard input: single keys, the line entry with its memory of the previous
// entry (Ctrl-D and Ctrl-F bring it back), and numbers read from line entries.
#include "line_entry.h"
#include "counted_string.h"
#include "model.h"
#include "result_codes.h"
#include "screen.h"

// The longest entry; keys typed beyond it are ignored. An entry into a shorter field stops at
// the field's capacity, so that the screen never shows more than is kept.
static constexpr int entry_limit = 126;
// The longest run of characters read_int takes as a number; a longer run is no number.
static constexpr int number_limit = 32;

static const uint8_t erase_echo[3] = {8, 32, 8};

// A line entry in progress. Its characters live in console.line_buffer[0..length); end is how far
// the buffer holds text that Ctrl-D and Ctrl-F can bring back; limit is the most it takes.
struct LineEntry {
    int length;
    int end;
    int limit;
};

// Waits for a key, without echo; pasted characters are dropped unless take_pasted. A key without
// a character yields 0 and the next call its second code without waiting. When the input has ended
// the program ends as by the interrupt key.
static uint8_t next_key(bool take_pasted) {
    check_interrupt();
    if (console.pending_key >= 0) {
        uint8_t code = (uint8_t)console.pending_key;
        console.pending_key = -1;
        return code;
    }
    KeyEvent key{};
    do {
        bool got = console_backend && console_backend->read_key_event &&
                   console_backend->read_key_event(&key);
        // The interrupt may be what ended the wait.
        check_interrupt();
        if (!got)
            end_by_interrupt();
    } while (key.pasted && !take_pasted);
    if (key.code == 0)
        console.pending_key = key.scan;
    return key.code;
}

// A single key for the one-key readers (the menu, the yes/no prompts): a paste there is dropped
// whole, so that pasted text never chooses anything.
uint8_t read_key() {
    return next_key(false);
}

// A key for the readers of text, pasted characters included.
uint8_t read_text_key() {
    return next_key(true);
}

// Puts codes[0..count) into the window as the echo of a key.
static void echo(const uint8_t* codes, int count) {
    for (int i = 0; i < count; i++)
        put_code(codes[i]);
}

// Takes code at the end of the entry and echoes it; ignored when the entry is full.
static void take_char(LineEntry& entry, uint8_t code) {
    if (entry.length >= entry.limit)
        return;
    console.line_buffer[entry.length++] = code;
    if (entry.length > entry.end)
        entry.end = entry.length;
    echo(&code, 1);
}

// Erases the last character from the screen; the buffer keeps it for Ctrl-D and Ctrl-F.
static void erase_last(LineEntry& entry) {
    if (entry.length == 0)
        return;
    entry.length--;
    echo(erase_echo, 3);
}

// Erases every character of the entry.
static void erase_all(LineEntry& entry) {
    while (entry.length > 0)
        erase_last(entry);
}

// Brings back the character the buffer holds at the current position; false when there is none.
static bool bring_back(LineEntry& entry) {
    if (entry.length >= entry.end || entry.length >= entry.limit)
        return false;
    echo(&console.line_buffer[entry.length++], 1);
    return true;
}

// Brings back one character, when the buffer holds one at the current position.
static void bring_back_one(LineEntry& entry) {
    bring_back(entry);
}

// Brings back every character the buffer holds from the current position to its text's end.
static void bring_back_all(LineEntry& entry) {
    while (bring_back(entry)) {
    }
}

// The control codes that edit an entry; every other control code is ignored.
struct EditingKey {
    uint8_t code;
    void (*action)(LineEntry& entry);
};
static const EditingKey editing_keys[] = {
    {8, erase_last},      // Backspace
    {19, erase_last},     // Ctrl-S
    {27, erase_all},      // Esc
    {1, erase_all},       // Ctrl-A
    {4, bring_back_one},  // Ctrl-D
    {6, bring_back_all},  // Ctrl-F
};

// Acts on one key of a line entry other than Enter and shows the echo.
static void entry_key(LineEntry& entry, uint8_t code) {
    if (code == 0) {
        read_key();  // the second code of a key without a character: ignored
        return;
    }
    if (code >= 32)
        take_char(entry, code);
    for (const EditingKey& key : editing_keys)
        if (key.code == code)
            key.action(entry);
    present_console();
}

// One line entry of at most limit characters (entry_limit or fewer), ended by Enter (echoed as a
// line end), into console.line_buffer; returns its length. The buffer keeps the entry for the
// next one's Ctrl-D and Ctrl-F.
static int enter_line(int limit) {
    console.pending_key = -1;
    LineEntry entry{0, console.line_buffer_length, limit};
    if (entry.end < 0 || entry.end > entry_limit)
        entry.end = 0;
    for (uint8_t code = read_text_key(); code != 13; code = read_text_key())
        entry_key(entry, code);
    static const uint8_t line_end[2] = {13, 10};
    echo(line_end, 2);
    present_console();
    console.line_buffer_length = entry.length;
    return entry.length;
}

// One line entry into the counted string cs; the entry stops at capacity characters.
void read_line(uint8_t* cs, int capacity) {
    int length = enter_line(capacity < entry_limit ? capacity : entry_limit);
    counted_assign(cs, capacity, console.line_buffer, length);
}

// The value of a hexadecimal digit, or -1.
static int digit_value(uint8_t code) {
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'A' && code <= 'F')
        return code - 'A' + 10;
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    return -1;
}

// Reads digits[0..count) in base (10 or 16) as long as the value stays within limit; false when a
// character is no digit of that base, there is no digit, or the value passes limit.
static bool parse_digits(const uint8_t* digits, int count, int base, uint64_t limit,
                         uint64_t* value) {
    if (count == 0)
        return false;
    uint64_t result = 0;
    for (int i = 0; i < count; i++) {
        int digit = digit_value(digits[i]);
        if (digit < 0 || digit >= base)
            return false;
        result = result * (uint64_t)base + (uint64_t)digit;
        if (result > limit)
            return false;
    }
    *value = result;
    return true;
}

// Parses text[0..count): an optional sign, then decimal digits within the signed 32-bit range, or
// "$" and hexadecimal digits. Hexadecimal is a 32-bit pattern read as two's complement ($FFFFFFFF is
// -1) and a minus sign negates it the same way. Returns io_ok or io_invalid_numeric_format.
static int parse_number(const uint8_t* text, int count, int32_t* value) {
    int i = 0;
    bool negative = false;
    if (count > 0 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    uint64_t magnitude = 0;
    if (i < count && text[i] == '$') {
        if (!parse_digits(text + i + 1, count - i - 1, 16, 0xFFFFFFFFu, &magnitude))
            return io_invalid_numeric_format;
    } else {
        uint64_t limit = negative ? 2147483648u : 2147483647u;
        if (!parse_digits(text + i, count - i, 10, limit, &magnitude))
            return io_invalid_numeric_format;
    }
    uint32_t bits = (uint32_t)magnitude;
    *value = (int32_t)(negative ? 0u - bits : bits);
    return io_ok;
}

// A signed 32-bit number from line entries: skips blanks and control characters (an empty entry
// waits for the next one), takes the next run of non-blank characters and drops the rest of its
// entry. Returns io_ok, or io_invalid_numeric_format (value untouched) when the run is no number
// or longer than 32 characters.
int read_int(int32_t* value) {
    for (;;) {
        int length = enter_line(entry_limit);
        const uint8_t* text = console.line_buffer;
        int start = 0;
        while (start < length && text[start] <= 32)
            start++;
        if (start == length)
            continue;
        int stop = start;
        while (stop < length && text[stop] > 32)
            stop++;
        if (stop - start > number_limit)
            return io_invalid_numeric_format;
        return parse_number(text + start, stop - start, value);
    }
}
