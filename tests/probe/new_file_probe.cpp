// new_file_probe.cpp: a test program of the new files of the console layer. "new_file_probe TARGET
// TEXT" writes TEXT as a new file over TARGET (start_new_file, one write, commit_new_file) and
// exits with the result code, so that the whole-program tests can fail each of its calls in turn.
#include <cstring>

#include "full_io.h"
#include "new_file.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    static NewFile file;
    NewFileGuard guard(file);
    int code = start_new_file(file, argv[1], -1);
    if (code)
        return code;
    size_t done;
    code = write_fully(file.fd, (const uint8_t*)argv[2], strlen(argv[2]), -1, &done);
    if (code)
        return code;
    return commit_new_file(file);
}
