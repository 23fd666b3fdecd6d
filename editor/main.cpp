// main.cpp: ksedit's entry: the terminal console, then the shell. No arguments are read.
#include "backends.h"
#include "editor.h"

int main() {
    int status = terminal_console_start();
    if (status != 0)
        return status;
    run_editor_shell();
}
