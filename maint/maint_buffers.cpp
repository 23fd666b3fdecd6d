// maint_buffers.cpp: the blocks of player records and of sort lines, and the clearing of every
// fixed buffer of the run (these blocks and the files of run_files.cpp), which together are nearly
// all of the program's memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "maint.h"

alignas(direct_io_alignment) uint8_t player_block[player_block_records * player_record_size];
alignas(direct_io_alignment) uint8_t
    behind_blocks[player_writes_behind][player_block_records * player_record_size];
uint8_t sort_block[sort_block_size];

// Zero-fills [start, start + length). The system is first asked to put all its pages in place in
// one call, rather than one fault per page as the zero-filling would take them (a hint: where it
// cannot, the zero-filling does it).
static void clear_in_place(void* start, size_t length) {
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t from = (uintptr_t)start & ~(page - 1);
    uintptr_t to = ((uintptr_t)start + length + page - 1) & ~(page - 1);
    madvise((void*)from, to - from, MADV_POPULATE_WRITE);
    memset(start, 0, length);
}

// Zero-fills the files' buffers and the blocks (the loader maps them lazily, page by page as they
// are first used), so that the run's memory is all in place from its start. The blocks written
// behind are left to come page by page: only a large player file uses them.
void clear_file_buffers() {
    clear_in_place(&player_file, sizeof player_file);
    clear_in_place(&new_player_file, sizeof new_player_file);
    clear_in_place(&news_file, sizeof news_file);
    clear_in_place(&sort_input, sizeof sort_input);
    clear_in_place(&sorted_file, sizeof sorted_file);
    clear_in_place(&bulletin, sizeof bulletin);
    clear_in_place(player_block, sizeof player_block);
    clear_in_place(sort_block, sizeof sort_block);
}
