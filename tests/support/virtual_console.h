// virtual_console.h: a console back end for tests. Keys come from a script queued by the test, the
// screen is read back as cells, and halt throws HaltCalled instead of ending the process.
#pragma once
#include <cstdint>
#include <string>

struct HaltCalled {
    int status;
};
// Thrown by read_key when the test's key script has run out.
struct KeysExhausted {};

// Attaches the console to the virtual back end: blank screen, attribute 7, no keys queued, the
// transcript and the bell count emptied, halt_hook set to throw HaltCalled.
void virtual_console_start();

// Queues one key per byte of text (the byte is its character code).
void virtual_type(const std::string& text);
// Queues one pasted key per byte of text, as the terminal back end delivers a paste (its line
// breaks already blanks): only read_text_key takes them.
void virtual_paste(const std::string& text);
// Queues a key without a character: read_key yields 0, then scan.
void virtual_scan_key(uint8_t scan);
// Keys queued and not yet read.
int virtual_keys_left();

// Every code written to the console since the start, in order (13 and 10 included).
const std::string& virtual_transcript();
// Times code 7 was written.
int virtual_bell_count();

// Screen row (1 to 25) as its 80 CP437 bytes, and the same without trailing blanks.
std::string screen_row(int row);
std::string screen_row_trimmed(int row);
// Attribute of one screen cell (1-based column and row).
uint8_t screen_attr(int column, int row);
