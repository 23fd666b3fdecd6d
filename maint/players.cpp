// players.cpp: the player file and the nightly pass that carries every record forward one night
// through the work file "NEW.DAT".
#include <cstring>

#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_players;

// The reset of a record whose gate is open: fresh meter, zero tallies, a step back in location and
// level, gate closed for three nights.
static void apply_reset(uint8_t* record) {
    put_u16(record, player_at::reset_meter, 100);
    put_u16(record, player_at::reset_tally_a, 0);
    put_u16(record, player_at::reset_tally_b, 0);
    int32_t location = get_i32(record, player_at::location);
    if (location > 10)
        put_i32(record, player_at::location, location - 10);
    put_u16(record, player_at::reset_tally_c, 0);
    int16_t level = get_i16(record, player_at::level);
    if (level > 1)
        put_u16(record, player_at::level, (uint16_t)(level - 1));
    put_u16(record, player_at::reset_gate, 3);
}

// Carries one record forward by one night.
void apply_nightly_rules(uint8_t* record) {
    if (get_u16(record, player_at::reset_gate) == 0)
        apply_reset(record);
    int16_t nights = get_i16(record, player_at::nights_counter);
    if (nights >= 11) {
        // Retired: a free slot; its characters and counters keep their bytes.
        record[player_at::name] = 0;
        return;
    }
    put_u16(record, player_at::nightly_allowance, 25);
    put_u16(record, player_at::nights_counter, (uint16_t)(nights + 1));
    put_u16(record, player_at::nightly_tally, 0);
}

static const char work_file_name[] = "NEW.DAT";
char player_file_name[file_name_size] = "KSPLAYER.DAT";

// "NEW.DAT" as it is made and put in place: new_player_file writes its records on its descriptor.
static NewFile new_player_work;

// How the player file stood when it was opened for the pass, for the check before the rename.
static FileState player_file_read;

static const char kept_changing_words[] =
    "ksmaint: KSPLAYER.DAT kept changing while the players were carried forward (is the game "
    "running?); it is left as the game wrote it";
static const char carried_afterword[] =
    "ksmaint: the players were carried forward one night before this failure; another run "
    "carries them forward again";

// After a failure in the pass: "NEW.DAT" keeps exactly the records carried before it (those in
// its buffer or on their way are sent) and no disk room reserved for the rest, then the run-time
// error at the place of the failing call. Failures of this clean-up are not reported.
static void stop_writes_behind();
[[noreturn]] static void fail_pass(int code, uint16_t line) {
    const char* failed_file = io_file_name;  // the words name the file that failed, not NEW.DAT
    stop_writes_behind();
    (void)trim_record_file(new_player_file);
    wait_for_sort();  // no sort goes on writing once the run has ended
    note_io_file(failed_file);
    run_error(code, source_id, line);
}

// The I/O check of the pass, which cleans up after itself before the run-time error.
#define pass_check(expr)                               \
    do {                                               \
        int pass_code_ = (expr);                       \
        if (pass_code_ != 0)                           \
            fail_pass(pass_code_, (uint16_t)__LINE__); \
    } while (0)

// The size from which the replaced player file is held past the rename (replaced_player_file):
// that of every file let go of after the program (close_after_exit.h).
constexpr int64_t held_player_file_bytes = held_file_bytes;

// Creates "NEW.DAT" empty and opens it at record 0, on the descriptor it was made with: a name
// is never opened again, so nothing put under it meanwhile is read, written or renamed.
static void open_work_file() {
    io_check(start_named_file(new_player_work, work_file_name));
    io_check(open_new_record_file(new_player_file, new_player_work, player_record_size));
    // Nothing to make durable yet: the work file is, whole, just before its rename.
    new_player_file.written = false;
}

// Opens the player file at record 0 and notes how it stands.
static void open_player_file() {
    pass_check(open_existing(player_file, player_file_name, player_record_size));
    pass_check(open_file_state(player_file, &player_file_read));
}

