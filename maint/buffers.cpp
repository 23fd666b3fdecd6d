// buffers.cpp: the file globals of the run. Each holds a fixed buffer; together they are nearly
// all of the program's memory.
#include <cstring>

#include "maint.h"

RecordFile player_file;
RecordFile new_player_file;
TextFile news_file;
TextFile sort_input;
TextFile sorted_file;
TextFile bulletin;

// Zero-fills the files' buffers (the loader maps them lazily, page by page as they are first
// used), so that the run's memory is all in place from its start.
void clear_file_buffers() {
    memset(&player_file, 0, sizeof player_file);
    memset(&new_player_file, 0, sizeof new_player_file);
    memset(&news_file, 0, sizeof news_file);
    memset(&sort_input, 0, sizeof sort_input);
    memset(&sorted_file, 0, sizeof sorted_file);
    memset(&bulletin, 0, sizeof bulletin);
}
