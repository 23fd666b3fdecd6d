// players_test.cpp: the nightly rules on single records, and the pass over a whole player file.
#include <fstream>

#include "program_path.h"
#include "support/halt_status.h"
#include "test_support.h"

namespace {

// One record before and after a night. The reset, when it applies, also sets reset_meter 100,
// the three tallies 0; a record not retired gets nightly_allowance 25 and nightly_tally 0.
struct NightCase {
    const char* what;
    uint16_t gate;
    int32_t location;
    int16_t level;
    int16_t nights;
    bool reset;
    bool retired;
    uint16_t gate_after;
    int32_t location_after;
    int16_t level_after;
    int16_t nights_after;
};

const NightCase night_cases[] = {
    {"reset lowers location 11 and level 2", 0, 11, 2, 10, true, false, 3, 1, 1, 11},
    {"reset keeps location 10 and level 1", 0, 10, 1, 0, true, false, 3, 10, 1, 1},
    {"reset keeps location 0 and level 0", 0, 0, 0, 3, true, false, 3, 0, 0, 4},
    {"reset keeps negative location and level", 0, -20, -3, -5, true, false, 3, -20, -3, -4},
    {"reset compares location signed", 0, INT32_MIN, INT16_MIN, 1, true, false, 3, INT32_MIN,
     INT16_MIN, 2},
    {"reset at the top of the ranges", 0, INT32_MAX, INT16_MAX, 1, true, false, 3, INT32_MAX - 10,
     INT16_MAX - 1, 2},
    {"gate 3: no reset", 3, 11, 2, 10, false, false, 3, 11, 2, 11},
    {"gate 1: no reset", 1, 500, 50, 0, false, false, 1, 500, 50, 1},
    {"gate 0xFFFF: no reset", 0xFFFF, 500, 50, 0, false, false, 0xFFFF, 500, 50, 1},
    {"nights 11 retires", 3, 500, 50, 11, false, true, 3, 500, 50, 11},
    {"nights 500 retires", 2, 500, 50, 500, false, true, 2, 500, 50, 500},
    {"retired the night of its reset", 0, 25, 4, 11, true, true, 3, 15, 3, 11},
    {"nights counted signed", 3, 1, 1, -1, false, false, 3, 1, 1, 0},
};

TEST(NightlyRules, EachCaseChangesOnlyItsFields) {
    for (const NightCase& c : night_cases) {
        SCOPED_TRACE(c.what);
        PlayerRecord record = patterned_player(1);
        put_player_text(record, player_at::name, "Ann");
        put_u16(record.bytes, player_at::reset_gate, c.gate);
        put_i32(record.bytes, player_at::location, c.location);
        put_u16(record.bytes, player_at::level, (uint16_t)c.level);
        put_u16(record.bytes, player_at::nights_counter, (uint16_t)c.nights);

        PlayerRecord expected = record;
        if (c.reset) {
            put_u16(expected.bytes, player_at::reset_meter, 100);
            put_u16(expected.bytes, player_at::reset_tally_a, 0);
            put_u16(expected.bytes, player_at::reset_tally_b, 0);
            put_u16(expected.bytes, player_at::reset_tally_c, 0);
        }
        put_u16(expected.bytes, player_at::reset_gate, c.gate_after);
        put_i32(expected.bytes, player_at::location, c.location_after);
        put_u16(expected.bytes, player_at::level, (uint16_t)c.level_after);
        put_u16(expected.bytes, player_at::nights_counter, (uint16_t)c.nights_after);
        if (c.retired) {
            expected.bytes[0] = 0;
        } else {
            put_u16(expected.bytes, player_at::nightly_allowance, 25);
            put_u16(expected.bytes, player_at::nightly_tally, 0);
        }

        apply_nightly_rules(record.bytes);
        EXPECT_EQ(record_bytes(record), record_bytes(expected));
    }
}

TEST(NightlyRules, TenthNightStaysThenRetiresTheNextNight) {
    PlayerRecord record = patterned_player(2);
    put_player_text(record, player_at::name, "Bob");
    put_u16(record.bytes, player_at::reset_gate, 3);
    put_u16(record.bytes, player_at::nights_counter, 10);
    apply_nightly_rules(record.bytes);
    EXPECT_EQ(record.bytes[0], 3);
    EXPECT_EQ(get_i16(record.bytes, player_at::nights_counter), 11);
    PlayerRecord after_first = record;
    apply_nightly_rules(record.bytes);
    EXPECT_EQ(record.bytes[0], 0);
    after_first.bytes[0] = 0;
    EXPECT_EQ(record_bytes(record), record_bytes(after_first));
    // Every later night retires it again, which changes nothing.
    apply_nightly_rules(record.bytes);
    EXPECT_EQ(record_bytes(record), record_bytes(after_first));
}

TEST(NightlyRules, FreeSlotBelowElevenIsCountedLikeAnyOther) {
    PlayerRecord record = patterned_player(3);
    record.bytes[player_at::name] = 0;
    put_u16(record.bytes, player_at::reset_gate, 2);
    put_u16(record.bytes, player_at::nights_counter, 4);
    PlayerRecord expected = record;
    put_u16(expected.bytes, player_at::nightly_allowance, 25);
    put_u16(expected.bytes, player_at::nights_counter, 5);
    put_u16(expected.bytes, player_at::nightly_tally, 0);
    apply_nightly_rules(record.bytes);
    EXPECT_EQ(record_bytes(record), record_bytes(expected));
}

// Long names (a length byte past the room) pass through the pass byte for byte.
TEST(NightlyRules, LengthBytesPastTheRoomAreCarried) {
    PlayerRecord record = patterned_player(4);
    record.bytes[player_at::name] = 200;
    record.bytes[player_at::display_name] = 99;
    put_u16(record.bytes, player_at::reset_gate, 1);
    put_u16(record.bytes, player_at::nights_counter, 0);
    apply_nightly_rules(record.bytes);
    EXPECT_EQ(record.bytes[player_at::name], 200);
    EXPECT_EQ(record.bytes[player_at::display_name], 99);
}

// The pass sorts the bulletin's lines beside it, through the kscmd of this build; the sort is
// waited for as the bulletin step waits for it. Each test runs both ways a pass writes "NEW.DAT":
// through the page cache (the small files of the tests) and behind the scan, past it (the way of a
// large file, taken here from the first byte).
class PlayerPass : public MaintDir, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MaintDir::SetUp();
        setenv("COMSPEC", ks_program("kscmd").c_str(), 1);
        kept_write_behind_bytes = write_behind_bytes;
        if (GetParam())
            write_behind_bytes = 0;
    }
    void TearDown() override {
        write_behind_bytes = kept_write_behind_bytes;
        unsetenv("COMSPEC");
        MaintDir::TearDown();
    }
    int64_t kept_write_behind_bytes = 0;
};

