// main.cpp: ksview FILE...: shows the game's display files on a UTF-8 terminal, one after the
// other, with their colours when the output is a terminal (or as --color and NO_COLOR say), or
// without them, with --plain. ksview --html [-o PAGE] FILE writes the file as a web page instead,
// to standard output or as a new file put in the place of PAGE once it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error_words.h"
#include "file_state.h"
#include "files.h"
#include "full_io.h"
#include "new_file.h"
#include "open_file.h"
#include "program_start.h"
#include "view.h"

namespace {

const char usage_text[] =
    "Usage: ksview [--plain] [--color[=WHEN]] [--] FILE...\n"
    "       ksview --html [--plain] [-o PAGE] [--] FILE\n"
    "Shows the game's display files (KStop5.ans, KSMSGTXT.ANS, KSYESTER.ANS and the plain\n"
    "flavours) as UTF-8 text, their display attribute codes as terminal colours.\n"
    "  --plain         no colour codes: plain UTF-8 text, for logs and diffs\n"
    "  --color[=WHEN]  colours always (the default WHEN), never, or auto: only when standard\n"
    "                  output is a terminal and NO_COLOR is not set (without the option)\n"
    "  --html          one standalone HTML page of FILE, in the console's colours\n"
    "  -o PAGE         write the page to PAGE, which is replaced only once the page is whole\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "A FILE of - is the standard input. See ksview(1).\n";

// When the colours are shown: --color's WHEN.
enum ColorWhen { color_auto, color_always, color_never };

struct ColorChoice {
    const char* option;
    ColorWhen when;
};

const ColorChoice color_choices[] = {
    {"--color", color_always},
    {"--color=always", color_always},
    {"--color=never", color_never},
    {"--color=auto", color_auto},
};

// What the command line asks for.
struct ViewArgs {
    bool plain;
    ColorWhen color;
    int file_count;
    bool html;
    const char* page;  // -o PAGE; null for standard output
    const char* file;  // the last file given: the page's one file
};

// The options as the command line gave them: each its name (-o its PAGE), or null.
struct ViewOptions {
    const char* plain;
    const char* color;  // the last --color[=WHEN]
    const char* html;
    const char* page;
};
ViewOptions given;

// ksview for program_start: the options, the files (one at least), --help and --version among
// the options.
const ProgramOption view_options[] = {
    {"--plain", nullptr, &given.plain},
    {"--color", nullptr, &given.color},
    {"--color=always", nullptr, &given.color},
    {"--color=never", nullptr, &given.color},
    {"--color=auto", nullptr, &given.color},
    {"--html", nullptr, &given.html},
    {"-o", nullptr, &given.page, true, "-o needs the name of the page"},
};

const ProgramOperand view_files[] = {
    {"no file given", nullptr, true},
};

const ProgramTable ksview_program = {
    .name = "ksview",
    .usage = usage_text,
    .operands = view_files,
    .options = view_options,
    .help_among_options = true,
};

uint8_t read_buffer[65536];
std::string output_text;
// errno of the write to standard output that failed, for its message.
int output_error = 0;
// The new version of -o's PAGE while it is written; the code of its failed write.
bool page_file_open = false;
NewFile page_file;
int page_code = 0;

// Writes all of output_text to standard output (or to the page's new file) and empties it;
// false when that fails (output_error or page_code says why).
bool send_output() {
    if (page_file_open) {
        page_code =
            write_new_file(page_file, (const uint8_t*)output_text.data(), output_text.size());
        output_text.clear();
        return page_code == 0;
    }
    size_t done;
    if (write_fully(STDOUT_FILENO, (const uint8_t*)output_text.data(), output_text.size(), -1,
                    &done) != 0) {
        output_error = errno;
        return false;
    }
    output_text.clear();
    return true;
}

// The --color option named option; null when it is none.
const ColorChoice* color_choice(const char* option) {
    for (const ColorChoice& choice : color_choices)
        if (strcmp(option, choice.option) == 0)
            return &choice;
    return nullptr;
}

// The refusal of a page's arguments that do not go together; null when they do.
const char* page_refusal(const ViewArgs& args) {
    if (args.page && !args.html)
        return "-o is for --html";
    if (args.html && args.file_count > 1)
        return "--html takes one file";
    return nullptr;
}

// What the command line asks for, from program_start's reading of it; a page's arguments that do
// not go together are refused.
ViewArgs view_args(const ProgramArgs& read) {
    ViewArgs args = {given.plain != nullptr, color_auto, (int)read.operands.size(),
                     given.html != nullptr,  given.page, read.operands.back()};
    if (given.color)
        args.color = color_choice(given.color)->when;
    if (const char* refusal = page_refusal(args))
        refuse_usage(refusal);
    return args;
}

// Reads the file into the translation to output, sending the output as it grows. Returns 0,
// errno of a failed read, or -1 when the output could not be written.
int show_descriptor(int fd, bool plain, const ViewOutput& output) {
    ViewState state;
    view_start(state, plain, output);
    for (;;) {
        size_t got;
        if (read_some(fd, read_buffer, sizeof read_buffer, &got) != io_ok) {
            int error = errno;
            view_finish(state, output_text);
            return send_output() ? error : -1;
        }
        if (got == 0)
            break;
        view_bytes(state, read_buffer, (size_t)got, output_text);
        if (!send_output())
            return -1;
    }
    view_finish(state, output_text);
    return send_output() ? 0 : -1;
}

// Whether the colours are shown: --plain never; --color=always or never as it says; else only
// on a terminal and when NO_COLOR is unset or empty.
bool colours_shown(const ViewArgs& args) {
    if (args.plain || args.color == color_never)
        return false;
    if (args.color == color_always)
        return true;
    const char* no_color = getenv("NO_COLOR");
    return isatty(STDOUT_FILENO) && (no_color == nullptr || no_color[0] == 0);
}

// Writes "ksview: NAME: reason" on standard error, the name's control bytes escaped so that a
// name never acts on the terminal.
void report_file(const char* name, int error) {
    char shown[2 * file_name_size];
    printable_name(name, shown, sizeof shown);
    fprintf(stderr, "ksview: %s: %s\n", shown, strerror(error));
}

// Writes "ksview: NAME: reason" for the result code of the file layer on standard error.
void report_code(const char* name, int code) {
    char shown[2 * file_name_size];
    printable_name(name, shown, sizeof shown);
    fprintf(stderr, "ksview: %s: %s\n", shown, code_name(code));
}

// True when page names the file open at fd, which the page would then replace; it says so.
bool refuse_input_as_page(const char* page, int fd) {
    FileState named;
    struct stat input;
    bool same = named_file_state(page, &named) == 0 && named.exists && fstat(fd, &input) == 0 &&
                named.device == (uint64_t)input.st_dev && named.inode == (uint64_t)input.st_ino;
    if (same) {
        char shown[2 * file_name_size];
        printable_name(page, shown, sizeof shown);
        fprintf(stderr, "ksview: -o %s would write the page over the file it shows\n", shown);
    }
    return same;
}

// Closes the file shown, unless it is standard input.
void close_input(int fd) {
    if (fd != STDIN_FILENO)
        close(fd);
}

// Starts -o's new file for page. Returns 0 or the code, which it reports.
int start_page_file(const char* page) {
    int code = start_new_file(page_file, page, -1);
    if (code != 0)
        report_code(page, code);
    page_file_open = code == 0;
    return code;
}

// Before the page's first byte: refuses a PAGE that is the file shown, starts -o's new file.
// Returns 0, or the status of the refusal or the failure, which it has reported.
int prepare_page(const ViewArgs& args, int fd) {
    if (args.page == nullptr)
        return 0;
    if (refuse_input_as_page(args.page, fd))
        return usage_error_status;
    if (start_page_file(args.page) != 0)
        return status_output_failed;
    return 0;
}

// The name the page's title gives: the file's last part, or "standard input" for "-".
const char* title_name(const char* name) {
    if (strcmp(name, "-") == 0)
        return "standard input";
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Writes the page of the file to output_text's destination: head, text, tail. Returns 0, errno
// of a failed read, or -1 when the output could not be written.
int write_page(int fd, const char* name, bool plain) {
    append_page_head(title_name(name), output_text);
    int result = show_descriptor(fd, plain, page_output);
    if (result < 0)
        return result;
    append_page_tail(output_text);
    return send_output() ? result : -1;
}

// Puts -o's page in place once it is whole (result 0), else drops it and leaves PAGE as it was.
// Returns 0, status_unreadable or status_output_failed, having reported a failure.
int end_page_file(const char* page, int result, const char* name) {
    int code = result < 0 ? page_code : 0;
    if (result == 0)
        code = commit_new_file(page_file);
    else
        drop_new_file(page_file);
    page_file_open = false;
    if (result > 0)
        report_file(name, result);
    if (code != 0)
        report_code(page, code);
    return result > 0 ? status_unreadable : code != 0 ? status_output_failed : 0;
}

// Opens a file to show: standard input for "-", else as open_input_file does (no link of
// another user followed, nothing but a regular file, a fifo no hang), so that a run as root,
// after ksmaint, shows or publishes nothing that a member of the game's group put under the
// name. Returns the descriptor, or -1 when the file could not be opened, which it reports.
int open_shown_file(const char* name) {
    if (strcmp(name, "-") == 0)
        return STDIN_FILENO;
    int fd = -1;
    if (int code = open_input_file(name, &fd); code != 0) {
        report_code(name, code);
        return -1;
    }
    return fd;
}

// Shows one file. Returns 0, status_unreadable or status_output_failed.
int show_file(const char* name, bool plain) {
    int fd = open_shown_file(name);
    if (fd < 0)
        return status_unreadable;
    int result = show_descriptor(fd, plain, terminal_output);
    close_input(fd);
    if (result < 0) {
        report_file("standard output", output_error);
        return status_output_failed;
    }
    if (result > 0) {
        report_file(name, result);
        return status_unreadable;
    }
    return 0;
}

// The page of args.file, to standard output or through a new file in the place of args.page.
// Returns 0, status_unreadable, status_output_failed, or usage_error_status for a PAGE that is
// the file itself.
int show_page(const ViewArgs& args) {
    int fd = open_shown_file(args.file);
    if (fd < 0)
        return status_unreadable;
    if (int refused = prepare_page(args, fd); refused != 0) {
        close_input(fd);
        return refused;
    }
    int result = write_page(fd, args.file, args.plain || args.color == color_never);
    close_input(fd);
    if (args.page)
        return end_page_file(args.page, result, args.file);
    if (result < 0)
        report_file("standard output", output_error);
    else if (result > 0)
        report_file(args.file, result);
    return result < 0 ? status_output_failed : result > 0 ? status_unreadable : 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramArgs read = program_start(argc, argv, ksview_program);
    ViewArgs args = view_args(read);
    if (args.html)
        return show_page(args);
    bool plain = !colours_shown(args);
    int status = 0;
    for (const char* file : read.operands) {
        int result = show_file(file, plain);
        if (result == status_output_failed)
            return result;
        if (result != 0)
            status = result;
    }
    return status;
}
