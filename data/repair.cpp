// repair.cpp: ksdata repair: cuts the partial last record off a record file (a crash of the game
// while it wrote), after saving the cut bytes to FILE.tail, so that ksmaint and ksedit can read
// the file again. The whole records stay exactly as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "data.h"
#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "new_file.h"
#include "program_start.h"
#include "result_codes.h"

namespace {

// The tail while it is written; static, as its names are large.
NewFile tail_file;

// Writes the bytes [from, from + length) of fd to the fresh file tail_name (never over an entry
// of that name in any case: 5), durably, with mode. Returns 0 or the code; no tail and no temp is
// left after a failure.
int save_tail(int fd, int64_t from, int length, const char* tail_name, mode_t mode) {
    NewFileGuard guard(tail_file);
    int code = start_fresh_file(tail_file, tail_name, mode);
    uint8_t bytes[question_record_size];
    size_t done = 0;
    if (!code)
        code = read_fully(fd, bytes, (size_t)length, from, &done);
    if (!code && done != (size_t)length)
        code = io_disk_read_error;
    if (!code)
        code = write_new_file(tail_file, bytes, (size_t)length);
    if (!code)
        code = commit_new_file(tail_file);
    return code;
}

// Cuts fd to size and makes that durable. Returns 0 or the code; *cut tells whether the file
// was cut (a failed sync comes after the cut).
int cut_to(int fd, int64_t size, bool* cut) {
    int code = truncate_descriptor(fd, size);
    *cut = code == 0;
    return code ? code : sync_descriptor(fd);
}

}  // namespace

int repair_file(const char* file_name) {
    const RecordKind* kind = kind_for_file(file_name);
    if (!kind) {
        complain("%s is none of KSTRIVIA.DAT, KSDESC.DAT and KSPLAYER.DAT; try ksdata --help",
                 file_name);
        return usage_error_status;
    }
    int code = open_data_file_locked(file_name, kind->record_size, false, "nothing changed");
    if (code)
        return code;
    int fd = data_file.fd;
    const char* name = data_file.name;
    int64_t size = 0;
    code = file_size_of(fd, &size);
    int left_over = (int)(size % kind->record_size);
    int64_t whole = size / kind->record_size;
    if (!code && left_over == 0) {
        printf("%s: %lld whole records and no partial one; nothing changed\n", name,
               (long long)whole);
        close(data_file);
        return status_done;
    }
    char tail_name[file_name_size + 8];
    snprintf(tail_name, sizeof tail_name, "%s.tail", name);
    struct stat st;
    if (!code)
        code = fstat(fd, &st) == 0 ? 0 : error_code_for(errno, false);
    if (!code &&
        (code = save_tail(fd, size - left_over, left_over, tail_name, st.st_mode & 0666)) != 0) {
        complain(
            "%s: %s: %s; nothing changed", name, tail_name,
            code == io_access_denied ? "exists already (or may not be made)" : code_name(code));
        close(data_file);
        return code;
    }
    bool cut = false;
    if (!code)
        code = cut_to(fd, size - left_over, &cut);
    if (code && !cut)
        unlink(tail_name);  // the file is whole: its tail is no copy of anything lost
    close(data_file);
    if (code) {
        complain("%s: %s; %s", name, code_name(code),
                 cut ? "cut, but perhaps not on the disk yet; the cut bytes are in the .tail file"
                     : "nothing changed");
        return code;
    }
    printf(
        "%s: the partial last record (%d bytes) was saved to %s and cut off; %lld whole records "
        "are left\n",
        name, left_over, tail_name, (long long)whole);
    return status_done;
}
