// shared.cpp: what the question and description editors both use: the yes/no prompt, the number
// of the record on screen in the browse, the data file opened under its lock, and the hints
// after a run-time error on it.
#include <cstdio>

#include "editor.h"
#include "halt.h"
#include "line_entry.h"
#include "locks.h"
#include "record_file.h"

int64_t record_number;

static const ProgramHint ksedit_file_hints[] = {
    {io_file_not_found, "is this the game directory?"},
    {io_access_denied, "the editor opens it for reading and writing"},
};
const ProgramHints ksedit_hints = {ksedit_file_hints, {}};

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

int open_data_file(RecordFile& file, const char* name, int record_size, bool create,
                   const char* in_use_words) {
    static char replaced_words[160];
    LockRefusal refusal;
    int code = open_locked(file, name, record_size, create, &refusal);
    if (refusal == lock_refusal_kept_replaced) {
        snprintf(replaced_words, sizeof replaced_words,
                 "ksedit: %s kept being replaced by another program while it was opened; try again",
                 name);
        run_error_words = replaced_words;
    } else if (refusal == lock_refusal_in_use) {
        run_error_words = in_use_words;
    }
    return code;
}

int open_data_file_at_end(RecordFile& file, const char* name, int record_size,
                          const char* in_use_words, uint8_t* record) {
    int code = open_data_file(file, name, record_size, false, in_use_words);
    while (code == io_ok && !at_end(file))
        code = read_record(file, record);
    return code;
}
