// command_line.cpp: reading kscmd's arguments as "/c" and one command line: the command word,
// its operands and the redirections "<" and ">", with or without blanks around them. There is no
// quoting, no pipe and no other shell syntax.
#include <cstdio>
#include <cstring>

#include "case_fold.h"
#include "cmd.h"

namespace {

// The arguments joined with blanks: the caller may pass the line split into words or as one.
char joined[8192];
size_t joined_length;
size_t scan_pos;

// Joins argv[1..argc) with single blanks into joined; false when it does not fit.
bool join_arguments(int argc, const char* const* argv) {
    joined_length = 0;
    for (int i = 1; i < argc; ++i) {
        size_t n = strlen(argv[i]);
        if (joined_length + n + 2 > sizeof joined)
            return false;
        if (i > 1)
            joined[joined_length++] = ' ';
        memcpy(joined + joined_length, argv[i], n);
        joined_length += n;
    }
    joined[joined_length] = 0;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_special(char c) {
    return c == '<' || c == '>' || c == '|';
}

void skip_blanks() {
    while (scan_pos < joined_length && is_blank(joined[scan_pos]))
        ++scan_pos;
}

// Takes the next word (up to a blank or a redirection sign) into word; returns its length, or -1
// when it is too long.
int take_word(char word[word_size]) {
    size_t start = scan_pos;
    while (scan_pos < joined_length && !is_blank(joined[scan_pos]) && !is_special(joined[scan_pos]))
        ++scan_pos;
    size_t n = scan_pos - start;
    if (n >= (size_t)word_size)
        return -1;
    memcpy(word, joined + start, n);
    word[n] = 0;
    return (int)n;
}

// Reads the file name after the redirection sign at scan_pos into line. Returns 0 or
// usage_error_status with the reason in error.
int take_redirection(CommandLine& line, char error[message_size]) {
    char sign = joined[scan_pos++];
    if (sign == '|') {
        snprintf(error, message_size, "kscmd: pipes are not supported");
        return usage_error_status;
    }
    if (scan_pos < joined_length && joined[scan_pos] == sign) {
        snprintf(error, message_size, "kscmd: \"%c%c\" is not supported", sign, sign);
        return usage_error_status;
    }
    bool output = sign == '>';
    bool& seen = output ? line.has_output : line.has_input;
    char* name = output ? line.output_name : line.input_name;
    skip_blanks();
    int n = take_word(name);
    if (n <= 0) {
        snprintf(error, message_size,
                 n < 0 ? "kscmd: file name after \"%c\" is too long"
                       : "kscmd: file name missing after \"%c\"",
                 sign);
        return usage_error_status;
    }
    if (seen) {
        snprintf(error, message_size, "kscmd: more than one \"%c\" redirection", sign);
        return usage_error_status;
    }
    seen = true;
    return 0;
}

// Stores one word as the command or the next operand. Returns 0 or usage_error_status.
int take_command_word(CommandLine& line, char error[message_size]) {
    bool first = line.command[0] == 0;
    if (!first && line.operand_count == max_operands) {
        snprintf(error, message_size, "kscmd: too many operands");
        return usage_error_status;
    }
    char* word = first ? line.command : line.operands[line.operand_count];
    if (take_word(word) < 0) {
        snprintf(error, message_size, "kscmd: word too long");
        return usage_error_status;
    }
    if (!first)
        ++line.operand_count;
    return 0;
}

// Checks that the line starts with "/c" and moves past it. Returns 0 or usage_error_status.
int take_switch(char error[message_size]) {
    char word[word_size];
    skip_blanks();
    if (take_word(word) < 0 || !same_ignoring_case(word, "/c")) {
        snprintf(error, message_size, "kscmd: usage: kscmd /c COMMAND [OPERANDS] [<FILE] [>FILE]");
        return usage_error_status;
    }
    return 0;
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, CommandLine& line,
                       char error[message_size]) {
    memset(&line, 0, sizeof line);
    error[0] = 0;
    if (!join_arguments(argc, argv)) {
        snprintf(error, message_size, "kscmd: command line too long");
        return usage_error_status;
    }
    scan_pos = 0;
    if (int status = take_switch(error))
        return status;
    for (skip_blanks(); scan_pos < joined_length; skip_blanks()) {
        int status = is_special(joined[scan_pos]) ? take_redirection(line, error)
                                                  : take_command_word(line, error);
        if (status)
            return status;
    }
    if (line.command[0] == 0) {
        snprintf(error, message_size, "kscmd: no command after /c");
        return usage_error_status;
    }
    return 0;
}
