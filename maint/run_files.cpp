// run_files.cpp: the files of the run, shared by its steps (the player file is read by the player
// update and again by the bulletin). Each holds its fixed buffer; clear_file_buffers
// (maint_buffers.cpp) puts their memory in place at the start. Each step names a file as the
// directory spells it, looked up once (spell_name).
#include "error_words.h"
#include "files.h"
#include "maint.h"
#include "names.h"
#include "record_file.h"
#include "text_file.h"

RecordFile player_file;
RecordFile new_player_file;
TextFile news_file;
TextFile sort_input;
TextFile sorted_file;
TextFile bulletin;
int replaced_player_file = -1;
int replaced_sort_input = -1;
int replaced_sorted_lines = -1;

int spell_name(const char* name, char spelling[file_name_size]) {
    note_io_file(name);
    return resolve_name(name, spelling, file_name_size);
}