INSTANTIATE_TEST_SUITE_P(BothWays, PlayerPass, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& way) {
                             return way.param ? "WrittenBehind" : "ThroughThePageCache";
                         });

// The sort input line of a carried record: location in six, the shown name, "*", level; none for
// a free slot.
std::string sort_line_of(const PlayerRecord& record) {
    const uint8_t* r = record.bytes;
    if (r[player_at::name] == 0)
        return "";
    bool display = r[player_at::display_name] != 0;
    int offset = display ? player_at::display_name : player_at::name;
    int room = display ? 40 : 60;
    int length = std::min<int>(r[offset], room);
    char number[16];
    snprintf(number, sizeof number, "%6d", get_i32(r, player_at::location));
    return number + std::string((const char*)r + offset + 1, (size_t)length) + "*" +
           std::to_string(get_i16(r, player_at::level)) + "\r\n";
}

// Many records, past several blocks of the pass: same count, same order, each record carried
// forward on its own, and the work file gone.
TEST_P(PlayerPass, KeepsCountAndOrderAndReplacesThePlayerFile) {
    std::vector<PlayerRecord> before, expected;
    for (int k = 0; k < 2 * player_block_records + 1500; k++) {
        PlayerRecord record = patterned_player(k);
        put_u16(record.bytes, player_at::reset_gate, (uint16_t)(1 + k % 5));
        int16_t nights = (int16_t)(k % 17 - 3);
        put_u16(record.bytes, player_at::nights_counter, (uint16_t)nights);
        before.push_back(record);
        PlayerRecord after = record;
        if (nights >= 11) {
            after.bytes[0] = 0;
        } else {
            put_u16(after.bytes, player_at::nightly_allowance, 25);
            put_u16(after.bytes, player_at::nights_counter, (uint16_t)(nights + 1));
            put_u16(after.bytes, player_at::nightly_tally, 0);
        }
        expected.push_back(after);
    }
    write_file("KSPLAYER.DAT", records_bytes(before));

    open_player_files();
    update_players();
    wait_for_sort();

    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"KSPLAYER.DAT", "ST1.tmp", "STz.TMP"}));
    std::string after = read_file("KSPLAYER.DAT");
    ASSERT_EQ(after.size(), before.size() * player_record_size);
    for (size_t k = 0; k < expected.size(); k++)
        ASSERT_EQ(after.substr(k * player_record_size, player_record_size),
                  record_bytes(expected[k]))
            << "record " << k;
}

