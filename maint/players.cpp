// players.cpp: the player file and the nightly pass that carries every record forward one night
// through the work file "NEW.DAT".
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

// Creates "NEW.DAT" empty and opens it and "KSPLAYER.DAT" at record 0.
void open_player_files() {
    io_check(create_empty(new_player_file, "NEW.DAT", player_record_size));
    io_check(close(new_player_file));
    io_check(open_existing(new_player_file, "NEW.DAT", player_record_size));
    io_check(open_existing(player_file, "KSPLAYER.DAT", player_record_size));
}

// Writes every record, carried forward, to "NEW.DAT", makes it durable (close) and renames it over
// "KSPLAYER.DAT" in one step, so that a complete player file, old or new, is always in place.
// The records go a block at a time and are carried forward where they lie; the disk room for the
// whole new file is reserved first, so that its blocks are allocated in one piece.
// What a failure leaves:
//   read (a partial last record: 100) or write of "NEW.DAT" fails, or either close fails:
//     "KSPLAYER.DAT" untouched; "NEW.DAT" holds some of the carried records (those already sent);
//     the room reserved for the rest stays with it until the next run empties it.
//   the rename fails: "KSPLAYER.DAT" untouched; "NEW.DAT" holds all the carried records.
//   the directory cannot be made durable after the rename: "KSPLAYER.DAT" holds the carried
//     records (a crash may still bring back the old file, whole); "NEW.DAT" is gone.
void update_players() {
    reserve_records(new_player_file, player_file.size / player_record_size);
    set_append_buffering(new_player_file, true);
    while (!at_end(player_file)) {
        int count;
        io_check(read_records(player_file, player_block, player_block_records, &count));
        for (int i = 0; i < count; i++)
            apply_nightly_rules(player_block + i * player_record_size);
        io_check(write_records(new_player_file, player_block, count));
    }
    io_check(close(player_file));
    io_check(close(new_player_file));
    io_check(replace_file("NEW.DAT", "KSPLAYER.DAT"));
}
