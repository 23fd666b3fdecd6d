// main.cpp: ksview FILE...: shows the game's display files on a UTF-8 terminal, one after the
// other, with their colours when the output is a terminal (or as --color and NO_COLOR say), or
// without them, with --plain.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "program_args.h"
#include "view.h"

namespace {

constexpr int status_file_failed = 2;
constexpr int status_output_failed = 74;

const char usage_text[] =
    "Usage: ksview [--plain] [--color[=WHEN]] [--] FILE...\n"
    "Shows the game's display files (KStop5.ans, KSMSGTXT.ANS, KSYESTER.ANS and the plain\n"
    "flavours) as UTF-8 text, their display attribute codes as terminal colours.\n"
    "  --plain         no colour codes: plain UTF-8 text, for logs and diffs\n"
    "  --color[=WHEN]  colours always (the default WHEN), never, or auto: only when standard\n"
    "                  output is a terminal and NO_COLOR is not set (without the option)\n"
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
};

uint8_t read_buffer[65536];
std::string output_text;
// errno of the write to standard output that failed, for its message.
int output_error = 0;

// Writes all of output_text to standard output and empties it; false when that fails
// (output_error says why).
bool send_output() {
    size_t done;
    if (write_fully(STDOUT_FILENO, (const uint8_t*)output_text.data(), output_text.size(), -1,
                    &done) != 0) {
        output_error = errno;
        return false;
    }
    output_text.clear();
    return true;
}

// True when the argument is a file name rather than an option.
bool is_file_argument(const char* argument, bool options_ended) {
    return options_ended || argument[0] != '-' || strcmp(argument, "-") == 0;
}

// The --color option that argument is; null when it is none.
const ColorChoice* color_choice(const char* argument) {
    for (const ColorChoice& choice : color_choices)
        if (strcmp(argument, choice.option) == 0)
            return &choice;
    return nullptr;
}

// Reads the options and counts the files. Returns program_args_go_on, or the exit status after
// --help, --version (0) or a refusal (usage_error_status); nothing is shown then.
int read_args(int argc, char** argv, ViewArgs& args) {
    args = ViewArgs{false, color_auto, 0};
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        if (is_file_argument(argv[i], options_ended)) {
            args.file_count++;
        } else if (strcmp(argv[i], "--") == 0) {
            options_ended = true;
        } else if (strcmp(argv[i], "--plain") == 0) {
            args.plain = true;
        } else if (const ColorChoice* choice = color_choice(argv[i])) {
            args.color = choice->when;
        } else if (strcmp(argv[i], "--help") == 0) {
            print_usage(usage_text);
            return 0;
        } else if (strcmp(argv[i], "--version") == 0) {
            print_version(argv[0]);
            return 0;
        } else {
            char shown[104];
            printable_name(argv[i], shown, sizeof shown);
            char message[160];
            snprintf(message, sizeof message, "unknown option \"%s\"", shown);
            refuse_arguments(argv[0], message);
            return usage_error_status;
        }
    }
    if (args.file_count > 0)
        return program_args_go_on;
    refuse_arguments(argv[0], "no file given");
    return usage_error_status;
}

// Opens the file, or standard input for "-"; a name that is not there as given is matched
// without regard to case. Returns the descriptor or -1 with errno set.
int open_file(const char* name) {
    if (strcmp(name, "-") == 0)
        return STDIN_FILENO;
    char resolved[file_name_size];
    resolve_name(name, resolved, sizeof resolved);
    return open(resolved, O_RDONLY | O_CLOEXEC);
}

// Reads the file into the translation, sending the output as it grows. Returns 0, errno of a
// failed read, or -1 when the output could not be written.
int show_descriptor(int fd, bool plain) {
    ViewState state;
    view_start(state, plain);
    for (;;) {
        ssize_t got = read(fd, read_buffer, sizeof read_buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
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

// Shows one file. Returns 0, status_file_failed or status_output_failed.
int show_file(const char* name, bool plain) {
    int fd = open_file(name);
    if (fd < 0) {
        report_file(name, errno);
        return status_file_failed;
    }
    int result = show_descriptor(fd, plain);
    if (fd != STDIN_FILENO)
        close(fd);
    if (result < 0) {
        report_file("standard output", output_error);
        return status_output_failed;
    }
    if (result > 0) {
        report_file(name, result);
        return status_file_failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ViewArgs args;
    // Output beyond a file-size limit, or to a pipe whose reader has gone, is a failed write,
    // reported like any other.
    ignore_file_size_signal();
    ignore_broken_pipe_signal();
    if (int status = read_args(argc, argv, args); status != program_args_go_on)
        return status;
    bool plain = !colours_shown(args);
    int status = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        if (!is_file_argument(argv[i], options_ended)) {
            options_ended = options_ended || strcmp(argv[i], "--") == 0;
            continue;
        }
        int result = show_file(argv[i], plain);
        if (result == status_output_failed)
            return result;
        if (result != 0)
            status = result;
    }
    return status;
}