// Opens "KSPLAYER.DAT", then creates "NEW.DAT" empty, both at record 0: a directory without a
// player file (not the game directory) is left without a work file too. The player file's name is
// matched once here, so that the update replaces and the bulletin reads the one file the pass read,
// whichever spellings the directory holds.
void open_player_files() {
    pass_check(spell_name("KSPLAYER.DAT", player_file_name));
    open_player_file();
    open_work_file();
}

// "NEW.DAT"'s writes behind the pass's first go (writes_behind.h), and what became of each block
// of player_block_records records of the player file: not yet sent, on its way, in "NEW.DAT", or
// failed. A player file of more blocks than are noted here is written through write_records.
static WritesBehind player_writes;
constexpr int64_t max_noted_blocks = 1 << 16;
enum : uint8_t { block_unsent, block_sent, block_written, block_failed };
static uint8_t block_state[max_noted_blocks];
static int64_t noted_blocks;

// Notes how the write that came back through written_slot went for the block it held.
static void note_block_back(int64_t first_record, int code) {
    int64_t block = first_record / player_block_records;
    if (block >= 0 && block < noted_blocks && block_state[block] == block_sent)
        block_state[block] = code ? block_failed : block_written;
}

// Waits for every write on its way and ends the writes behind; "NEW.DAT" then keeps only its
// blocks before the first one not written (file.size; trim_record_file cuts it there), so that a
// failure leaves the records carried before it. A clean-up: its own failures are not reported.
static void stop_writes_behind() {
    if (player_writes.context == 0)
        return;
    for (;;) {
        int64_t first;
        int code;
        if (written_slot(player_writes, true, &first, &code) < 0)
            break;
        note_block_back(first, code);
    }
    end_writes_behind(player_writes);
    int64_t block = 0;
    while (block < noted_blocks && block_state[block] == block_written)
        block++;
    int64_t kept = block * player_block_records * player_record_size;
    if (new_player_file.size > kept)
        new_player_file.size = kept;
}

// True when the player file, found shorter than it stood when opened, now ends after a whole
// record: the game cut records off it (it gives up free slots at the end), which is no damage.
static bool cut_by_whole_records() {
    FileState now;
    pass_check(open_file_state(player_file, &now));
    return now.size < player_file.size && now.size % player_record_size == 0;
}

// Reads at least one and at most count records from the player file's position into records
// (*got: how many), as read_records does. False, with nothing read, where the game cut the file
// by whole records before the position: the check before the rename then finds it changed and
// passes again. A file that ends in part of a record is the run-time error 100.
static bool read_player_records(uint8_t* records, int count, int* got) {
    int code = read_records(player_file, records, count, got);
    if (code == io_disk_read_error && cut_by_whole_records())
        return false;
    pass_check(code);
    return true;
}

// The players of the records carried so far, and the slots their retirement freed: the night's
// figures once the new player file is in place.
static int64_t carried_players = 0;
static int64_t freed_slots = 0;

// Carries one record forward and counts it: a player still there, or a slot freed tonight (a
// slot that was free already counts as neither).
static void carry_record(uint8_t* record) {
    bool had_player = record[player_at::name] != 0;
    apply_nightly_rules(record);
    if (record[player_at::name] != 0)
        carried_players++;
    else if (had_player)
        freed_slots++;
}

// Carries the records from the player file's position to its end (as it stood when opened)
// forward, appending them to "NEW.DAT", a block at a time, each carried forward where it lies;
// with lines, each block's sort input lines are added too, so that the file is read once. Stops
// early where the game cut the file shorter; returns whether it read to the end.
static bool carry_records(bool lines = false) {
    while (!at_end(player_file)) {
        int count;
        if (!read_player_records(player_block, player_block_records, &count))
            return false;
        for (int i = 0; i < count; i++)
            carry_record(player_block + i * player_record_size);
        if (lines)
            add_sort_lines(player_block, count);
        pass_check(write_records(new_player_file, player_block, count));
    }
    return true;
}

