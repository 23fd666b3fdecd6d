// display.cpp: translating display-file bytes: CP437 glyphs to UTF-8, the display attribute code
// to colours, CR LF to a new line, and the terminal's output of them (SGR colours). Malformed
// codes are shown as the glyphs of their bytes.
#include <cstdio>

#include "cp437.h"
#include "view.h"

namespace {

// A display attribute code is these two bytes and then the attribute.
constexpr uint8_t attribute_lead = 0x16;
constexpr uint8_t attribute_second = 0x01;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t end_of_text = 0x1A;  // Ctrl-Z, the end of a text file

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to the ANSI order of SGR
// 30-37 (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int ansi_for_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR foreground number of a PC colour 0-15: 30-37, or 90-97 for the bright ones.
int sgr_foreground(int pc_colour) {
    return (pc_colour < 8 ? 30 : 90) + ansi_for_pc[pc_colour & 7];
}

// The SGR background number of a PC colour 0-15: 0 is the terminal's own background (49), so
// that the files look right on light and dark terminals; 1-7 are 41-47, 8-15 the bright 100-107.
int sgr_background(int pc_colour) {
    if (pc_colour == 0)
        return 49;
    return (pc_colour < 8 ? 40 : 100) + ansi_for_pc[pc_colour & 7];
}

// Shows the pending bytes as glyphs and forgets them.
void flush_pending(ViewState& state, std::string& out) {
    for (int i = 0; i < state.pending_length; i++)
        state.output->glyph(state, state.pending[i], out);
    state.pending_length = 0;
}

// Takes one byte with nothing pending.
void take_plain_byte(ViewState& state, uint8_t code, std::string& out) {
    if (code == attribute_lead || code == carriage_return) {
        state.pending[0] = code;
        state.pending_length = 1;
    } else if (code == line_feed) {
        out += '\n';
    } else if (code == end_of_text) {
        state.ended = true;
    } else {
        state.output->glyph(state, code, out);
    }
}

// Takes one byte after pending bytes: completes a code or a CR LF, or shows the pending bytes
// as glyphs and takes the byte anew.
void take_byte(ViewState& state, uint8_t code, std::string& out) {
    if (state.pending_length == 2) {
        if (!state.plain)
            state.output->colour(state, code, out);
        state.pending_length = 0;
        return;
    }
    if (state.pending_length == 1 && state.pending[0] == attribute_lead &&
        code == attribute_second) {
        state.pending[1] = code;
        state.pending_length = 2;
        return;
    }
    if (state.pending_length == 1 && state.pending[0] == carriage_return && code == line_feed) {
        out += '\n';
        state.pending_length = 0;
        return;
    }
    flush_pending(state, out);
    take_plain_byte(state, code, out);
}

// The terminal's glyph: the byte's character in UTF-8.
void terminal_glyph(ViewState&, uint8_t code, std::string& out) {
    append_glyph(code, out);
}

// The terminal's colour: the SGR sequence of the attribute.
void terminal_colour(ViewState& state, uint8_t attribute, std::string& out) {
    append_sgr(attribute, out);
    state.coloured = true;
}

// The terminal's end of a file: the colours reset when one was set.
void terminal_finish(ViewState& state, std::string& out) {
    if (state.coloured)
        out += "\x1b[0m";
}

}  // namespace

const ViewOutput terminal_output = {
    .glyph = terminal_glyph,
    .colour = terminal_colour,
    .finish = terminal_finish,
};

void view_start(ViewState& state, bool plain, const ViewOutput& output) {
    state.output = &output;
    state.plain = plain;
    state.pending_length = 0;
    state.ended = false;
    state.coloured = false;
}

void view_bytes(ViewState& state, const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length && !state.ended; i++)
        take_byte(state, bytes[i], out);
}

void view_finish(ViewState& state, std::string& out) {
    flush_pending(state, out);
    state.output->finish(state, out);
}

void append_sgr(uint8_t attribute, std::string& out) {
    char sequence[32];  // room for any two ints, so that no output can be cut
    snprintf(sequence, sizeof sequence, "\x1b[%d;%dm", sgr_foreground(attribute & 15),
             sgr_background(attribute >> 4));
    out += sequence;
}

void append_glyph(uint8_t code, std::string& out) {
    char utf8[4];
    int length = utf8_encode(cp437_to_unicode[code], utf8);
    out.append(utf8, (size_t)length);
}
