// program_args.h: the command line every program accepts besides its work: --help and --version,
// and the refusal of anything else, decided before any file or the terminal is touched. The
// answer is an exit status for main to return; nothing here halts.
#pragma once

// Exit status of a refused command line.
constexpr int usage_error_status = 64;
// What check_program_args returns when the program is to go on with its work.
constexpr int program_args_go_on = -1;

// Prints "PROGRAM (Kestrel Shoals tools) VERSION" on standard output.
void print_version(const char* program);
// Prints usage (one or more lines, each ended by a new line) on standard output.
void print_usage(const char* usage);
// Writes "PROGRAM: MESSAGE; try PROGRAM --help" as one line on standard error.
void refuse_arguments(const char* program, const char* message);

// Checks the arguments of a program whose work takes none, or, with work_switch (kscmd's "/c"),
// only a command line whose first word is that switch (any case). Returns program_args_go_on when
// the work may start; otherwise the exit status after it has answered --help or --version (0) or
// refused the arguments with one line on standard error (usage_error_status). Notes the program's
// name (program_name, error_words.h) from argv[0] for the lines in words after a run-time error.
int check_program_args(int argc, char** argv, const char* usage, const char* work_switch = nullptr);
