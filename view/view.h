// view.h: ksview, the viewer of the game's display files. It turns the bytes of a file (code page
// 437 with display attribute codes 0x16 0x01 a and CR LF line ends) into UTF-8 text, either for a
// Linux terminal (the codes as SGR colour sequences, or nothing with --plain) or as the text of a
// web page (every character escaped, the codes as coloured spans): one translation, two outputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ViewState;

// How the translation writes what it has read: the terminal's text (terminal_output) or the
// page's (page_output, page.cpp). A line end is "\n" in both.
struct ViewOutput {
    // One byte as its glyph.
    void (*glyph)(ViewState& state, uint8_t code, std::string& out);
    // A display attribute code's colours (not called with --plain).
    void (*colour)(ViewState& state, uint8_t attribute, std::string& out);
    // The end of the file.
    void (*finish)(ViewState& state, std::string& out);
};

extern const ViewOutput terminal_output;
extern const ViewOutput page_output;

// Where the translation of one file stands between two pieces of it, so that a code or a CR LF
// cut by a read is still recognised.
struct ViewState {
    const ViewOutput* output;
    bool plain;          // drop the colour codes instead of writing them
    int pending_length;  // bytes seen and not yet judged: 0x16, 0x16 0x01, or CR
    uint8_t pending[2];
    bool ended;     // a Ctrl-Z was met: the rest of the file is not text
    bool coloured;  // a colour was written, so it is reset (the span closed) at the end
};

// Starts the translation of one file into output.
void view_start(ViewState& state, bool plain, const ViewOutput& output);
// Translates bytes[0..length) of the file and appends the result to out.
void view_bytes(ViewState& state, const uint8_t* bytes, size_t length, std::string& out);
// Ends the file: bytes still pending are shown as glyphs, and when a colour was set the colours
// are reset ("\e[0m", or the page's span closed).
void view_finish(ViewState& state, std::string& out);
// Appends the SGR sequence for the PC text attribute: "\e[FG;BGm".
void append_sgr(uint8_t attribute, std::string& out);
// Appends the UTF-8 form of the glyph of one CP437 byte.
void append_glyph(uint8_t code, std::string& out);

// The page (page.cpp). Appends the start of the page up to the text's block, its title name
// (a file name, shown as printable_name shows it, escaped).
void append_page_head(const char* name, std::string& out);
// Appends the end of the page after the text.
void append_page_tail(std::string& out);
// Appends UTF-8 text with the characters that could be markup (& < > " ') escaped.
void append_escaped(const char* text, std::string& out);
