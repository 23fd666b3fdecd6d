// work_file.h: the work file of a batch pass while it stays open: made durable before the last look
// at the file it is to replace, emptied for a pass that starts again, trimmed after a failure.
// Each works on an open record file, which stays open; each returns 0 or the result code.
#pragma once

#include "record_file.h"

// For a batch pass whose work file stays open until it is renamed: sends the pending appends and
// makes the file durable, so that a close that follows without more writes does not sync it
// again.
int sync_record_file(RecordFile& file);
// Empties the open record file through its descriptor, for a pass that starts again: the pending
// appends are dropped, the file cut to nothing (the room reserved beyond it given back too), the
// position at record 0.
int empty_record_file(RecordFile& file);
// After a failed pass: sends the pending appends (a failed send keeps the whole records that
// reached the file) and gives back the disk room reserved beyond the file's end
// (reserve_records), so that the file holds exactly the records written and no more room. The file
// stays open.
int trim_record_file(RecordFile& file);
