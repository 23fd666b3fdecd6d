// editor.h: the routines of ksedit and the working state they share.
#pragma once
#include <cstdint>

#include "counted_string.h"
#include "layouts.h"
#include "program_start.h"
#include "record_bytes.h"
#include "record_file.h"

// The editors' files that call io_check (questions.cpp, descriptions.cpp) take the rest of what
// they use through this header: a line added above an io_check would move the place that its
// run-time error names.
#include "halt.h"
#include "line_entry.h"
#include "result_codes.h"
#include "screen.h"

// The shell: draws the frame, sets the work area and runs the menu until Q; then halts with 0.
void run_editor_shell();

// Menu key A: browse, replace and append the questions of "KSTRIVIA.DAT".
void edit_questions();
// Menu key B: browse, replace and append the terrain descriptions of "KSDESC.DAT".
void edit_descriptions();

// ---------------------------------------------------------------------------------------------
// Wrapped line entry: keys until Enter into the counted string cs (emptied first), each kept by
// the fill rule of record_bytes.h (store_typed_code): a space that makes the text 71 to 79
// characters long fills it with unechoed spaces to exactly 80. A key past the capacity is neither
// stored nor echoed: it rings the bell.
void enter_wrapped_text(uint8_t* cs, int capacity);

// ---------------------------------------------------------------------------------------------
// Shared by both editors.

// Waits for Y, y, N or n without echo; true for Y or y.
bool ask_yes_no();
// Opens the data file name (open_locked; with create, made empty when it does not exist) for this
// editor alone, for as long as it stays open, and as the file its name leads to under the lock.
// Returns 0, or the code for the I/O check: 5 when another editor holds it, with in_use_words
// (naming the file) set to follow the run-time error, or when the name kept being replaced, with
// words that say so.
int open_data_file(RecordFile& file, const char* name, int record_size, bool create,
                   const char* in_use_words);
// Opens the existing data file name as open_data_file does and reads through to its end, leaving
// the last record in record (record_size bytes): the end stays the end while the caller holds the
// lock, so that an append lands after every record read. Returns 0 or the code of the open or of
// the read that failed.
int open_data_file_at_end(RecordFile& file, const char* name, int record_size,
                          const char* in_use_words, uint8_t* record);
// ksedit's hints after a run-time error on a data file: a missing one (is this the game
// directory?), one it may not open for reading and writing.
extern const ProgramHints ksedit_hints;
// Number (from 0) of the record on screen in the browse of either editor. Wide enough for any
// file, so that a replace always lands on the record shown.
extern int64_t record_number;

// ---------------------------------------------------------------------------------------------
// "KSTRIVIA.DAT": the question records (QuestionRecord, layouts.h).
extern QuestionRecord question_record;
extern CountedString<question_capacity> entry_question;
extern CountedString<answer_capacity> entry_answer[answer_count];
extern int16_t entry_correct_answer;

// Runs the add passes: one new question appended per pass until N or n at " ADD ANOTHER?".
void add_questions();

// ---------------------------------------------------------------------------------------------
// "KSDESC.DAT": the description records (DescriptionRecord, layouts.h).
extern DescriptionRecord description_record;
extern CountedString<description_capacity> entry_description;

// Runs the add passes: one new description appended per pass until N or n at " ADD ANOTHER?".
void add_descriptions();
