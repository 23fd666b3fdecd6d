// main.cpp: ksdata's entry: the program's start, which settles the command line (a command, its
// words and options) before any file is touched, then the command.
#include <cstdio>
#include <cstring>

#include "data.h"
#include "locks.h"
#include "new_file.h"
#include "program_start.h"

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

// The options as the command line gave them: each its name (-o its FILE), or null.
struct DataOptions {
    const char* output;  // export -o
    const char* replace;
    const char* fill;
    const char* cut;
};
DataOptions given;

// ksdata for program_start: a command, the words it takes and its options.
const ProgramOption data_options[] = {
    {"-o", "export", &given.output, true, "-o wants one FILE", true},
    {"--replace", "import", &given.replace},
    {"--fill", "import", &given.fill},
    {"--cut", "import", &given.cut},
};

// The refusal of word as the kind of an export; null when it names one.
const char* export_kind_refusal(const char* word) {
    return kind_for_word(word) ? nullptr : "\"%s\" is none of questions, descriptions and players";
}

// The refusal of word as the kind of an import; null when it names one that may be imported.
const char* import_kind_refusal(const char* word) {
    if (const char* refusal = export_kind_refusal(word))
        return refusal;
    if (kind_for_word(word)->importable)
        return nullptr;
    return "there is no import of %s: the game owns them";
}

const char kind_missing[] = "%s wants questions, descriptions or players";
const char file_missing[] = "%s wants a FILE";

const ProgramOperand export_words[] = {{kind_missing, export_kind_refusal}};
const ProgramOperand import_words[] = {{kind_missing, import_kind_refusal}, {file_missing}};
const ProgramOperand repair_words[] = {{file_missing}};

const ProgramCommand data_commands[] = {
    {"export", export_words},
    {"import", import_words},
    {"check", {}},
    {"repair", repair_words},
};

const ProgramTable ksdata_program = {
    .name = "ksdata",
    .usage = usage_text,
    .commands = data_commands,
    .options = data_options,
};

// Runs the command that the command line asks for. Returns its exit status.
int run_command(const ProgramArgs& args) {
    const char* command = args.command->name;
    if (strcmp(command, "export") == 0)
        return export_records(*kind_for_word(args.operands[0]), given.output);
    if (strcmp(command, "import") == 0) {
        ImportOptions options = {given.replace != nullptr, given.fill != nullptr,
                                 given.cut != nullptr};
        return import_records(*kind_for_word(args.operands[0]), args.operands[1], options);
    }
    if (strcmp(command, "check") == 0)
        return check_files();
    return repair_file(args.operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
    ProgramArgs args = program_start(argc, argv, ksdata_program);
    // An end signal removes an empty data file the import made too, after the temps, before it
    // ends the program.
    remove_made_file_on_end_signals();
    clear_data_buffers();
    return run_command(args);
}
