// shell.cpp: the main routine of ksedit: the frame (banner on rows 1 to 3, separator on row 23),
// the work area on rows 4 to 22, and the one-key menu that opens the two editors.
#include "shell.h"

#include <cstdint>

#include "editor.h"
#include "halt.h"
#include "line_entry.h"
#include "screen.h"

static const char title[] = "   Kestrel Shoals Editor v 3.00 1-5-95";
static const char second_banner[] = "   Trivia questions and terrain descriptions of the game";
static const char menu_line[] =
    "   EDIT  (A)---Questions     (B)---Description      (Q)---Quit Editor ";

static constexpr int frame_color = 14;  // yellow
static constexpr int work_color = 3;    // cyan
static constexpr int separator_pairs = 39;

void (*question_editor)() = edit_questions;
void (*description_editor)() = edit_descriptions;

// Set by Q or q; the only state kept from one menu pass to the next.
static bool quit;

static void choose_questions() {
    question_editor();
}

static void choose_descriptions() {
    description_editor();
}

static void choose_quit() {
    quit = true;
}

struct MenuChoice {
    uint8_t key;
    void (*action)();
};

// Upper and lower case select alike; every other code selects nothing.
static const MenuChoice menu_choices[] = {
    {'A', choose_questions},    {'a', choose_questions}, {'B', choose_descriptions},
    {'b', choose_descriptions}, {'Q', choose_quit},      {'q', choose_quit},
};

// Writes the separator: "=-" 39 times.
static void write_separator() {
    char separator[2 * separator_pairs + 1];
    for (int i = 0; i < separator_pairs; i++) {
        separator[2 * i] = '=';
        separator[2 * i + 1] = '-';
    }
    separator[2 * separator_pairs] = 0;
    write_text(separator);
}

// Draws the banner and the lower separator once, then makes rows 4 to 22 the cyan work area.
static void draw_frame() {
    clear_window();
    set_text_color(frame_color);
    write_text(title);
    new_line();
    write_text(second_banner);
    new_line();
    write_separator();
    new_line();
    goto_xy(1, 23);
    write_separator();
    new_line();
    set_text_color(work_color);
    set_window(1, 4, 80, 22);
}

// One menu pass: the menu on the fourth row of the cleared work area, one key, its action.
static void menu_pass() {
    clear_window();
    new_line();
    new_line();
    new_line();
    write_text(menu_line);
    new_line();
    uint8_t key = read_key();
    for (const MenuChoice& choice : menu_choices)
        if (choice.key == key)
            choice.action();
}

void run_editor_shell() {
    quit = false;
    draw_frame();
    for (;;) {
        menu_pass();
        if (quit)
            halt(0);
    }
}
