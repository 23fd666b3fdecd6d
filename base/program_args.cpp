// program_args.cpp: --help, --version and the refusal of other arguments, for every program.
#include "program_args.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "error_words.h"
#include "version.h"

// The program's name as called, without its directory.
static const char* short_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// True when the first blank-separated word of argument is the switch, in any case.
static bool starts_with_switch(const char* argument, const char* work_switch) {
    while (*argument == ' ' || *argument == '\t')
        argument++;
    size_t length = strlen(work_switch);
    if (strncasecmp(argument, work_switch, length) != 0)
        return false;
    char after = argument[length];
    return after == 0 || after == ' ' || after == '\t';
}

void print_version(const char* program) {
    printf("%s (Kestrel Shoals tools) %s\n", short_name(program), program_version);
    fflush(stdout);
}

void print_usage(const char* usage) {
    fputs(usage, stdout);
    fflush(stdout);
}

void refuse_arguments(const char* program, const char* message) {
    const char* name = short_name(program);
    fprintf(stderr, "%s: %s; try %s --help\n", name, message, name);
}

int check_program_args(int argc, char** argv, const char* usage, const char* work_switch) {
    if (argc > 0 && argv[0] && *short_name(argv[0]))
        program_name = short_name(argv[0]);
    if (argc < 2)
        return program_args_go_on;
    if (work_switch && starts_with_switch(argv[1], work_switch))
        return program_args_go_on;
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        print_usage(usage);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        print_version(argv[0]);
        return 0;
    }
    // The first argument that is not an answered option is the one named.
    bool first_known = strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0;
    char message[160];
    snprintf(message, sizeof message, "unknown argument \"%.100s\"", argv[first_known ? 2 : 1]);
    refuse_arguments(argv[0], message);
    return usage_error_status;
}
