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

// The player file as it stood when it was opened for the pass: the check before the rename
// compares it with the file as it stands then.
static FileState player_file_read;

static const char kept_changing_words[] =
    "ksmaint: KSPLAYER.DAT kept changing while the players were carried forward (is the game "
    "running?); it is left as the game wrote it";
static const char carried_afterword[] =
    "ksmaint: the players were carried forward one night before this failure; another run "
    "carries them forward again";

// After a failure in the pass: "NEW.DAT" keeps exactly the records carried before it (those still
// waiting in its buffer are sent) and none of the disk room reserved for the rest, then the
// run-time error at the place of the failing call. A failure of this clean-up is not reported:
// the first failure is the one that counts.
[[noreturn]] static void fail_pass(int code, uint16_t line) {
    const char* failed_file = io_file_name;  // the words name the file that failed, not NEW.DAT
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
// forward, appending them to "NEW.DAT", a block at a time, each carried forward where it lies.
// Stops early where the game cut the file shorter.
static void carry_records() {
    while (!at_end(player_file)) {
        int count;
        if (!read_player_records(player_block, player_block_records, &count))
            return;
        for (int i = 0; i < count; i++)
            carry_record(player_block + i * player_record_size);
        pass_check(write_records(new_player_file, player_block, count));
    }
}

// Makes the bulletin's sort input from a quick scan of the player file through the descriptor of
// the pass, from its first record to its end as it stood when opened: each block carried forward
// where it lies, its lines added, the block then dropped, so that the lines are those the pass's
// records give. A read that fails (or finds the file cut shorter) ends the scan, not the run: the
// pass meets the failure again and reports it, leaving "NEW.DAT" as a failed pass leaves it.
// Returns true when every record was scanned; leaves the player file at record 0 for the pass.
static bool scan_sort_input() {
    start_sort_input();
    int code = io_ok;
    while (!code && !at_end(player_file)) {
        int count;
        code = read_records(player_file, player_block, player_block_records, &count);
        if (code)
            break;
        for (int i = 0; i < count; i++)
            apply_nightly_rules(player_block + i * player_record_size);
        add_sort_lines(player_block, count);
    }
    finish_sort_input();
    pass_check(seek(player_file, 0));
    return code == io_ok;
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

// Writes every record, carried forward, to "NEW.DAT", makes it durable and renames it over
// "KSPLAYER.DAT" in one step, so that a complete player file, old or new, is always in place.
// First the bulletin's sort input is made from a quick scan of the player file (the records carried
// forward as the pass carries them) and its sort started, so that the sort runs beside the pass,
// the rename and the news (where a read of the scan failed and the pass got past it, the sort input
// is made from "NEW.DAT" after the pass instead); it is waited for at the bulletin step, which
// judges its status (neither a failed sort nor a failed sort input stops the update or the news).
// The pass then reads the file again through the same descriptor: its records go a block at a time
// and are carried forward where they lie; the disk room for the whole new file is reserved first,
// so that its blocks are allocated in one piece, and their writeback starts as they go. A large old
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
    bool scanned = scan_sort_input();
    if (scanned)
        start_sort();
    reserve_records(new_player_file, player_file.size / player_record_size);
    carry_records();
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
