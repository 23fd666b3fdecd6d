// maint_faults_support.h: what the fault, crash, bad-input and shared-directory tests of ksmaint
// and kscmd share, on the common test support: game directories with generated player files and
// the night they must give, the environment of their runs, the calls traced and the code each
// failure must give, a run slowed under strace, and a small pool that runs many independent cases
// at once.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_path.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/runtime_error.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace maint_faults {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Files.

// Where many game directories go: a memory file system when there is one with the room (the runs
// sync every file they write, which costs little there), else the temporary directory.
inline fs::path memory_files_base(uintmax_t room_needed = 256u << 20) {
    std::error_code ec;
    fs::space_info space = fs::space("/dev/shm", ec);
    if (!ec && space.available > room_needed && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// Copies every regular file of from into the empty or new directory to.
inline void copy_files(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------------------------
// Player files.

// One night of the player file, written out: chains of records, each record followed by what the
// night makes of it, byte for byte. They show the reset (gate 0: the meter 100, the tallies 0,
// location and level down by 10 and 1 where above 10 and 1, the gate 3), the night counted and the
// allowance and tally set, the retirement at 11 nights (the name's length 0, nothing else
// changed), a free slot left as it is from then on, and every other byte carried as it was. Each
// chain runs for at least three nights from its first record.
inline const std::vector<std::vector<const char*>> night_chains = {
    // the reset (gate 0) above the floors, then nights 10 and 11, the retirement and a free slot that stays.
    {
        // name 13, meter 7, tallies 9 11 13, location 5000, allowance 2, level 12, gate 0, nights 9, tally 77
        "0D506C61796572203030303030300B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
        "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1070009000B00B4"
        "D9FE2388130000DC01264B0D0002000C000000090000072C51769BC0E50A2F54799E"
        "C3E80D32577CA1C6EB10355A7FA4C9EE13385D82A7CCF1163B6085AA4D00193E6388",
        // name 13, meter 100, tallies 0 0 0, location 4990, allowance 25, level 11, gate 3, nights 10, tally 0
        "0D506C61796572203030303030300B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
        "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1640000000000B4"
        "D9FE237E130000DC01264B000019000B0003000A0000072C51769BC0E50A2F54799E"
        "C3E80D32577CA1C6EB10355A7FA4C9EE13385D82A7CCF1163B6085AA0000193E6388",
        // name 13, meter 100, tallies 0 0 0, location 4990, allowance 25, level 11, gate 3, nights 11, tally 0
        "0D506C61796572203030303030300B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
        "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1640000000000B4"
        "D9FE237E130000DC01264B000019000B0003000B0000072C51769BC0E50A2F54799E"
        "C3E80D32577CA1C6EB10355A7FA4C9EE13385D82A7CCF1163B6085AA0000193E6388",
        // name 0, meter 100, tallies 0 0 0, location 4990, allowance 25, level 11, gate 3, nights 11, tally 0
        "00506C61796572203030303030300B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
        "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1640000000000B4"
        "D9FE237E130000DC01264B000019000B0003000B0000072C51769BC0E50A2F54799E"
        "C3E80D32577CA1C6EB10355A7FA4C9EE13385D82A7CCF1163B6085AA0000193E6388",
        // name 0, meter 100, tallies 0 0 0, location 4990, allowance 25, level 11, gate 3, nights 11, tally 0
        "00506C61796572203030303030300B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
        "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1640000000000B4"
        "D9FE237E130000DC01264B000019000B0003000B0000072C51769BC0E50A2F54799E"
        "C3E80D32577CA1C6EB10355A7FA4C9EE13385D82A7CCF1163B6085AA0000193E6388",
    },
    // the reset at the floors (location 10, level 1 stay), then the retirement.
    {
        // name 13, meter 7, tallies 9 11 13, location 10, allowance 2, level 1, gate 0, nights 10, tally 77
        "0D506C6179657220303030303030163B6085AACFF4193E6388ADD2F71C41668BB0D5"
        "FA1F44698EB3D8FD22476C91B6DB00254A6F94B9DE03284D7297BC070009000B00BF"
        "E4092E0A000000E70C31560D000200010000000A000C53686F776E20303030303030"
        "CEF3183D6287ACD1F61B40658AAFD4F91E43688DB2D7FC21466B90B54D0024496E93",
        // name 13, meter 100, tallies 0 0 0, location 10, allowance 25, level 1, gate 3, nights 11, tally 0
        "0D506C6179657220303030303030163B6085AACFF4193E6388ADD2F71C41668BB0D5"
        "FA1F44698EB3D8FD22476C91B6DB00254A6F94B9DE03284D7297BC640000000000BF"
        "E4092E0A000000E70C315600001900010003000B000C53686F776E20303030303030"
        "CEF3183D6287ACD1F61B40658AAFD4F91E43688DB2D7FC21466B90B5000024496E93",
        // name 0, meter 100, tallies 0 0 0, location 10, allowance 25, level 1, gate 3, nights 11, tally 0
        "00506C6179657220303030303030163B6085AACFF4193E6388ADD2F71C41668BB0D5"
        "FA1F44698EB3D8FD22476C91B6DB00254A6F94B9DE03284D7297BC640000000000BF"
        "E4092E0A000000E70C315600001900010003000B000C53686F776E20303030303030"
        "CEF3183D6287ACD1F61B40658AAFD4F91E43688DB2D7FC21466B90B5000024496E93",
        // name 0, meter 100, tallies 0 0 0, location 10, allowance 25, level 1, gate 3, nights 11, tally 0
        "00506C6179657220303030303030163B6085AACFF4193E6388ADD2F71C41668BB0D5"
        "FA1F44698EB3D8FD22476C91B6DB00254A6F94B9DE03284D7297BC640000000000BF"
        "E4092E0A000000E70C315600001900010003000B000C53686F776E20303030303030"
        "CEF3183D6287ACD1F61B40658AAFD4F91E43688DB2D7FC21466B90B5000024496E93",
    },
    // the reset (location 11 and level 2 down to 1) on the night of the retirement.
    {
        // name 13, meter 7, tallies 9 11 13, location 11, allowance 2, level 2, gate 0, nights 11, tally 77
        "0D506C617965722030303030303021466B90B5DAFF24496E93B8DD02274C7196BBE0"
        "052A4F7499BEE3082D52779CC1E60B30557A9FC4E90E33587DA2C7070009000B00CA"
        "EF14390B000000F2173C610D000200020000000B00001D42678CB1D6FB20456A8FB4"
        "D9FE23486D92B7DC01264B7095BADF04294E7398BDE2072C51769BC04D002F54799E",
        // name 0, meter 100, tallies 0 0 0, location 1, allowance 2, level 1, gate 3, nights 11, tally 77
        "00506C617965722030303030303021466B90B5DAFF24496E93B8DD02274C7196BBE0"
        "052A4F7499BEE3082D52779CC1E60B30557A9FC4E90E33587DA2C7640000000000CA"
        "EF143901000000F2173C6100000200010003000B00001D42678CB1D6FB20456A8FB4"
        "D9FE23486D92B7DC01264B7095BADF04294E7398BDE2072C51769BC04D002F54799E",
        // name 0, meter 100, tallies 0 0 0, location 1, allowance 2, level 1, gate 3, nights 11, tally 77
        "00506C617965722030303030303021466B90B5DAFF24496E93B8DD02274C7196BBE0"
        "052A4F7499BEE3082D52779CC1E60B30557A9FC4E90E33587DA2C7640000000000CA"
        "EF143901000000F2173C6100000200010003000B00001D42678CB1D6FB20456A8FB4"
        "D9FE23486D92B7DC01264B7095BADF04294E7398BDE2072C51769BC04D002F54799E",
    },
    // no reset (gate 0xFFFF), a negative location and level, nights from -1.
    {
        // name 13, meter 7, tallies 9 11 13, location -20, allowance 2, level -5, gate 65535, nights -1, tally 77
        "0D506C61796572203030303030302C51769BC0E50A2F54799EC3E80D32577CA1C6EB"
        "10355A7FA4C9EE13385D82A7CCF1163B6085AACFF4193E6388ADD2070009000B00D5"
        "FA1F44ECFFFFFFFD22476C0D000200FBFFFFFFFFFF00284D7297BCE1062B50759ABF"
        "E4092E53789DC2E70C31567BA0C5EA0F34597EA3C8ED12375C81A6CB4D003A5F84A9",
        // name 13, meter 7, tallies 9 11 13, location -20, allowance 25, level -5, gate 65535, nights 0, tally 0
        "0D506C61796572203030303030302C51769BC0E50A2F54799EC3E80D32577CA1C6EB"
        "10355A7FA4C9EE13385D82A7CCF1163B6085AACFF4193E6388ADD2070009000B00D5"
        "FA1F44ECFFFFFFFD22476C0D001900FBFFFFFF000000284D7297BCE1062B50759ABF"
        "E4092E53789DC2E70C31567BA0C5EA0F34597EA3C8ED12375C81A6CB00003A5F84A9",
        // name 13, meter 7, tallies 9 11 13, location -20, allowance 25, level -5, gate 65535, nights 1, tally 0
        "0D506C61796572203030303030302C51769BC0E50A2F54799EC3E80D32577CA1C6EB"
        "10355A7FA4C9EE13385D82A7CCF1163B6085AACFF4193E6388ADD2070009000B00D5"
        "FA1F44ECFFFFFFFD22476C0D001900FBFFFFFF010000284D7297BCE1062B50759ABF"
        "E4092E53789DC2E70C31567BA0C5EA0F34597EA3C8ED12375C81A6CB00003A5F84A9",
        // name 13, meter 7, tallies 9 11 13, location -20, allowance 25, level -5, gate 65535, nights 2, tally 0
        "0D506C61796572203030303030302C51769BC0E50A2F54799EC3E80D32577CA1C6EB"
        "10355A7FA4C9EE13385D82A7CCF1163B6085AACFF4193E6388ADD2070009000B00D5"
        "FA1F44ECFFFFFFFD22476C0D001900FBFFFFFF020000284D7297BCE1062B50759ABF"
        "E4092E53789DC2E70C31567BA0C5EA0F34597EA3C8ED12375C81A6CB00003A5F84A9",
    },
    // no reset (gate 3), both names past their room (200 and 99): carried as they are.
    {
        // name 200, meter 7, tallies 9 11 13, location 123456, allowance 2, level 30, gate 3, nights 8, tally 77
        "C8506C61796572203030303030306162636465666768696A6B6C6D6E6F7071727374"
        "75767778797A6162636465666768696A6B6C6D6E6F707172737475070009000B00E0"
        "052A4F40E20100082D52770D0002001E00030008006353686F776E20303030303030"
        "206162636465666768696A6B6C6D6E6F707172737475767778797A304D00456A8FB4",
        // name 200, meter 7, tallies 9 11 13, location 123456, allowance 25, level 30, gate 3, nights 9, tally 0
        "C8506C61796572203030303030306162636465666768696A6B6C6D6E6F7071727374"
        "75767778797A6162636465666768696A6B6C6D6E6F707172737475070009000B00E0"
        "052A4F40E20100082D52770D0019001E00030009006353686F776E20303030303030"
        "206162636465666768696A6B6C6D6E6F707172737475767778797A300000456A8FB4",
        // name 200, meter 7, tallies 9 11 13, location 123456, allowance 25, level 30, gate 3, nights 10, tally 0
        "C8506C61796572203030303030306162636465666768696A6B6C6D6E6F7071727374"
        "75767778797A6162636465666768696A6B6C6D6E6F707172737475070009000B00E0"
        "052A4F40E20100082D52770D0019001E0003000A006353686F776E20303030303030"
        "206162636465666768696A6B6C6D6E6F707172737475767778797A300000456A8FB4",
        // name 200, meter 7, tallies 9 11 13, location 123456, allowance 25, level 30, gate 3, nights 11, tally 0
        "C8506C61796572203030303030306162636465666768696A6B6C6D6E6F7071727374"
        "75767778797A6162636465666768696A6B6C6D6E6F707172737475070009000B00E0"
        "052A4F40E20100082D52770D0019001E0003000B006353686F776E20303030303030"
        "206162636465666768696A6B6C6D6E6F707172737475767778797A300000456A8FB4",
    },
    // a record of zeros (a free slot): reset, and carried on as free.
    {
        // name 0, meter 0, tallies 0 0 0, location 0, allowance 0, level 0, gate 0, nights 0, tally 0
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000",
        // name 0, meter 100, tallies 0 0 0, location 0, allowance 25, level 0, gate 3, nights 1, tally 0
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000064000000000000"
        "00000000000000000000000000190000000300010000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000",
        // name 0, meter 100, tallies 0 0 0, location 0, allowance 25, level 0, gate 3, nights 2, tally 0
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000064000000000000"
        "00000000000000000000000000190000000300020000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000",
        // name 0, meter 100, tallies 0 0 0, location 0, allowance 25, level 0, gate 3, nights 3, tally 0
        "00000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000064000000000000"
        "00000000000000000000000000190000000300030000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000",
    },
};

// A record of the chains as its bytes.
inline std::string chain_record(const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += (char)std::stoi(std::string(hex + i, 2), nullptr, 16);
    return bytes;
}

// The fields that the night reads or changes (the name's length byte, not its text); every other
// byte of a record is carried.
struct NightField {
    int offset, size;
};
inline const NightField night_fields[] = {{player_at::name, 1},
                                          {player_at::reset_meter, 2},
                                          {player_at::reset_tally_a, 2},
                                          {player_at::reset_tally_b, 2},
                                          {player_at::location, 4},
                                          {player_at::reset_tally_c, 2},
                                          {player_at::nightly_allowance, 2},
                                          {player_at::level, 2},
                                          {player_at::reset_gate, 2},
                                          {player_at::nights_counter, 2},
                                          {player_at::nightly_tally, 2}};

// Whether the byte at offset is one of the night's fields.
inline bool night_byte(int offset) {
    for (const NightField& f : night_fields)
        if (offset >= f.offset && offset < f.offset + f.size)
            return true;
    return false;
}

// Whether records a and b agree in every field of the night.
inline bool same_night_fields(const std::string& a, const std::string& b) {
    for (const NightField& f : night_fields)
        if (a.compare((size_t)f.offset, (size_t)f.size, b, (size_t)f.offset, (size_t)f.size) != 0)
            return false;
    return true;
}

// Each record of the chains that a night follows, with the record after it: parsed once.
inline const std::vector<std::pair<std::string, std::string>>& known_nights() {
    static const std::vector<std::pair<std::string, std::string>> nights = [] {
        std::vector<std::pair<std::string, std::string>> list;
        for (const std::vector<const char*>& chain : night_chains)
            for (size_t k = 0; k + 1 < chain.size(); k++)
                list.push_back({chain_record(chain[k]), chain_record(chain[k + 1])});
        return list;
    }();
    return nights;
}

// The record after one night: its night fields replaced by those of the record that follows, in
// a chain, the one whose night fields it has; its carried bytes as they are. A record like none
// of the chains is a test failure (and comes back unchanged).
inline std::string night_after(const std::string& record) {
    for (const auto& [state, next] : known_nights())
        if (same_night_fields(record, state)) {
            std::string after = record;
            for (const NightField& f : night_fields)
                after.replace((size_t)f.offset, (size_t)f.size, next, (size_t)f.offset,
                              (size_t)f.size);
            return after;
        }
    ADD_FAILURE() << "no night written out for a record like this one";
    return record;
}

// Whether the byte at offset is a character of the name or of the shown name (their length bytes
// included).
inline bool in_name_room(int offset) {
    return offset <= player_name_capacity ||
           (offset >= player_at::display_name &&
            offset <= player_at::display_name + player_display_name_capacity);
}

// count records of the chains' first ones in turn (from the seed's): each named "Player NNNNNN"
// (a number of its own, from the seed) and, where the chain's record has one, shown as "Shown
// NNNNNN"; the carried bytes outside the two names get random bytes.
inline std::string player_file(int count, unsigned seed) {
    std::vector<std::string> firsts;
    for (const std::vector<const char*>& chain : night_chains)
        firsts.push_back(chain_record(chain[0]));
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve((size_t)count * player_record_size);
    for (int i = 0; i < count; i++) {
        std::string r = firsts[(i + seed) % firsts.size()];
        for (int b = 0; b < player_record_size; b++)
            if (!night_byte(b) && !in_name_room(b))
                r[(size_t)b] = (char)random();
        std::string number =
            std::to_string(1000000 + (seed * 7919u + (unsigned)i) % 1000000).substr(1);
        r.replace(player_at::name + 8, 6, number);
        if (r[player_at::display_name] != 0)
            r.replace(player_at::display_name + 7, 6, number);
        bytes += r;
    }
    return bytes;
}

// A small game directory: 30 players of seed 3, news of the day, yesterday's news and last
// night's bulletin.
inline void lay_out_small_game(const fs::path& dir) {
    fs::create_directories(dir);
    write_file(dir / "KSPLAYER.DAT", player_file(30, 3));
    write_file(dir / "KSMSGTXT.ANS", "colour news of the day\r\n");
    write_file(dir / "ksmsgtxt.asc", "plain news of the day\r\n");
    write_file(dir / "KSYESTER.ANS", "older colour news\r\n");
    write_file(dir / "KSYESTER.Asc", "older plain news\r\n");
    write_file(dir / "KStop5.ans", "last night's bulletin\r\n");
}

// The player file after one night: night_after of every whole record.
inline std::string file_after_one_night(const std::string& records) {
    std::string after;
    after.reserve(records.size());
    for (size_t at = 0; at + player_record_size <= records.size(); at += player_record_size)
        after += night_after(records.substr(at, player_record_size));
    return after;
}

// The sort input line of a carried-forward record: location in six, the shown name cut at its
// field's room, "*", level; nothing for a free slot.
inline std::string sort_line(const std::string& r) {
    if (r[0] == 0)
        return "";
    int display = std::min((int)(uint8_t)r[89], 40);
    std::string shown =
        display > 0 ? r.substr(90, display) : r.substr(1, std::min((int)(uint8_t)r[0], 60));
    int32_t location;
    memcpy(&location, &r[71], 4);
    std::string number = std::to_string(location);
    int16_t level = (int16_t)((uint8_t)r[83] | (uint8_t)r[84] << 8);
    return std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number + shown + "*" +
           std::to_string(level) + "\r\n";
}

// The sort input of a player file: sort_line of every whole record, in file order.
inline std::string sort_input_of(const std::string& records) {
    std::string lines;
    for (size_t at = 0; at + player_record_size <= records.size(); at += player_record_size)
        lines += sort_line(records.substr(at, player_record_size));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Running programs.

// How ksmaint and kscmd run here: in dir, without COMSPEC (ksmaint then runs the kscmd beside
// it), with the leak check off, as it cannot work under ptrace, plus the extra entries.
inline RunOptions maint_run(const fs::path& dir, const std::vector<std::string>& extra = {}) {
    RunOptions options;
    options.directory = dir.string();
    options.unset = {"COMSPEC"};
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    return options;
}

// The file system calls that the tests trace: every call that touches a file, a name or a
// directory in ksmaint and kscmd (the C library's and the loader's included).
inline const std::string traced_calls =
    "openat,newfstatat,getdents64,read,pread64,write,pwrite64,fsync,fdatasync,close,rename,"
    "renameat,renameat2,access,readlink,lseek,ftruncate,unlink,unlinkat,fchmod,fcntl,"
    "copy_file_range,fallocate,sync_file_range";

// A sanitizer's report in a run's standard error.
inline bool sanitizer_report(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// The result code that a failure of call with its error maps to (ENOSPC 101, EIO 160 for a
// write, sync, close, rename or an open for writing and 161 otherwise, EACCES 5, ENOENT 2).
inline int code_for(const TracedCall& call) {
    static const std::set<std::string> writing = {
        "write",    "pwrite64", "fsync",     "fdatasync", "close",
        "rename",   "renameat", "renameat2", "ftruncate", "unlink",
        "unlinkat", "fchmod",   "fchown",    "io_submit", "io_getevents"};
    if (call.error == "ENOSPC")
        return 101;
    if (call.error == "EACCES")
        return 5;
    if (call.error == "ENOENT")
        return 2;
    bool for_writing = writing.count(call.name) ||
                       (call.name == "openat" && (call.args.find("O_WRONLY") != std::string::npos ||
                                                  call.args.find("O_RDWR") != std::string::npos));
    return for_writing ? 160 : 161;
}
// The descriptors of a log, followed through openat and close: for every call, the path its
// descriptor was opened on and whether for writing.
struct OpenFile {
    std::string path;
    bool writing = false;
};

inline std::vector<OpenFile> files_of_calls(const std::vector<TracedCall>& calls) {
    std::map<std::pair<int, int>, OpenFile> open;  // (pid, descriptor)
    std::vector<OpenFile> files;
    for (const TracedCall& call : calls) {
        std::pair<int, int> fd{call.pid, call_fd(call)};
        files.push_back(fd.second >= 0 && open.count(fd) ? open[fd] : OpenFile{});
        if (call.name == "openat" && call.error.empty() && !call.injected) {
            OpenFile f;
            f.path = call_path(call);
            f.writing = call.args.find("O_WRONLY") != std::string::npos ||
                        call.args.find("O_RDWR") != std::string::npos;
            open[{call.pid, std::atoi(call.result.c_str())}] = f;
        }
        if (call.name == "close" && call.error.empty())
            open.erase(fd);
    }
    return files;
}

// ksmaint under strace, each read of a block slowed by delay_us, so that the game has time to
// write during the pass.
inline std::vector<std::string> slowed_ksmaint(int delay_us) {
    return {"strace",
            "-o",
            "/dev/null",
            "-e",
            "trace=pread64",
            "-e",
            "inject=pread64:delay_exit=" + std::to_string(delay_us),
            ks_program("ksmaint")};
}

// ---------------------------------------------------------------------------------------------
// The moments of a traced run, and what a failure there must leave.

// The errors injected into each call in turn.
inline const char* const injected_errors[] = {"ENOSPC", "EIO", "EACCES", "ENOENT"};

// One call that a run makes, as strace's injection names it: the when-th call of that name,
// counted from the start of the process.
struct CallMoment {
    std::string name;
    int when;
    std::string line;  // as the reference run logged it
};

// The calls of a traced run from its first call that satisfies starts (the program's own work;
// the loader's and the sanitizer's calls before it are left out).
inline std::vector<CallMoment> moments_from(const std::vector<TracedCall>& calls,
                                            const std::function<bool(const TracedCall&)>& starts) {
    std::map<std::string, int> counts;
    std::vector<CallMoment> moments;
    bool started = false;
    for (const TracedCall& call : calls) {
        int when = ++counts[call.name];
        started = started || starts(call);
        if (started)
            moments.push_back({call.name, when, call.line});
    }
    return moments;
}

// Whether call, on the file its descriptor was opened on, changes what is on disk: a write, a
// sync, a rename, a truncation, or the close of a file open for writing.
inline bool writes_data(const TracedCall& call, const OpenFile& file) {
    static const std::set<std::string> always = {
        "fsync",     "fdatasync", "pwrite64", "rename",          "renameat",
        "renameat2", "ftruncate", "fchmod",   "copy_file_range", "io_submit"};
    if (always.count(call.name))
        return true;
    if (call.name == "write")
        return call_fd(call) > 2;
    return call.name == "close" && file.writing;
}

// The failing call that ended a run: the last injected one but a write to the console or of the
// run-time error's message.
inline int deciding_call(const std::vector<TracedCall>& calls) {
    int found = -1;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i].injected && !(calls[i].name == "write" && call_fd(calls[i]) <= 2))
            found = (int)i;
    return found;
}

// kscmd's own work starts when it looks at its standard streams.
inline bool starts_kscmd(const TracedCall& call) {
    return call.name == "fcntl" && call.args.rfind("0, F_GETFD", 0) == 0;
}

// The temps beside a target (".kstmp-" and six characters) in dir.
inline std::vector<std::string> temps_in(const fs::path& dir) {
    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".kstmp-", 0) == 0)
            temps.push_back(entry.path().filename().string());
    return temps;
}

// ---------------------------------------------------------------------------------------------
// Many cases at once: run(i) for i in [0, count) on as many threads as the machine has cores.
inline void run_cases(size_t count, const std::function<void(size_t)>& run) {
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                run(i);
        });
    for (std::thread& t : pool)
        t.join();
}

// Problems found by cases on several threads, reported afterwards on the test's thread.
struct Findings {
    std::mutex lock;
    std::vector<std::string> list;
    void add(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(text);
    }
};

// ---------------------------------------------------------------------------------------------
// The news header that a run on the local date `when` writes.
inline std::string news_header(bool colour, time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local;
    localtime_r(&when, &local);
    std::string date = std::string(days[local.tm_wday]) + ", " + months[local.tm_mon] + " " +
                       std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
    return colour ? "\r\n\x16\x01\x03     Kestrel Shoals News for\r\n\x16\x01\x0E        " + date +
                        "\r\n"
                  : "\r\n     Kestrel Shoals News for\r\n        " + date + "\r\n";
}

}  // namespace maint_faults
