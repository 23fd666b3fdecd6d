// main.cpp: ksdata's entry: the command line (a command, its words and options), settled before
// any file is touched, then the command.
#include <cstdio>
#include <cstring>

#include "data.h"
#include "locks.h"
#include "new_file.h"
#include "program_args.h"
#include "signals.h"

namespace {

const char usage_text[] =
    "Usage: ksdata export questions|descriptions|players [-o FILE]\n"
    "       ksdata import questions|descriptions [--replace] [--fill] [--cut] FILE\n"
    "       ksdata check\n"
    "       ksdata repair FILE\n"
    "The data files of the game directory that is the current directory: as CSV (UTF-8, each\n"
    "byte as its code page 437 glyph, 0x00 as U+2400) out and in, checked, and mended.\n"
    "  export     writes the file's records as CSV to standard output, or to FILE with -o\n"
    "  import     appends the rows of the CSV FILE (- is standard input) to the file;\n"
    "             --replace  the rows replace the file's contents\n"
    "             --fill     records as ksedit's add pass types them (the first row filled)\n"
    "             --cut      a text too long keeps its first characters instead of an error\n"
    "  check      reports partial records, length bytes above capacity, correct answers outside\n"
    "             1 to 5, and text files whose last line has no CR LF\n"
    "  repair     cuts the partial last record off FILE, saving it to FILE.tail first\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit status: 0 done; 1 bad input, nothing imported, or findings; 2 a file could not be\n"
    "checked, or none is there; 64 a bad command line; else the code of the failed file\n"
    "operation. See ksdata(1).\n";

// What the command line asks for.
struct DataArgs {
    const char* command;
    const RecordKind* kind;
    const char* file;    // import's input, repair's file
    const char* output;  // export -o
    ImportOptions import;
};

// Refuses the command line with message. Returns usage_error_status.
int refuse(char** argv, const char* message, const char* word = "") {
    char line[200];
    snprintf(line, sizeof line, message, word);
    refuse_arguments(argv[0], line);
    return usage_error_status;
}

// Takes one option of the command; false when it is not one of its options.
bool take_option(DataArgs& args, const char* option) {
    bool importing = strcmp(args.command, "import") == 0;
    if (importing && strcmp(option, "--replace") == 0)
        args.import.replace = true;
    else if (importing && strcmp(option, "--fill") == 0)
        args.import.fill = true;
    else if (importing && strcmp(option, "--cut") == 0)
        args.import.cut = true;
    else
        return false;
    return true;
}

// Takes the next word that is not an option: the kind first (export, import), then the file.
// Returns 0 or the status of a refusal.
int take_word(DataArgs& args, char** argv, const char* word) {
    bool with_kind = strcmp(args.command, "export") == 0 || strcmp(args.command, "import") == 0;
    if (with_kind && !args.kind) {
        args.kind = kind_for_word(word);
        if (!args.kind)
            return refuse(argv, "\"%.100s\" is none of questions, descriptions and players", word);
        if (strcmp(args.command, "import") == 0 && !args.kind->importable)
            return refuse(argv, "there is no import of %.100s: the game owns them", word);
        return 0;
    }
    bool takes_file = strcmp(args.command, "import") == 0 || strcmp(args.command, "repair") == 0;
    if (!takes_file || args.file)
        return refuse(argv, "unexpected argument \"%.100s\"", word);
    args.file = word;
    return 0;
}

// Reads the words after the command. Returns 0 or the status of a refusal.
int read_command_words(DataArgs& args, int argc, char** argv) {
    bool options_ended = false;
    for (int i = 2; i < argc; i++) {
        const char* word = argv[i];
        bool option = !options_ended && word[0] == '-' && word[1] != 0;
        if (option && strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (option && strcmp(word, "-o") == 0 && strcmp(args.command, "export") == 0) {
            if (args.output || i + 1 >= argc)
                return refuse(argv, "-o wants one FILE");
            args.output = argv[++i];
        } else if (option) {
            if (!take_option(args, word))
                return refuse(argv, "unknown option \"%.100s\"", word);
        } else if (int status = take_word(args, argv, word); status) {
            return status;
        }
    }
    return 0;
}

// Reads the whole command line into args. Returns program_args_go_on, or the exit status after
// --help, --version (0) or a refusal.
int read_args(int argc, char** argv, DataArgs& args) {
    args = DataArgs{};
    if (argc < 2)
        return refuse(argv, "a command is missing");
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0) {
        if (argc > 2)
            return refuse(argv, "unknown argument \"%.100s\"", argv[2]);
        if (argv[1][2] == 'h')
            print_usage(usage_text);
        else
            print_version(argv[0]);
        return 0;
    }
    args.command = argv[1];
    const char* const commands[] = {"export", "import", "check", "repair"};
    bool known = false;
    for (const char* command : commands)
        known = known || strcmp(args.command, command) == 0;
    if (!known)
        return refuse(argv, "unknown command \"%.100s\"", args.command);
    if (int status = read_command_words(args, argc, argv); status)
        return status;
    bool with_kind = strcmp(args.command, "export") == 0 || strcmp(args.command, "import") == 0;
    bool takes_file = strcmp(args.command, "import") == 0 || strcmp(args.command, "repair") == 0;
    if (with_kind && !args.kind)
        return refuse(argv, "%s wants questions, descriptions or players", args.command);
    if (takes_file && !args.file)
        return refuse(argv, "%s wants a FILE", args.command);
    return program_args_go_on;
}

}  // namespace

int main(int argc, char** argv) {
    DataArgs args;
    if (int status = read_args(argc, argv, args); status != program_args_go_on)
        return status;
    // Output to a reader that has gone, and a write beyond a file-size limit, are failed writes
    // that the command reports; an end signal removes the temp and an empty data file the import
    // made before it ends the program.
    ignore_broken_pipe_signal();
    ignore_file_size_signal();
    remove_temps_on_end_signals();
    remove_made_file_on_end_signals();
    clear_data_buffers();
    if (strcmp(args.command, "export") == 0)
        return export_records(*args.kind, args.output);
    if (strcmp(args.command, "import") == 0)
        return import_records(*args.kind, args.file, args.import);
    if (strcmp(args.command, "check") == 0)
        return check_files();
    return repair_file(args.file);
}
