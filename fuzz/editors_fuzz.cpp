// editors_fuzz.cpp: the question and description editors on a data file of random bytes, fed
// random keys. The input gives the editor, the file's length and bytes; the rest is keys. A run
// ends when the keys run out or at a run-time error; that error may only be 100, for a file that
// ends in a partial record. After it the directory holds only the data file, and the file is
// never shorter than before, gains only whole records, and a file with a partial record keeps its
// length.
#include "editor.h"
#include "fuzz_support.h"
#include "halt.h"
#include "result_codes.h"
#include "screen.h"

// The entries of the fuzz directory, "." and ".." not counted.
static int entries_in_directory() {
    int count = 0;
    DIR* dir = opendir(".");
    fuzz_check(dir != nullptr);
    while (dirent* entry = readdir(dir))
        count += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
    closedir(dir);
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_directory();
    if (size < 3)
        return 0;
    bool questions = data[0] & 1;
    bool file_there = data[0] & 2;  // an empty file, or none: the editor then creates it
    const char* name = questions ? "KSTRIVIA.DAT" : "KSDESC.DAT";
    size_t record_size = questions ? 308 : 181;
    size_t length = (size_t)(data[1] | data[2] << 8) % 4096;
    data += 3;
    size -= 3;
    if (length > size)
        length = size;
    unlink("KSTRIVIA.DAT");
    unlink("KSDESC.DAT");
    if (length > 0 || file_there)
        put_file(name, data, length);
    bool partial = length % record_size != 0;

    virtual_console_start();
    set_window(1, 4, 80, 22);
    set_text_color(3);
    queue_keys(data + length, size - length);
    fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);  // the run-time error's message is not wanted here
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    int status = -1;
    try {
        if (questions)
            edit_questions();
        else
            edit_descriptions();
    } catch (const KeysExhausted&) {
    } catch (const HaltCalled& halt) {
        status = halt.status;
    }
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    close(null_fd);
    close_left_open();

    fuzz_check(status == -1 || (status == io_disk_read_error && partial));
    std::string after = get_file(name);
    fuzz_check(after.size() >= length);
    if (partial)
        fuzz_check(after.size() == length);
    else
        fuzz_check(after.size() % record_size == 0);
    fuzz_check(entries_in_directory() == 1);
    fuzz_check(console.cursor_row >= 4 && console.cursor_row <= 22);
    return 0;
}
