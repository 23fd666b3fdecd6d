// layouts.h: the byte layouts of the game's record files, which the editor, ksmaint, ksdata and
// the tests all read and write. Every field is at a fixed offset; integers are little-endian and
// texts are counted strings (counted_string.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// "KSTRIVIA.DAT": QuestionRecords of 308 bytes, fields at fixed offsets.
constexpr int question_record_size = 308;
constexpr int question_capacity = 125;
constexpr int question_offset = 0;
constexpr int answer_count = 5;
constexpr int answer_capacity = 35;
constexpr int answer_offset[answer_count] = {126, 162, 198, 234, 270};
constexpr int correct_answer_offset = 306;  // int16, little-endian

struct QuestionRecord {
    uint8_t bytes[question_record_size];
};

// ---------------------------------------------------------------------------------------------
// "KSDESC.DAT": DescriptionRecords of 181 bytes, one counted string.
constexpr int description_record_size = 181;
constexpr int description_capacity = 180;
constexpr int description_offset = 0;

struct DescriptionRecord {
    uint8_t bytes[description_record_size];
};

// ---------------------------------------------------------------------------------------------
// The player file "KSPLAYER.DAT": records of 136 bytes, integers little-endian. Byte ranges not
// named here belong to the game and pass through the nightly pass untouched.
constexpr int player_record_size = 136;

struct PlayerRecord {
    uint8_t bytes[player_record_size];
};

// Byte offsets of the fields of a PlayerRecord.
namespace player_at {
constexpr int name = 0;                // CountedString, ends before reset_meter
constexpr int reset_meter = 61;        // word
constexpr int reset_tally_a = 63;      // word
constexpr int reset_tally_b = 65;      // word
constexpr int location = 71;           // int32
constexpr int reset_tally_c = 79;      // word
constexpr int nightly_allowance = 81;  // word
constexpr int level = 83;              // int16
constexpr int reset_gate = 85;         // word
constexpr int nights_counter = 87;     // int16
constexpr int display_name = 89;       // CountedString of capacity 40
constexpr int nightly_tally = 130;     // word
}  // namespace player_at

constexpr int player_name_capacity = 60;
constexpr int player_display_name_capacity = 40;
