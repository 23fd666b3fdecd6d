// main.cpp: ksedit's entry: the program's start (its command line is only --help and --version),
// the terminal console, then the shell.
#include <unistd.h>

#include "editor.h"
#include "program_start.h"
#include "terminal.h"

static const char usage_text[] =
    "Usage: ksedit\n"
    "Edits the trivia questions (KSTRIVIA.DAT) and the terrain descriptions (KSDESC.DAT) of the\n"
    "game directory that is the current directory. Needs a terminal of 80x23 or more.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Keys: A questions, B descriptions, Q quit; Ctrl-\\ interrupts. See ksedit(1).\n";

// ksedit for program_start: no arguments but --help and --version.
static const ProgramTable ksedit_program = {
    .name = "ksedit",
    .usage = usage_text,
    .hints = &ksedit_hints,
};

int main(int argc, char** argv) {
    // Settled before the terminal or any file is touched.
    program_start(argc, argv, ksedit_program);
    int status = terminal_console_start(STDIN_FILENO, STDOUT_FILENO);
    if (status != 0)
        return status;
    run_editor_shell();
}