// A slot of the writes behind whose block may be filled now: an idle one, else the first to come
// back (waited for when wait is set; -1 without wait when none has). A write that came back
// failed is the pass's failure.
static int take_write_slot(bool wait) {
    int slot = idle_write_slot(player_writes);
    while (slot < 0) {
        int64_t first;
        int code;
        int back = written_slot(player_writes, wait, &first, &code);
        note_block_back(first, code);
        pass_check(code);
        if (back < 0 && !wait)
            return -1;
        slot = idle_write_slot(player_writes);
    }
    return slot;
}

// Waits for every write on its way; one that came back failed is the pass's failure.
static void wait_for_writes_behind() {
    for (;;) {
        int64_t first;
        int code;
        int back = written_slot(player_writes, true, &first, &code);
        note_block_back(first, code);
        pass_check(code);
        if (back < 0)
            return;
    }
}

// Sends the count records of block (its number in the player file) through slot to "NEW.DAT".
static void send_block(int slot, const uint8_t* records, int64_t block, int count) {
    block_state[block] = block_sent;
    int code = write_behind(player_writes, new_player_file, slot, records, count,
                            block * player_block_records);
    if (code)
        block_state[block] = block_failed;
    else if (!player_writes.busy[slot])  // written at once
        block_state[block] = block_written;
    pass_check(code);
}

// The records of block of the player file (player_block_records but for the last).
static int block_records(int64_t block, int64_t records) {
    int64_t left = records - block * player_block_records;
    return left < player_block_records ? (int)left : player_block_records;
}

// Reads count records from record first of the player file into records for the scan: false
// where a read fails or finds the file cut shorter, which the go after the scan meets again.
static bool scan_block(int64_t first, uint8_t* records, int count) {
    if (seek(player_file, first) != io_ok)
        return false;
    for (int got = 0; got < count;) {
        int more;
        if (read_records(player_file, records + (size_t)got * player_record_size, count - got,
                         &more) != io_ok)
            return false;
        got += more;
    }
    return true;
}

// Reads the count records of block into records for the go after the scan. Where a read fails
// after some of them, those are carried and written at their place first (after the writes on
// their way), so that "NEW.DAT" keeps every record read before the failure. False where the game
// cut the file by whole records.
static bool read_block_again(int64_t block, uint8_t* records, int count) {
    int64_t first = block * player_block_records;
    pass_check(seek(player_file, first));
    for (int got = 0; got < count;) {
        int more;
        uint8_t* into = records + (size_t)got * player_record_size;
        int code = read_records(player_file, into, count - got, &more);
        if (code == io_disk_read_error && cut_by_whole_records())
            return false;
        if (code) {
            stop_writes_behind();
            if (got > 0 && new_player_file.size == first * player_record_size) {
                for (int i = 0; i < got; i++)
                    apply_nightly_rules(records + (size_t)i * player_record_size);
                if (seek(new_player_file, first) == io_ok)
                    (void)write_records(new_player_file, records, got);
            }
            pass_check(code);
        }
        got += more;
    }
    return true;
}

// The pass's first go over the player file as it stood when opened, with "NEW.DAT" written behind
// it. First the scan: each block read, carried forward where it lies, its sort input lines added
// and, where a write behind is idle to take it, sent to "NEW.DAT"; a scan that read every record
// starts the sort at once. Then every block the scan did not send, in order, read again, carried
// and sent as a write comes idle, so that the disk is busy from the first block to the last while
// the scan runs ahead of it. A read that fails in the scan ends the scan, not the run (the blocks
// after it are read in the second half, which meets the failure again). Where the game cut the file
// shorter, "NEW.DAT" is emptied, for the check before the rename to carry the whole file again.
// Returns whether the scan read every record.
static bool carry_records_behind() {
    int64_t records = player_file.size / player_record_size;
    noted_blocks = (records + player_block_records - 1) / player_block_records;
    memset(block_state, block_unsent, (size_t)noted_blocks);
    start_sort_input();
    int64_t scanned = 0;
    for (; scanned < noted_blocks; scanned++) {
        int count = block_records(scanned, records);
        int slot = take_write_slot(false);
        uint8_t* block = slot >= 0 ? behind_blocks[slot] : player_block;
        if (!scan_block(scanned * player_block_records, block, count))
            break;
        for (int i = 0; i < count; i++)
            carry_record(block + (size_t)i * player_record_size);
        add_sort_lines(block, count);
        if (slot >= 0)
            send_block(slot, block, scanned, count);
    }
    finish_sort_input();
    bool whole = scanned == noted_blocks;
    if (whole)
        start_sort();
    for (int64_t block = 0; block < noted_blocks; block++) {
        if (block_state[block] != block_unsent)
            continue;
        int count = block_records(block, records);
        int slot = take_write_slot(true);
        uint8_t* into = behind_blocks[slot];
        if (!read_block_again(block, into, count)) {
            stop_writes_behind();
            carried_players = 0;
            freed_slots = 0;
            pass_check(empty_record_file(new_player_file));
            return whole;
        }
        for (int i = 0; i < count; i++) {
            uint8_t* record = into + (size_t)i * player_record_size;
            if (block < scanned)  // counted by the scan
                apply_nightly_rules(record);
            else
                carry_record(record);
        }
        send_block(slot, into, block, count);
    }
    wait_for_writes_behind();
    end_writes_behind(player_writes);
    pass_check(seek(new_player_file, records));
    pass_check(seek(player_file, records));
    carry_records();  // a part of a record at the end: the run-time error 100, as ever
    return whole;
}

