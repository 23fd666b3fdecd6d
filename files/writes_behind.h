// writes_behind.h: blocks of a record file written behind the pass that makes them. Each block
// goes to the disk past the page cache, through the file's O_DIRECT descriptor (record_file.h),
// while the pass reads and works on the next; up to max_writes_behind are on their way at once,
// at any places of the file. Life cycle: start_writes_behind; then write_behind into idle slots,
// written_slot for the slots that come back; end_writes_behind once every slot came back, before
// anything else reads, writes, syncs or closes the file. Every call returns 0 or the result code,
// never halts.
#pragma once

#include <cstdint>

#include "record_file.h"

constexpr int max_writes_behind = 4;

struct WritesBehind {
    uint64_t context;  // the kernel's context of the writes; 0 when there is none
    int slots;
    int fd;            // the file's own descriptor, for what is written at once
    const char* name;  // the file's name, for the words of a failure
    bool busy[max_writes_behind];
    const uint8_t* data[max_writes_behind];  // each busy slot's write: its bytes, place and length
    int64_t at[max_writes_behind];
    int64_t length[max_writes_behind];
    int64_t record_number[max_writes_behind];  // the first record of each slot's write
};

// Starts writing behind for file, open for writing, with slots (1 to max_writes_behind) writes
// on their way at most; its pending appends are sent first, and it is made records long at once
// (its size), so that the writes land inside it: one past its end waits for the disk on some file
// systems. After a failure the caller cuts it back to what was written (trim_record_file).
// *started is false where the system gives no such writes (no kernel context, no O_DIRECT
// descriptor): the pass then writes through write_records. Returns 0, or the code of a send or a
// sizing that failed (nothing started).
int start_writes_behind(WritesBehind& writes, RecordFile& file, int slots, int64_t records,
                        bool* started);
// A slot that is not on its way, or -1 when every one is.
int idle_write_slot(const WritesBehind& writes);
// Sends count records at records, for the file's record record_number, through the idle slot:
// the whole blocks of direct_io_alignment bytes go behind (records aligned to it, the place too),
// the rest straight through the file's own descriptor at once. The records stay untouched until
// written_slot gives the slot back. Where the system does not take the write behind now (short of
// resources) it is made at once. The file's size covers the records from here on. Returns 0 or
// the code of what was written at once.
int write_behind(WritesBehind& writes, RecordFile& file, int slot, const uint8_t* records,
                 int count, int64_t record_number);
// A slot whose write came back, idle again, with the first record of its write (*record_number)
// and how it went (*code: 0, or the code of the failed write). Waits for one when wait is set.
// Returns -1 when none came back (or none is on its way), *code 0; or -1 with *code the failure
// of the wait itself (or io_general_failure for a completion of no write sent), the slots on
// their way then left as they are.
int written_slot(WritesBehind& writes, bool wait, int64_t* record_number, int* code);
// Ends the writes behind: any write still on its way is waited for (or cancelled) by the system
// first, whatever came of it.
void end_writes_behind(WritesBehind& writes);
