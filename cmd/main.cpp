// main.cpp: kscmd, the command interpreter that ksmaint runs: "kscmd /c COMMAND ...".
#include "cmd.h"

static const char usage_text[] =
    "Usage: kscmd /c COPY SOURCE TARGET [>nul]\n"
    "       kscmd /c SORT [/r] [FILE] [<INPUT] [>OUTPUT]\n"
    "The command interpreter that ksmaint runs for its copies and its sort. Names are matched\n"
    "without regard to case; \">nul\" drops the output.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "See kscmd(1).\n";

// kscmd for program_start: "/c" and a command line, which run_kscmd reads, or --help and
// --version.
static const ProgramTable kscmd_program = {
    .name = "kscmd",
    .usage = usage_text,
    .work_switch = "/c",
};

int main(int argc, char** argv) {
    // Only a command line that starts with "/c" is work; --help and --version are answered.
    program_start(argc, argv, kscmd_program);
    return run_kscmd(argc, argv);
}
