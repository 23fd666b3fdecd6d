// main.cpp: ksedit's entry: the command line (only --help and --version), the terminal console,
// then the shell.
#include <unistd.h>

#include "editor.h"
#include "program_args.h"
#include "signals.h"
#include "terminal.h"

static const char usage_text[] =
    "Usage: ksedit\n"
    "Edits the trivia questions (KSTRIVIA.DAT) and the terrain descriptions (KSDESC.DAT) of the\n"
    "game directory that is the current directory. Needs a terminal of 80x23 or more.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Keys: A questions, B descriptions, Q quit; Ctrl-\\ interrupts. See ksedit(1).\n";

int main(int argc, char** argv) {
    // Settled before the terminal or any file is touched.
    if (int status = check_program_args(argc, argv, usage_text); status != program_args_go_on)
        return status;
    // A write beyond a file-size limit is the disk-full error, not the end of the program.
    ignore_file_size_signal();
    int status = terminal_console_start(STDIN_FILENO, STDOUT_FILENO);
    if (status != 0)
        return status;
    run_editor_shell();
}
