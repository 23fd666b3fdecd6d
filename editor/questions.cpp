// questions.cpp: the question file "KSTRIVIA.DAT" and its editor: the browse that shows every
// question and replaces any of them in place, and the add passes that append new ones.
#include "editor.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_editor_questions;

static const char question_file_name[] = "KSTRIVIA.DAT";

QuestionRecord question_record;
CountedString<question_capacity> entry_question;
CountedString<answer_capacity> entry_answer[answer_count];
int16_t entry_correct_answer;

static RecordFile question_file;
static const char question_file_in_use[] =
    "ksedit: KSTRIVIA.DAT is open in another ksedit; try again when that one has closed it";

static const char* const answer_label[answer_count] = {
    "ANSWER 1: ", "ANSWER 2: ", "ANSWER 3: ", "ANSWER 4: ", "ANSWER 5: ",
};
static const char* const answer_prompt[answer_count] = {
    " ANSWER 1==> ", " ANSWER 2==> ", " ANSWER 3==> ", " ANSWER 4==> ", " ANSWER 5==> ",
};

// Opens the question file for the browse, creating it empty when it does not exist yet, and locks
// it.
static void open_question_file() {
    io_check(open_data_file(question_file, question_file_name, question_record_size, true,
                            question_file_in_use));
}

// The correct answer's number as stored (int16, little-endian).
static int16_t stored_correct_answer() {
    return get_i16(question_record.bytes, correct_answer_offset);
}

// Shows the question in the buffer with its answers and correct number, then the edit prompt.
static void show_question() {
    write_counted(question_record.bytes + question_offset, question_capacity);
    new_line();
    for (int i = 0; i < answer_count; i++) {
        write_text(answer_label[i]);
        write_counted(question_record.bytes + answer_offset[i], answer_capacity);
        new_line();
    }
    write_text("CORRECT ANSWER IS: ");
    write_int(stored_correct_answer(), 0);
    new_line();
    new_line();
    write_text("   EDIT THIS QUESTION [Y/N]?==>");
    new_line();
}

// What is said before the correct answer's number is asked again: an entry that is no number,
// or one that names none of the five answers (the game could never count a reply right).
static const char not_a_number[] = " NOT A NUMBER, TRY AGAIN";
static const char not_an_answer[] = " NOT 1 TO 5, TRY AGAIN";

// Asks for the correct answer's number until the entry is one of 1 to 5; a typo is answered on
// the screen instead of ending the editor and losing the question typed so far.
static void read_correct_answer() {
    int32_t value = 0;
    write_text(" CORRECT ANSWER IS ==> ");
    for (;;) {
        bool number = read_int(&value) == io_ok;
        if (number && value >= 1 && value <= answer_count)
            break;
        write_text(number ? not_an_answer : not_a_number);
        new_line();
        write_text(" CORRECT ANSWER IS ==> ");
    }
    entry_correct_answer = (int16_t)value;
}

// Types the question text, the five answers and the correct number into the entry fields.
static void read_question_entry() {
    enter_wrapped_text(entry_question.bytes, question_capacity);
    new_line();
    for (int i = 0; i < answer_count; i++) {
        write_text(answer_prompt[i]);
        read_line(entry_answer[i].bytes, answer_capacity);
    }
    read_correct_answer();
}

// Empties the question text and the five answers.
static void clear_question_entry() {
    counted_clear(entry_question.bytes);
    for (int i = 0; i < answer_count; i++)
        counted_clear(entry_answer[i].bytes);
}

// Copies the text of a counted string into a field of the buffer; the field's bytes beyond the
// text keep what the buffer held.
static void copy_text(uint8_t* field, const uint8_t* text, int capacity) {
    counted_assign(field, capacity, text + 1, counted_length(text, capacity));
}

// Copies the entry fields into the buffer, field by field.
static void copy_question_entry() {
    copy_text(question_record.bytes + question_offset, entry_question.bytes, question_capacity);
    for (int i = 0; i < answer_count; i++)
        copy_text(question_record.bytes + answer_offset[i], entry_answer[i].bytes, answer_capacity);
    put_u16(question_record.bytes, correct_answer_offset, (uint16_t)entry_correct_answer);
}

// Takes a new text for the record on screen and writes it over that record.
static void replace_question() {
    clear_question_entry();
    write_text("ENTER THE WEW QUESTION: ");
    new_line();
    read_question_entry();
    new_line();
    io_check(seek(question_file, record_number));
    copy_question_entry();
    io_check(write_record(question_file, question_record.bytes));
}

// Shows every question in file order, replaces those the operator chooses, then offers to add.
void edit_questions() {
    clear_window();
    record_number = 0;
    write_text("Edit questions");
    new_line();
    open_question_file();
    while (!at_end(question_file)) {
        io_check(read_record(question_file, question_record.bytes));
        show_question();
        if (ask_yes_no())
            replace_question();
        record_number++;
    }
    io_check(close(question_file));
    write_text(" ADD a question ?? {Y/N}==>");
    new_line();
    if (ask_yes_no())
        add_questions();
}

// Opens and locks the question file and reads through to its end (open_data_file_at_end).
static void open_question_file_at_end() {
    io_check(open_data_file_at_end(question_file, question_file_name, question_record_size,
                                   question_file_in_use, question_record.bytes));
}

// Appends one question per pass, each in a closed file before the next is asked for.
void add_questions() {
    uint8_t key;
    do {
        open_question_file_at_end();
        clear_question_entry();
        write_text("ENTER THE NEW QUESTION: ");
        new_line();
        read_question_entry();
        new_line();
        copy_question_entry();
        io_check(write_record(question_file, question_record.bytes));
        write_text(" ADD ANOTHER? [Y/N]==> ");
        key = read_key();
        new_line();
        io_check(close(question_file));
    } while (key != 'N' && key != 'n');
}