// True when the player file is still the file read, as it was read: through the open descriptor
// and through its name, the same file, with the size the pass read up to and the same
// modification time.
static bool player_file_unchanged() {
    FileState open_now, named_now;
    pass_check(open_file_state(player_file, &open_now));
    pass_check(named_file_state(player_file_name, &named_now));
    return same_file_state(open_now, player_file_read) && open_now.size == player_file.size &&
           same_file_state(named_now, open_now);
}

// Reads exactly count records from the position of file into records. False where file is the
// player file and the game cut it shorter meanwhile (read_player_records).
static bool read_exactly(RecordFile& file, uint8_t* records, int count) {
    for (int got = 0; got < count;) {
        uint8_t* into = records + (size_t)got * player_record_size;
        int more;
        if (&file == &player_file) {
            if (!read_player_records(into, count - got, &more))
                return false;
        } else {
            pass_check(read_records(file, into, count - got, &more));
        }
        got += more;
    }
    return true;
}

// True when the records carried so far are still what the player file holds at their places: each
// read again and carried forward gives the bytes already in "NEW.DAT" (a change that the night
// overwrites anyway counts as none). Compares half a block at a time; afterwards both files stand
// after the carried records, so that what the game appended can follow.
static bool carried_records_unchanged() {
    int64_t carried = new_player_file.size / player_record_size;
    if (player_file.size < new_player_file.size)
        return false;
    pass_check(seek(player_file, 0));
    pass_check(seek(new_player_file, 0));
    constexpr int half = player_block_records / 2;
    uint8_t* fresh = player_block;
    uint8_t* written = player_block + (size_t)half * player_record_size;
    for (int64_t done = 0; done < carried;) {
        int count = carried - done < half ? (int)(carried - done) : half;
        if (!read_exactly(player_file, fresh, count))
            return false;
        read_exactly(new_player_file, written, count);
        for (int i = 0; i < count; i++)
            apply_nightly_rules(fresh + (size_t)i * player_record_size);
        if (memcmp(fresh, written, (size_t)count * player_record_size) != 0)
            return false;
        done += count;
    }
    return true;
}

// Starts the pass again from the first record, into "NEW.DAT" emptied through its descriptor.
static void restart_pass() {
    carried_players = 0;
    freed_slots = 0;
    pass_check(empty_record_file(new_player_file));
    reserve_records(new_player_file, player_file.size / player_record_size);
    pass_check(seek(player_file, 0));
}

// Sorts again, from "NEW.DAT" itself, after another pass (the sort of the earlier records waited
// for) or after a scan that could not read the whole file: the lines made afresh are those of
// exactly the records that the rename puts in place.
static void sort_again() {
    write_sort_input(new_player_file);
    pass_check(seek(new_player_file, new_player_file.size / player_record_size));
    start_sort();
}

int64_t write_behind_bytes = 256 << 20;

