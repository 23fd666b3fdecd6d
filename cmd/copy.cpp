// copy.cpp: the COPY command: one file over another, as a new file beside the target (console
// new_file.cpp), so that a failed copy (missing source, full disk) leaves the target as it was.
#include <cstdio>

#include "cmd.h"
#include "files.h"
#include "full_io.h"
#include "new_file.h"
#include "open_file.h"

namespace {

// The copy being written; static, as its names are large.
NewFile copy;

// Copies the open source over target. Returns a code; refusal says why when the code alone does not.
int copy_to_target(int in_fd, const char* target, const char*& refusal) {
    NewFileGuard guard(copy);  // a copy not committed is dropped on every return
    int code = start_new_file(copy, target, in_fd);
    if (code != 0) {
        // Copying a file onto itself would empty it where it is written straight.
        if (copy.same_as_like)
            refusal = "cannot copy a file onto itself";
        return code;
    }
    code = copy_descriptor(in_fd, copy.fd);
    if (code != 0)
        return code;
    return commit_new_file(copy);
}

}  // namespace

int copy_file(const char* source, const char* target, char message[message_size]) {
    message[0] = 0;
    int in_fd;
    int code = open_input_file(source, &in_fd);
    if (code != 0) {
        snprintf(message, message_size, "kscmd: COPY: %s: %s (code %d)", source, code_text(code),
                 code);
        return code;
    }
    const char* refusal = nullptr;
    code = copy_to_target(in_fd, target, refusal);
    close_descriptor(in_fd);
    if (code != 0)
        snprintf(message, message_size, "kscmd: COPY: %s: %s (code %d)", target,
                 refusal ? refusal : code_text(code), code);
    return code;
}

int run_copy(const CommandLine& line, int) {
    if (line.operand_count != 2) {
        fprintf(stderr, "kscmd: COPY needs a source and a target\n");
        return usage_error_status;
    }
    char message[message_size];
    int code = copy_file(line.operands[0], line.operands[1], message);
    if (code != 0)
        report_failure(message);
    return code;
}
