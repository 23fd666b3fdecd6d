// virtual_console.cpp: the test back end. Keys come from a script the test queues, every code
// written is kept in a transcript, and halt throws HaltCalled instead of ending the process.
#include "virtual_console.h"

#include <deque>

#include "halt.h"
#include "screen.h"

static std::deque<KeyEvent> script;
static std::string transcript;
static int bell_count = 0;

// Records one code written.
static void virtual_emit(uint8_t code) {
    transcript.push_back((char)code);
}

// Counts the bell.
static void virtual_bell() {
    bell_count++;
}

// The next scripted key; throws KeysExhausted when the script has run out.
static bool virtual_read_key_event(KeyEvent* key) {
    if (script.empty())
        throw KeysExhausted{};
    *key = script.front();
    script.pop_front();
    return true;
}

// Drops every key still queued.
static void virtual_drop_type_ahead() {
    script.clear();
}

// Throws the status instead of ending the test program.
static void virtual_halt(int status) {
    throw HaltCalled{status};
}

static const ConsoleBackend virtual_backend = {
    .emit = virtual_emit,
    .bell = virtual_bell,
    .read_key_event = virtual_read_key_event,
    .drop_type_ahead = virtual_drop_type_ahead,
};

// Attaches the virtual back end to a fresh model; an interrupt left pending by a test is cleared.
void virtual_console_start() {
    script.clear();
    transcript.clear();
    bell_count = 0;
    interrupt_pending = 0;
    halt_hook = virtual_halt;
    console_attach(&virtual_backend);
}

// Queues one key per byte of text.
void virtual_type(const std::string& text) {
    for (char c : text)
        script.push_back(KeyEvent{(uint8_t)c, 0});
}

// Queues one pasted key per byte of text.
void virtual_paste(const std::string& text) {
    for (char c : text)
        script.push_back(KeyEvent{(uint8_t)c, 0, true});
}

// Queues a key without a character.
void virtual_scan_key(uint8_t scan) {
    script.push_back(KeyEvent{0, scan});
}

// Keys queued and not yet read.
int virtual_keys_left() {
    return (int)script.size();
}

// Every code written since the start.
const std::string& virtual_transcript() {
    return transcript;
}

// Times code 7 was written.
int virtual_bell_count() {
    return bell_count;
}

// Screen row (1 to 25) as its 80 CP437 bytes.
std::string screen_row(int row) {
    std::string text(screen_columns, ' ');
    for (int column = 0; column < screen_columns; column++)
        text[column] = (char)console.cells[row - 1][column].code;
    return text;
}

// Screen row without trailing blanks.
std::string screen_row_trimmed(int row) {
    std::string text = screen_row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Attribute of one screen cell.
uint8_t screen_attr(int column, int row) {
    return console.cells[row - 1][column - 1].attr;
}
