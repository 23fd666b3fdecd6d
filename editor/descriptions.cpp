// descriptions.cpp: the terrain description file "KSDESC.DAT" and its editor: the browse that shows
// every description and replaces any of them in place, and the add passes that append new ones.
#include "editor.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_editor_descriptions;

static const char description_file_name[] = "KSDESC.DAT";

DescriptionRecord description_record;
CountedString<description_capacity> entry_description;

static RecordFile description_file;
static const char description_file_in_use[] =
    "ksedit: KSDESC.DAT is open in another ksedit; try again when that one has closed it";

// Opens the description file for the browse, creating it empty when it does not exist yet, and
// locks it.
static void open_description_file() {
    io_check(open_data_file(description_file, description_file_name, description_record_size, true,
                            description_file_in_use));
}

// Copies the typed description into the buffer; bytes beyond its length keep what the buffer held.
static void copy_description_entry() {
    counted_assign(description_record.bytes + description_offset, description_capacity,
                   entry_description.bytes + 1,
                   counted_length(entry_description.bytes, description_capacity));
}

// Takes a new text for the record on screen and writes it over that record.
static void replace_description() {
    write_text("DESCRIPTION==>");
    new_line();
    enter_wrapped_text(entry_description.bytes, description_capacity);
    new_line();
    io_check(seek(description_file, record_number));
    copy_description_entry();
    io_check(write_record(description_file, description_record.bytes));
}

// Shows every description in file order, replaces those the operator chooses, then offers to add.
void edit_descriptions() {
    clear_window();
    record_number = 0;
    write_text("Edit Description");
    new_line();
    open_description_file();
    while (!at_end(description_file)) {
        io_check(read_record(description_file, description_record.bytes));
        write_counted(description_record.bytes + description_offset, description_capacity);
        new_line();
        write_text("Edit this description?  [Y/N]==>");
        new_line();
        if (ask_yes_no())
            replace_description();
        record_number++;
    }
    io_check(close(description_file));
    new_line();
    write_text("Add new description [Y/N]==>");
    new_line();
    if (ask_yes_no())
        add_descriptions();
}

// Opens and locks the description file and reads through to its end (open_data_file_at_end).
static void open_description_file_at_end() {
    io_check(open_data_file_at_end(description_file, description_file_name, description_record_size,
                                   description_file_in_use, description_record.bytes));
}

// Appends one description per pass, each in a closed file before the next is asked for. The key
// at " ADD ANOTHER?" is not followed by a new line, so the next prompt shares its row.
void add_descriptions() {
    uint8_t key;
    do {
        open_description_file_at_end();
        write_text(" ENTER THE NEW TERRAIN DESCRIPTION:");
        new_line();
        enter_wrapped_text(entry_description.bytes, description_capacity);
        new_line();
        copy_description_entry();
        io_check(write_record(description_file, description_record.bytes));
        write_text(" ADD ANOTHER? [Y/N]==> ");
        key = read_key();
        io_check(close(description_file));
    } while (key != 'N' && key != 'n');
}
