// player_record.h: player records for the tests, built field by field at the offsets of layouts.h
// (player_at::...), with the little-endian stores of record_bytes.h (put_u16, put_i32).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "layouts.h"
#include "record_bytes.h"

// A record whose every byte differs from its neighbours (seeded by seed), so that a byte moved or
// changed by mistake shows. Its length bytes are patterned too: set the texts a test relies on.
inline PlayerRecord patterned_player(int seed) {
    PlayerRecord record;
    for (int i = 0; i < player_record_size; i++)
        record.bytes[i] = (uint8_t)(i * 37 + seed * 11 + 5);
    return record;
}

// Sets a counted string field of record: length byte, then the characters; later bytes stay.
inline void put_player_text(PlayerRecord& record, int offset, const std::string& text) {
    record.bytes[offset] = (uint8_t)text.size();
    for (size_t i = 0; i < text.size(); i++)
        record.bytes[offset + 1 + i] = (uint8_t)text[i];
}

inline std::string record_bytes(const PlayerRecord& record) {
    return std::string((const char*)record.bytes, player_record_size);
}

inline std::string records_bytes(const std::vector<PlayerRecord>& records) {
    std::string bytes;
    for (const PlayerRecord& record : records)
        bytes += record_bytes(record);
    return bytes;
}

// The bytes of a plain record for the whole-program runs: zero but name, location and level, and
// reset gate 3, so that the night leaves location and level as they are.
inline std::string player(const std::string& name, int32_t location, int level) {
    PlayerRecord record = {};
    put_player_text(record, player_at::name, name);
    put_i32(record.bytes, player_at::location, location);
    put_u16(record.bytes, player_at::level, (uint16_t)level);
    put_u16(record.bytes, player_at::reset_gate, 3);
    return record_bytes(record);
}