// The names of the scan's table: the shown name is the display name when it is set, else the name,
// each cut at its field's room; an empty name is a free slot.
struct NameCase {
    const char* name;
    const char* display;
    int name_length_byte;  // -1: the name's own length
};

const NameCase name_cases[] = {
    {"Ann", "", -1},
    {"Bob", "Captain Bob", -1},
    {"", "", -1},       // a free slot, counted like any other
    {"", "Ghost", -1},  // a free slot with a display name left behind
    {"Long", "", 200},  // a length byte past the name's room: cut at 60
    {"Cut", "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", -1},  // a display name that fills its room
};

// The sort input comes from the pass's first go (a scan, written behind, for a large file): its
// lines are, byte for byte, those that the records the pass put in place give, made again from the
// new player file as a repass does, and those of the records carried forward by the rules. Every
// case of the night rules' table under every name case, the records past several blocks.
TEST_P(PlayerPass, ScanLinesAreThoseOfTheRecordsPutInPlace) {
    std::vector<PlayerRecord> records;
    std::string lines;
    while ((int)records.size() < 2 * player_block_records + 100)
        for (const NightCase& c : night_cases)
            for (const NameCase& n : name_cases) {
                PlayerRecord record = patterned_player((int)records.size());
                put_u16(record.bytes, player_at::reset_gate, c.gate);
                put_i32(record.bytes, player_at::location, c.location);
                put_u16(record.bytes, player_at::level, (uint16_t)c.level);
                put_u16(record.bytes, player_at::nights_counter, (uint16_t)c.nights);
                put_player_text(record, player_at::name, n.name);
                if (n.name_length_byte >= 0)
                    record.bytes[player_at::name] = (uint8_t)n.name_length_byte;
                put_player_text(record, player_at::display_name, n.display);
                records.push_back(record);
                PlayerRecord after = record;
                apply_nightly_rules(after.bytes);
                lines += sort_line_of(after);
            }
    write_file("KSPLAYER.DAT", records_bytes(records));

    open_player_files();
    update_players();
    wait_for_sort();
    std::string scanned = read_file("ST1.tmp");
    EXPECT_TRUE(scanned == lines) << "the first go's lines are not those of the carried records";
    ASSERT_EQ(open_existing(player_file, "KSPLAYER.DAT", player_record_size), 0);
    write_sort_input(player_file);
    EXPECT_EQ(close(player_file), 0);
    EXPECT_TRUE(read_file("ST1.tmp") == scanned) << "the first go's lines differ from the repass's";
}

// The player file as the game writes it after the pass noted how it stood (at the opening) and
// before the pass reads it: records appended beyond the size noted, or a new file put in its place.
// (Changes to records the pass has already read need a game writing during the pass: the
// whole-program tests make them.)
struct GameWrite {
    const char* what;
    std::string (*write)(const std::string& records);  // writes the file, returns its new bytes
};

// A record of the test's game: named, counted below retirement, gate closed.
PlayerRecord game_record(int seed, int16_t nights) {
    PlayerRecord record = patterned_player(seed);
    put_u16(record.bytes, player_at::reset_gate, 3);
    put_u16(record.bytes, player_at::nights_counter, (uint16_t)nights);
    return record;
}

// Appends bytes to the player file.
void append_to_player_file(const std::string& bytes) {
    std::ofstream out("KSPLAYER.DAT", std::ios::binary | std::ios::app);
    out << bytes;
}

