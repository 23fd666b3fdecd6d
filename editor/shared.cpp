// shared.cpp: what the question and description editors both use: the yes/no prompt, the number
// of the record on screen in the browse, and the lock on the data file.
#include "editor.h"

int64_t record_number;

// Waits for Y, y, N or n; every other code, the 0 of a key without a character included, is
// skipped.
bool ask_yes_no() {
    for (;;) {
        uint8_t key = read_key();
        if (key == 'Y' || key == 'y')
            return true;
        if (key == 'N' || key == 'n')
            return false;
    }
}

int lock_data_file(RecordFile& file, const char* in_use_words) {
    int code = lock_record_file(file);
    if (code == io_access_denied)
        run_error_words = in_use_words;
    return code;
}
