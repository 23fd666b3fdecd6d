// view.h: ksview, the viewer of the game's display files. It turns the bytes of a file (code page
// 437 with display attribute codes 0x16 0x01 a and CR LF line ends) into UTF-8 text for a Linux
// terminal, the codes into SGR colour sequences (or into nothing with --plain).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Where the translation of one file stands between two pieces of it, so that a code or a CR LF
// cut by a read is still recognised.
struct ViewState {
    bool plain;               // drop the colour codes instead of writing SGR
    int pending_length;       // bytes seen and not yet judged: 0x16, 0x16 0x01, or CR
    uint8_t pending[2];
    bool ended;               // a Ctrl-Z was met: the rest of the file is not text
    bool coloured;            // an SGR sequence was written, so the colours are reset at the end
};

// Starts the translation of one file.
void view_start(ViewState& state, bool plain);
// Translates bytes[0..length) of the file and appends the result to out.
void view_bytes(ViewState& state, const uint8_t* bytes, size_t length, std::string& out);
// Ends the file: bytes still pending are shown as glyphs, and when a colour was set the colours
// are reset ("\e[0m").
void view_finish(ViewState& state, std::string& out);
// Appends the SGR sequence for the PC text attribute: "\e[FG;BGm".
void append_sgr(uint8_t attribute, std::string& out);
// Appends the UTF-8 form of the glyph of one CP437 byte.
void append_glyph(uint8_t code, std::string& out);
