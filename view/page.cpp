// page.cpp: the web page of a display file: one standalone HTML5 document in UTF-8, the text in
// a block of 80 monospace columns on the console's black, each display attribute code a span in
// the console's colours. Every character that could be markup is escaped, so that nothing a
// player typed into a name can become an element; nothing is fetched (no script, font or style
// from elsewhere, and the page's own policy forbids them).
#include <cstdio>
#include <cstring>

#include "error_words.h"
#include "files.h"
#include "view.h"

namespace {

// The characters of markup and what the page shows in their place.
struct Escape {
    char character;
    const char* entity;
};

const Escape escapes[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"},
};

// The 16 colours of the PC console, in the PC's order (the SGR colours of the terminal output).
const char* const console_colours[16] = {
    "#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
    "#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff",
};

// The page up to its title, and from the title to the style's colour classes.
const char page_start[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";
const char page_style[] =
    "</title>\n"
    "<style>\n"
    "body{margin:0;background:#000}\n"
    "pre{margin:0;padding:8px;width:80ch;overflow-x:auto;color:#aaa;background:#000;"
    "font:16px/20px monospace}\n";
// The end of the style and the start of the text's block: the line end after <pre> is not text.
const char page_body[] =
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<pre>\n";
const char page_end[] =
    "</pre>\n"
    "</body>\n"
    "</html>\n";

// The entity shown for character, or null when it is shown as it is.
const char* entity_of(char character) {
    for (const Escape& escape : escapes)
        if (escape.character == character)
            return escape.entity;
    return nullptr;
}

// Appends the style's rules of the colour classes: fN the foreground N, bN the background N (1-15;
// 0 is the block's own black).
void append_colour_classes(std::string& out) {
    char rule[48];
    for (int colour = 0; colour < 16; colour++) {
        snprintf(rule, sizeof rule, ".f%d{color:%s}\n", colour, console_colours[colour]);
        out += rule;
    }
    for (int colour = 1; colour < 16; colour++) {
        snprintf(rule, sizeof rule, ".b%d{background:%s}\n", colour, console_colours[colour]);
        out += rule;
    }
}

// The page's glyph: an escaped character, or the byte's character in UTF-8.
void page_glyph(ViewState&, uint8_t code, std::string& out) {
    if (const char* entity = entity_of((char)code))
        out += entity;
    else
        append_glyph(code, out);
}

// The page's colour: the span of the colour before it closed, one of this attribute opened.
// The background's high bit is a bright background, as on the terminal.
void page_colour(ViewState& state, uint8_t attribute, std::string& out) {
    char span[40];
    int background = attribute >> 4;
    if (background == 0)
        snprintf(span, sizeof span, "<span class=\"f%d\">", attribute & 15);
    else
        snprintf(span, sizeof span, "<span class=\"f%d b%d\">", attribute & 15, background);
    if (state.coloured)
        out += "</span>";
    out += span;
    state.coloured = true;
}

// The page's end of a file: the open span closed.
void page_finish(ViewState& state, std::string& out) {
    if (state.coloured)
        out += "</span>";
}

}  // namespace

const ViewOutput page_output = {
    .glyph = page_glyph,
    .colour = page_colour,
    .finish = page_finish,
};

void append_escaped(const char* text, std::string& out) {
    for (; *text; text++) {
        if (const char* entity = entity_of(*text))
            out += entity;
        else
            out += *text;
    }
}

void append_page_head(const char* name, std::string& out) {
    char shown[2 * file_name_size];
    printable_name(name, shown, sizeof shown);
    out += page_start;
    append_escaped(shown, out);
    out += page_style;
    append_colour_classes(out);
    out += page_body;
}

void append_page_tail(std::string& out) {
    out += page_end;
}
