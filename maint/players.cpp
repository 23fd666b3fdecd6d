// players.cpp: the player file and the nightly pass that carries every record forward one night
// through the work file "NEW.DAT".
#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_players;

PlayerRecord working_record;

// The 16-bit word at offset.
uint16_t get_u16(const uint8_t* record, int offset) {
    return (uint16_t)(record[offset] | record[offset + 1] << 8);
}

// The signed 16-bit value at offset.
int16_t get_i16(const uint8_t* record, int offset) {
    return (int16_t)get_u16(record, offset);
}

// The signed 32-bit value at offset.
int32_t get_i32(const uint8_t* record, int offset) {
    uint32_t value = (uint32_t)record[offset] | (uint32_t)record[offset + 1] << 8 |
                     (uint32_t)record[offset + 2] << 16 | (uint32_t)record[offset + 3] << 24;
    return (int32_t)value;
}

// Stores a 16-bit word at offset.
void put_u16(uint8_t* record, int offset, uint16_t value) {
    record[offset] = (uint8_t)value;
    record[offset + 1] = (uint8_t)(value >> 8);
}

// Stores a signed 32-bit value at offset.
void put_i32(uint8_t* record, int offset, int32_t value) {
    uint32_t bits = (uint32_t)value;
    for (int i = 0; i < 4; i++)
        record[offset + i] = (uint8_t)(bits >> (8 * i));
}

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
// What a failure leaves:
//   read (a partial last record: 100) or write of "NEW.DAT" fails, or either close fails:
//     "KSPLAYER.DAT" untouched; "NEW.DAT" holds some of the carried records (those already sent).
//   the rename fails: "KSPLAYER.DAT" untouched; "NEW.DAT" holds all the carried records.
//   the directory cannot be made durable after the rename: "KSPLAYER.DAT" holds the carried
//     records (a crash may still bring back the old file, whole); "NEW.DAT" is gone.
void update_players() {
    set_append_buffering(new_player_file, true);
    while (!at_end(player_file)) {
        io_check(read_record(player_file, working_record.bytes));
        apply_nightly_rules(working_record.bytes);
        io_check(write_record(new_player_file, working_record.bytes));
    }
    io_check(close(player_file));
    io_check(close(new_player_file));
    io_check(replace_file("NEW.DAT", "KSPLAYER.DAT"));
}
