// main.cpp: kscmd, the command interpreter that ksmaint runs: "kscmd /c COMMAND ...".
#include "cmd.h"
#include "program_args.h"
#include "signals.h"

static const char usage_text[] =
    "Usage: kscmd /c COPY SOURCE TARGET [>nul]\n"
    "       kscmd /c SORT [/r] [FILE] [<INPUT] [>OUTPUT]\n"
    "The command interpreter that ksmaint runs for its copies and its sort. Names are matched\n"
    "without regard to case; \">nul\" drops the output.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "See kscmd(1).\n";

int main(int argc, char** argv) {
    // Only a command line that starts with "/c" is work; --help and --version are answered.
    if (int status = check_program_args(argc, argv, usage_text, "/c"); status != program_args_go_on)
        return status;
    // A write beyond a file-size limit is the disk-full error, not the end of the program.
    ignore_file_size_signal();
    return run_kscmd(argc, argv);
}
