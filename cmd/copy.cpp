// copy.cpp: the COPY command: one file over another, through a temp beside the target, so that a
// failed copy (missing source, full disk) leaves the target as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd.h"
#include "files.h"

namespace {

uint8_t copy_buffer[1 << 16];
// Set when a copy is refused for a reason that the code alone does not tell.
const char* refusal;

// Copies everything from in_fd to out_fd; returns 0 or a code (101 for a full disk).
int copy_bytes(int in_fd, int out_fd) {
    for (;;) {
        size_t got, put;
        int code = read_fully(in_fd, copy_buffer, sizeof copy_buffer, -1, &got);
        if (code == 0 && got > 0) code = write_fully(out_fd, copy_buffer, got, -1, &put);
        if (code != 0 || got == 0) return code;
    }
}

// Opens source (matched without regard to case) for reading; returns the descriptor or a
// negative code.
int open_source(const char* source, struct stat& st) {
    int fd;
    char resolved[file_name_size];
    if (int code = open_resolved(source, O_RDONLY, &fd, resolved)) return -code;
    int code = fstat(fd, &st) != 0   ? error_code_for(errno, false)
               : S_ISDIR(st.st_mode) ? io_access_denied
                                     : 0;
    if (code != 0) {
        close(fd);
        return -code;
    }
    return fd;
}

// Copies into an existing device or pipe directly: there is no file to replace.
int copy_to_device(int in_fd, const char* target) {
    int out_fd;
    char resolved[file_name_size];
    if (int code = open_resolved(target, O_WRONLY, &out_fd, resolved)) return code;
    return finish_descriptor(out_fd, false, copy_bytes(in_fd, out_fd));
}

// Copies in_fd over the regular file target (existing or new) through a temp beside it.
int copy_to_file(int in_fd, const char* target, bool exists, const struct stat& target_st) {
    // A read-only target stays protected, although the rename would get past it.
    if (exists && access(target, W_OK) != 0) return error_code_for(errno, false);
    unsigned mode = exists ? (unsigned)(target_st.st_mode & 07777) : new_file_mode();
    char temp[word_size + 32];
    int out_fd = create_temp_beside(target, mode, temp, sizeof temp);
    if (out_fd < 0) return -out_fd;
    int code = copy_bytes(in_fd, out_fd);
    if (code != 0) {
        close(out_fd);
        unlink(temp);
        return code;
    }
    return finish_temp(out_fd, temp, target);
}

// Copies the open source over target, refusing a target that is the source itself (which the
// copy would otherwise empty) or a directory.
int copy_to_target(int in_fd, const struct stat& source_st, const char* target) {
    struct stat st;
    bool exists = stat(target, &st) == 0;
    if (exists && st.st_dev == source_st.st_dev && st.st_ino == source_st.st_ino) {
        refusal = "cannot copy a file onto itself";
        return io_access_denied;
    }
    if (exists && S_ISDIR(st.st_mode)) return io_access_denied;
    if (exists && !S_ISREG(st.st_mode)) return copy_to_device(in_fd, target);
    return copy_to_file(in_fd, target, exists, st);
}

}  // namespace

int copy_file(const char* source, const char* target, char message[message_size]) {
    refusal = nullptr;
    message[0] = 0;
    char source_name[word_size], target_name[word_size];
    // A directory that cannot be searched could hide the spelling on disk of either name.
    int code = resolve_name_checked(source, source_name, sizeof source_name);
    if (code == 0) code = resolve_name_checked(target, target_name, sizeof target_name);
    if (code != 0) {
        snprintf(message, message_size, "kscmd: COPY: %s (code %d)", code_text(code), code);
        return code;
    }
    struct stat source_st;
    int in_fd = open_source(source_name, source_st);
    if (in_fd < 0) {
        snprintf(message, message_size, "kscmd: COPY: %s: %s (code %d)", source,
                 code_text(-in_fd), -in_fd);
        return -in_fd;
    }
    code = copy_to_target(in_fd, source_st, target_name);
    close(in_fd);
    if (code != 0)
        snprintf(message, message_size, "kscmd: COPY: %s: %s (code %d)", target,
                 refusal ? refusal : code_text(code), code);
    return code;
}

int run_copy(const CommandLine& line, int) {
    if (line.operand_count != 2) {
        fprintf(stderr, "kscmd: COPY needs a source and a target\n");
        return cmd_usage_error;
    }
    char message[message_size];
    int code = copy_file(line.operands[0], line.operands[1], message);
    if (code != 0) report_failure(message);
    return code;
}
