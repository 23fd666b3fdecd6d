// output.cpp: where a command's output goes: the console, nothing (">nul"), or a new file
// (files/new_file.cpp) that takes its target's place only when the command has succeeded, so
// that a failed or cut-off run never leaves a partial file under the target's name.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "case_fold.h"
#include "close_after_exit.h"
#include "cmd.h"
#include "error_words.h"
#include "full_io.h"
#include "new_file.h"

Output output;

namespace {

// Writes all of bytes to the output: the new file, or the console; returns 0 or a code.
int write_all(const uint8_t* bytes, size_t length) {
    if (output.kind == output_file)
        return write_new_file(output.file, bytes, length);
    size_t done;
    return write_fully(output.fd, bytes, length, -1, &done);
}

// Sends the queued bytes; keeps the first failure in output.error.
void flush_output() {
    if (output.length > 0 && output.error == 0 && output.fd >= 0)
        output.error = write_all(output.buffer, (size_t)output.length);
    output.length = 0;
}

// True when name is a work file's: it ends in ".tmp" (in any case), the name of the files that
// the nightly run makes again every night (its sorted lines "STz.TMP").
bool work_file_name(const char* name) {
    size_t length = strlen(name);
    return length >= 4 && same_ignoring_case(name + length - 4, ".tmp");
}

// Hands the file that the committed work file replaced, when it is large (held_file_bytes), to
// close_after_exit: freeing its pages and blocks need not hold up the end of the run that ksmaint
// waits for.
void free_replaced_after_exit() {
    struct stat st;
    int fd = output.file.replaced_fd;
    if (fd < 3 || fstat(fd, &st) != 0 || st.st_size < held_file_bytes)
        return;
    fd = take_replaced_file(output.file);
    close_after_exit(&fd, 1);
}

}  // namespace

int open_command_output(const char* name, bool redirected) {
    output.kind = !redirected                       ? output_console
                  : same_ignoring_case(name, "nul") ? output_nul
                                                    : output_file;
    output.fd = output.kind == output_console ? STDOUT_FILENO : -1;
    output.error = 0;
    output.length = 0;
    if (output.kind != output_file)
        return 0;
    int code = work_file_name(name) ? start_work_file(output.file, name)
                                    : start_new_file(output.file, name, -1);
    if (code == 0)
        output.fd = output.file.fd;
    return code;
}

void output_write(const void* bytes, size_t length) {
    if (output.fd < 0 || output.error != 0)
        return;
    if (length > (size_t)(output_buffer_size - output.length))
        flush_output();
    if (length >= (size_t)output_buffer_size) {
        if (output.error == 0)
            output.error = write_all((const uint8_t*)bytes, length);
        return;
    }
    memcpy(output.buffer + output.length, bytes, length);
    output.length += (int)length;
}

bool output_takes_parts() {
    return output.kind == output_file && output.fd >= 0 && output.error == 0 &&
           output.length == 0 && output.file.length == 0;
}

void output_expect_length(int64_t length) {
    expect_new_file_length(output.file, length);
}

int output_write_part(const uint8_t* bytes, size_t length, int64_t at) {
    return write_new_file_part(output.file, bytes, length, at);
}

void output_part_failed(int code) {
    if (output.error == 0)
        output.error = code;
}

void output_line(const uint8_t* bytes, size_t length) {
    if (length + 2 > (size_t)(output_buffer_size - output.length)) {
        output_write(bytes, length);
        output_write("\r\n", 2);
        return;
    }
    uint8_t* at = output.buffer + output.length;
    memcpy(at, bytes, length);
    at[length] = '\r';
    at[length + 1] = '\n';
    output.length += (int)length + 2;
}

int output_commit() {
    flush_output();
    int code = output.error;
    if (output.kind != output_file)
        return code;
    if (code != 0) {
        output_discard();
    } else {
        code = commit_new_file(output.file);
        if (code == 0)
            free_replaced_after_exit();
        drop_new_file(output.file);  // a work file's commit held the file it replaced
    }
    output.fd = -1;
    return code;
}

void output_discard() {
    output.length = 0;
    if (output.kind != output_file || output.fd < 0)
        return;
    drop_new_file(output.file);
    output.fd = -1;
}

void report_failure(const char* text) {
    if (output.kind == output_nul)
        return;
    // When writing to the console is what failed, or it is closed, the message goes to standard
    // error.
    bool console = output.kind == output_console && output.error == 0 &&
                   !standard_stream_closed[STDOUT_FILENO];
    FILE* stream = console ? stdout : stderr;
    fprintf(stream, "%s\n", text);
    fflush(stream);
}

const char* code_text(int code) {
    return code == cmd_out_of_memory ? "not enough memory" : code_name(code);
}
