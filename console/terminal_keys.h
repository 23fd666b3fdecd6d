// terminal_keys.h: turning the bytes a terminal sends into the console's keys: UTF-8 characters
// into CP437 codes, escape sequences of the cursor, editing and function keys and Esc before a
// letter or digit (Alt) into PC scan codes, and the marks around pasted text. A pure function, so
// that it is tested without a terminal.
#pragma once
#include <cstdint>

#include "screen.h"

// How long a lone Esc waits for the rest of an escape sequence before it counts as the Esc key.
// Long enough for a sequence split across reads (ssh, tmux), short enough not to be felt.
constexpr int lone_escape_ms = 40;

// How long a pause with nothing sent ends a paste whose closing mark has not come: a terminal that
// never sends it must not keep every later key pasted. Long enough for a paste sent in chunks
// (ssh, tmux), short enough that the keys typed after it act.
constexpr int paste_pause_ms = 500;

// The interrupt key's byte (Ctrl-\). Ctrl-C stays an ordinary key, character 3.
constexpr uint8_t interrupt_byte = 0x1C;

enum KeyDecodeResult {
    key_found,        // key holds the key; used bytes make it up
    key_need_more,    // the bytes may be the start of a longer sequence: wait, then call again
    key_dropped,      // used bytes make up nothing the console knows (a character CP437 lacks, an
                      // unknown escape sequence, broken UTF-8): drop them
    key_interrupt,    // the interrupt key (one byte)
    key_paste_start,  // ESC [ 2 0 0 ~: the terminal starts sending pasted text (bracketed paste)
    key_paste_end,    // ESC [ 2 0 1 ~: the pasted text has ended
};

struct KeyDecode {
    KeyDecodeResult result;
    int used;
    KeyEvent key;
};

// Decodes the first key in bytes[0..length), length >= 1. With timed_out (no more bytes came
// within lone_escape_ms) it never answers key_need_more: a lone Esc is the Esc key, an
// incomplete sequence is Esc followed by its other bytes as characters (but Esc O alone is
// Alt-O), a partial UTF-8 character is dropped. Esc and a letter (either case) or a digit, '-' or
// '=' is that key with Alt: 0 and the PC's Alt scan code.
KeyDecode decode_key(const uint8_t* bytes, int length, bool timed_out);