// Writes every record, carried forward, to "NEW.DAT", makes it durable and renames it over
// "KSPLAYER.DAT" in one step, so that a complete player file, old or new, is always in place.
// The pass reads the player file a block at a time: each block's records are carried forward
// where they lie, the block's lines added to the bulletin's sort input and the block appended to
// "NEW.DAT"; the disk room for the whole new file is reserved first, so that its blocks are
// allocated in one piece, and their writeback starts as they go. Once the pass has read every
// record the sort is started, so that it runs beside the sync, the rename and the news (where the
// pass stopped short, the sort input is made from "NEW.DAT" after it instead); it is waited for
// at the bulletin step, which judges its status (neither a failed sort nor a failed sort input
// stops the update or the news). A player file of write_behind_bytes or more takes its first go
// in carry_records_behind instead: a scan that carries and sends its blocks to "NEW.DAT", written
// past the page cache behind it, and starts the sort as soon as it ends. A large old
// player file is held past the rename (replaced_player_file), so that its blocks are freed after
// the run rather than inside the rename.
//
// The game may write while the scan and the pass run. Just before the rename the player file is
// looked at again against how it stood when opened, before the scan: when it is no longer the
// file read as it was read, it is opened afresh; records that it only appended are carried too,
// and any other change (records already read, a file put in its place, whole records cut off its
// end) carries the whole file again. Either way the running sort is waited for and the sort input
// made again from "NEW.DAT" and sorted, so that the sorted lines are those of the records put in
// place, a write between the scan and the pass included. After max_repasses such passes that
// still find it changing the run ends with the run-time error 5, the player file as the game left
// it.
//
// "NEW.DAT" is made, written, given the player file's mode, owner and group, made durable and
// renamed through the one descriptor it was made with, and its name is looked at right before the
// rename: another file put under it meanwhile is the run-time error 5, and left as it is.
//
// What a failure leaves: "KSPLAYER.DAT" untouched, and "NEW.DAT" holding exactly the records
// carried before the failure (for a partial last record, 100, every whole record before it), with
// no room reserved beyond them (unless another file was put under its name: then that one, as it
// was); the sort's work files may be new, and no sort is still running.
// After a successful rename only a failure to make the directory durable: "KSPLAYER.DAT" holds
// the carried records (a crash may still bring back the old file, whole), and "NEW.DAT" is gone.
void update_players() {
    set_append_buffering(new_player_file, true);
    bool large = player_file.size >= write_behind_bytes;
    set_direct_writes(new_player_file, large);
    int64_t records = player_file.size / player_record_size;
    reserve_records(new_player_file, records);
    bool scanned, behind = false;
    if (large && records <= max_noted_blocks * player_block_records)
        pass_check(start_writes_behind(player_writes, new_player_file, player_writes_behind,
                                       records, &behind));
    if (behind) {
        scanned = carry_records_behind();
    } else {
        start_sort_input();
        scanned = carry_records(true);
        finish_sort_input();
        if (scanned)
            start_sort();
    }
    for (int pass = 1;; pass++) {
        // Durable first, so that little time passes between the last look and the rename.
        pass_check(sync_record_file(new_player_file));
        if (player_file_unchanged())
            break;
        if (pass > max_repasses) {
            run_error_words = kept_changing_words;
            fail_pass(io_access_denied, (uint16_t)__LINE__);
        }
        wait_for_sort();  // its lines are not those of the records that will be put in place
        FileState read_before = player_file_read;
        pass_check(close(player_file));
        open_player_file();
        if (!same_file(read_before, player_file_read) || !carried_records_unchanged())
            restart_pass();
        carry_records();
        sort_again();
        scanned = true;
    }
    if (!scanned)  // a read of the scan failed that the pass got past: sorted from "NEW.DAT"
        sort_again();
    if (player_file.size >= held_player_file_bytes)
        replaced_player_file = hold_file(player_file);
    pass_check(close(player_file));
    pass_check(close(new_player_file));
    pass_check(commit_named_file(new_player_work, player_file_name));
    night_figures = {true, carried_players, freed_slots, false, false};
    run_error_afterword = carried_afterword;
}