const GameWrite game_writes[] = {
    {"three players registered at the end",
     [](const std::string& records) {
         std::string added =
             records_bytes({game_record(50, 0), game_record(51, 4), game_record(52, 11)});
         append_to_player_file(added);
         return records + added;
     }},
    {"a new file put in its place",
     [](const std::string& records) {
         std::string replaced = records_bytes({game_record(70, 1), game_record(71, 2)}) + records;
         write_file("KSPLAYER.NEW", replaced);
         std::filesystem::rename("KSPLAYER.NEW", "KSPLAYER.DAT");
         return replaced;
     }},
    {"whole records cut off the end",
     [](const std::string& records) {
         std::filesystem::resize_file("KSPLAYER.DAT", 25 * player_record_size);
         return records.substr(0, 25 * player_record_size);
     }},
};

// Whatever the game wrote before the last look is carried forward: the new file is the night of
// the file as the game left it, and the sort input and sorted lines are made from exactly the
// records put in place, not from those of the first pass.
TEST_P(PlayerPass, CarriesWhatTheGameWroteDuringThePass) {
    for (const GameWrite& game : game_writes) {
        SCOPED_TRACE(game.what);
        std::vector<PlayerRecord> records;
        for (int k = 0; k < 40; k++)
            records.push_back(game_record(k, (int16_t)(k % 14)));
        write_file("KSPLAYER.DAT", records_bytes(records));
        // Written long ago, so that the game's write shows in the time of the last change.
        std::filesystem::last_write_time("KSPLAYER.DAT", std::filesystem::file_time_type{});
        open_player_files();
        std::string written = game.write(records_bytes(records));
        update_players();
        wait_for_sort();
        std::string expected, lines;
        for (size_t at = 0; at < written.size(); at += player_record_size) {
            PlayerRecord record;
            memcpy(record.bytes, written.data() + at, player_record_size);
            apply_nightly_rules(record.bytes);
            expected += record_bytes(record);
            lines += sort_line_of(record);
        }
        EXPECT_EQ(directory_entries(),
                  (std::vector<std::string>{"KSPLAYER.DAT", "ST1.tmp", "STz.TMP"}));
        EXPECT_TRUE(read_file("KSPLAYER.DAT") == expected);
        EXPECT_EQ(read_file("ST1.tmp"), lines);
        // The sorted lines are those of the last input, reordered (the names hold any bytes, so
        // the order itself is the sort's own tests' matter).
        std::string sorted_bytes = read_file("STz.TMP"), input_bytes = lines;
        std::sort(sorted_bytes.begin(), sorted_bytes.end());
        std::sort(input_bytes.begin(), input_bytes.end());
        EXPECT_TRUE(sorted_bytes == input_bytes);
    }
}

// A player file cut in the middle of a record during the pass is damaged, not the game at work:
// the run-time error 100, the player file as it was cut, NEW.DAT with the records carried.
TEST_P(PlayerPass, FileCutInTheMiddleOfARecordIsTheRunTimeError) {
    std::vector<PlayerRecord> records;
    for (int k = 0; k < 40; k++)
        records.push_back(game_record(k, 2));
    write_file("KSPLAYER.DAT", records_bytes(records));
    open_player_files();
    std::filesystem::resize_file("KSPLAYER.DAT", 25 * player_record_size + 50);
    std::string cut = read_file("KSPLAYER.DAT");
    EXPECT_EQ(halt_status(update_players), 100);
    EXPECT_TRUE(read_file("KSPLAYER.DAT") == cut);
    std::string carried;
    for (int k = 0; k < 25; k++) {
        apply_nightly_rules(records[k].bytes);
        carried += record_bytes(records[k]);
    }
    EXPECT_TRUE(read_file("NEW.DAT") == carried);
}

TEST_P(PlayerPass, EmptyPlayerFileStaysEmpty) {
    write_file("KSPLAYER.DAT", "");
    open_player_files();
    update_players();
    wait_for_sort();
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"KSPLAYER.DAT", "ST1.tmp", "STz.TMP"}));
    EXPECT_EQ(read_file("KSPLAYER.DAT"), "");
    EXPECT_EQ(read_file("ST1.tmp"), "");
}

// The player file is looked for before the work file is made: a directory without one (not the
// game directory) is left as it was.
TEST_P(PlayerPass, MissingPlayerFileLeavesNoWorkFile) {
    EXPECT_EQ(halt_status(open_player_files), 2);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{});
}

}  // namespace
