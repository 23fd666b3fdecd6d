// ksmaint_bad_input_test.cpp: whole runs of ksmaint on bad game directories: player files of
// random bytes and sizes (partial last records, length bytes past their room, no records, a
// million records), sorted files of random bytes, and directories or entries the run may not
// read or write under the names of its files. Each run ends cleanly with the right results or with
// the run-time error of the right code, without a sanitizer report and without losing a file.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include "maint_faults_support.h"

namespace maint_faults {
namespace {

// Runs ksmaint in dir (as the user nobody when as_nobody is set); COMSPEC as given, else unset.
RunResult run_ksmaint(const fs::path& dir, const std::string& program = ks_program("ksmaint"),
                      const std::string& comspec = "", bool as_nobody = false) {
    std::vector<std::string> argv;
    if (as_nobody)
        argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(program);
    std::vector<std::string> extra;
    if (!comspec.empty())
        extra.push_back("COMSPEC=" + comspec);
    return run_caught(argv, maint_run(dir, extra));
}

const std::string bar = "\x16\x01\x04" + std::string(79, '\xDF') + "\r\n";
const std::string bulletin_head =
    bar + "\x16\x01\x0E" +
    "  RANK           NAME                            LOCATION        LEVEL        \r\n" + bar;

// What is wrong with a bulletin: it must be the head, at most five rows (one per line, ranked
// 1 to n) and the closing bar.
std::string bulletin_problem(const std::string& bulletin, size_t expected_rows) {
    if (bulletin.rfind(bulletin_head, 0) != 0)
        return "no head";
    if (bulletin.size() < bulletin_head.size() + bar.size() ||
        bulletin.compare(bulletin.size() - bar.size(), bar.size(), bar) != 0)
        return "no closing bar";
    std::string rows =
        bulletin.substr(bulletin_head.size(), bulletin.size() - bulletin_head.size() - bar.size());
    size_t count = 0;
    for (size_t at = 0; at < rows.size(); count++) {
        size_t end = rows.find("\r\n", at);
        if (end == std::string::npos)
            return "an unended row";
        std::string start = "\x16\x01\x03   " + std::to_string(count + 1) + std::string(12, ' ');
        if (rows.compare(at, start.size(), start) != 0)
            return "row " + std::to_string(count + 1) + " does not start with its rank";
        at = end + 2;
    }
    return count == expected_rows
               ? ""
               : std::to_string(count) + " rows, expected " + std::to_string(expected_rows);
}

// How many working lines the bulletin reads from the sorted file: lines end at CR (and one LF
// after it) or before Ctrl-Z, the end comes at Ctrl-Z, and at most five are read.
size_t lines_read(const std::string& sorted) {
    size_t lines = 0;
    for (size_t at = 0; lines < 5 && at < sorted.size() && sorted[at] != '\x1A'; lines++) {
        size_t end = sorted.find_first_of(std::string("\r\x1A", 2), at);
        if (end == std::string::npos) {
            at = sorted.size();
        } else if (sorted[end] == '\x1A') {
            at = end;
        } else {
            at = end + 1;
            if (at < sorted.size() && sorted[at] == '\n')
                at++;
        }
    }
    return lines;
}

// Game directories of the bad-input runs, each in its own directory under one root.
// count records of random bytes but for the fields of the night, which are those of a record of
// the chains (night_chains) that a night follows; with past_room, every length byte is past its
// room (above 60 and 40: the name's from a chain whose names are, the shown name's at random).
std::string random_known_records(std::mt19937& random, size_t count, bool past_room) {
    std::vector<size_t> chains;
    for (size_t c = 0; c < night_chains.size(); c++)
        if (!past_room ||
            (uint8_t)chain_record(night_chains[c][0])[player_at::name] > player_name_capacity)
            chains.push_back(c);
    std::string records;
    for (size_t k = 0; k < count; k++) {
        const std::vector<const char*>& chain = night_chains[chains[random() % chains.size()]];
        std::string r = chain_record(chain[random() % (chain.size() - 1)]);
        for (int b = 0; b < player_record_size; b++)
            if (!night_byte(b))
                r[(size_t)b] = (char)(random() & 0xFF);
        if (past_room)
            r[player_at::display_name] = (char)(41 + random() % 215);
        records += r;
    }
    return records;
}

class KsmaintBadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }
    ScopedTempDir temp{"ksmaint_bad_input", memory_files_base(1u << 30)};
    fs::path root = temp.path();
};

// Player files of random bytes: the run carries every whole record forward (the carried ranges
// untouched), writes the sort input with every name cut at its room, and builds the bulletin; a
// partial last record ends it with error 100 and the player file untouched.
TEST_F(KsmaintBadInput, RandomPlayerFiles) {
    std::vector<size_t> sizes = {0,         1, 135, 136, 137, 272, 136 * 481 + 1, 136 * 481 + 135,
                                 136 * 1000};
    std::mt19937 random(2024);
    for (int i = 0; i < 40; i++)
        sizes.push_back((size_t)(random() % 2500) * player_record_size +
                        (random() % 2 ? random() % player_record_size : 0));
    Findings findings;
    run_cases(sizes.size(), [&](size_t i) {
        std::mt19937 bytes_random((unsigned)i * 7919u + 1);
        std::string before =
            random_known_records(bytes_random, sizes[i] / player_record_size, i % 3 == 2);
        for (size_t k = 0; k < sizes[i] % player_record_size; k++)
            before += (char)(bytes_random() & 0xFF);
        fs::path dir = root / ("game" + std::to_string(i));
        fs::create_directory(dir);
        write_file(dir / "KSPLAYER.DAT", before);
        write_file(dir / "KSMSGTXT.ANS", "colour news\r\n");
        std::string id = std::to_string(sizes[i]) + " bytes: ";
        RunResult r = run_ksmaint(dir);
        if (sanitizer_report(r.err))
            findings.add(id + "sanitizer report: " + r.err.substr(0, 300));
        if (sizes[i] % player_record_size != 0) {
            if (r.status != 100 || runtime_error_code(r.out) != 100)
                findings.add(id + "status " + std::to_string(r.status) + " " + r.out);
            if (read_file(dir / "KSPLAYER.DAT") != before)
                findings.add(id + "the player file changed");
            if (read_file(dir / "NEW.DAT").size() % player_record_size != 0)
                findings.add(id + "the work file ends in part of a record");
            if (read_file(dir / "KSMSGTXT.ANS") != "colour news\r\n")
                findings.add(id + "the news changed");
        } else {
            std::string after, lines;
            for (size_t at = 0; at < before.size(); at += player_record_size) {
                std::string record = night_after(before.substr(at, player_record_size));
                after += record;
                lines += sort_line(record);
            }
            std::string sorted = read_file(dir / "STz.TMP");
            if (r.status != 0)
                findings.add(id + "status " + std::to_string(r.status) + " " + r.out);
            else if (read_file(dir / "KSPLAYER.DAT") != after)
                findings.add(id + "the player file is not the old one carried forward");
            else if (read_file(dir / "ST1.tmp") != lines)
                findings.add(
                    id +
                    "the sort input is not one line per named player, names cut at their room");
            else if (sorted.size() != lines.size())
                findings.add(id + "the sorted file is not as long as the sort input");
            else if (std::string p =
                         bulletin_problem(read_file(dir / "KStop5.ans"), lines_read(sorted));
                     !p.empty())
                findings.add(id + "bulletin: " + p);
            if (read_file(dir / "KSYESTER.ANS") != "colour news\r\n")
                findings.add(id + "yesterday's news are not today's");
        }
        fs::remove_all(dir);
    });
    std::cout << "[ fuzzed   ] " << sizes.size() << " player files of random bytes\n";
    for (const std::string& f : findings.list)
        ADD_FAILURE() << f;
}

// A million records (a sparse file of zeros, all free slots): every one is carried forward, none
// is listed.
TEST_F(KsmaintBadInput, AMillionRecords) {
    constexpr uintmax_t records = 1000000;
    std::error_code ec;
    if (fs::space(root, ec).available < 3 * records * player_record_size)
        GTEST_SKIP() << "not enough room for a million records in " << root;
    fs::path dir = root / "game";
    fs::create_directory(dir);
    fs::path player = dir / "KSPLAYER.DAT";
    write_file(player, "");
    fs::resize_file(player, records * player_record_size);
    RunResult r = run_ksmaint(dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
    std::string after = read_file(player);
    ASSERT_EQ(after.size(), records * player_record_size);
    std::string expected = night_after(std::string(player_record_size, '\0'));
    for (uintmax_t k : {(uintmax_t)0, records / 2, records - 1})
        EXPECT_EQ(after.substr(k * player_record_size, player_record_size), expected)
            << "record " << k;
    size_t wrong = 0;
    for (size_t at = 0; at < after.size(); at += player_record_size)
        wrong += memcmp(after.data() + at, expected.data(), player_record_size) != 0;
    EXPECT_EQ(wrong, 0u) << "records not carried forward";
    EXPECT_EQ(read_file(dir / "ST1.tmp"), "");
    EXPECT_EQ(read_file(dir / "KStop5.ans"), bulletin_head + bar);
}

// Sorted files of random bytes (the interpreter leaves "STz.TMP" as it is): lines of any length,
// CR, LF, Ctrl-Z, "*" anywhere. The bulletin takes the first five lines whatever they hold.
TEST_F(KsmaintBadInput, RandomSortedFiles) {
    const char alphabet[] = "\r\n\x1A*-+$ 0123456789AaZz\x16\xDF\xFF";
    Findings findings;
    constexpr int files = 30;
    run_cases(files, [&](size_t i) {
        std::mt19937 random((unsigned)i + 77);
        std::string sorted(random() % 3000, '\0');
        for (char& c : sorted)
            c = random() % 4 ? alphabet[random() % (sizeof alphabet - 1)] : (char)(random() & 0xFF);
        fs::path dir = root / ("game" + std::to_string(i));
        fs::create_directory(dir);
        write_file(dir / "KSPLAYER.DAT", player_file(20, (unsigned)i));
        write_file(dir / "STz.TMP", sorted);
        RunResult r = run_ksmaint(dir, ks_program("ksmaint"), "/bin/true");
        std::string id = "sorted file " + std::to_string(i) + ": ";
        if (sanitizer_report(r.err))
            findings.add(id + "sanitizer report: " + r.err.substr(0, 300));
        size_t lines = lines_read(sorted);
        if (r.status != 0)
            findings.add(id + "status " + std::to_string(r.status) + " " + r.out);
        else if (std::string p = bulletin_problem(read_file(dir / "KStop5.ans"), lines); !p.empty())
            findings.add(id + "bulletin: " + p);
        fs::remove_all(dir);
    });
    std::cout << "[ fuzzed   ] " << files << " sorted files of random bytes\n";
    for (const std::string& f : findings.list)
        ADD_FAILURE() << f;
}

// Where each of the run's files is a directory, or may not be read or written: the run-time error
// (5, access denied), with the player file old or new as that step leaves it, today's news still
// there or wholly in yesterday's, and the last bulletin whole. A file whose mode keeps the run out
// is found before the players are carried forward; a directory in a file's place only when the
// step comes to it.
struct BadEntry {
    const char* name;
    const char* what;  // "directory", or a file mode such as "0444"
    bool new_players;  // the player update is done when the run ends (each entry
                       // here is found by the checks before the first change)
};

const BadEntry bad_entries[] = {
    {"KSPLAYER.DAT", "directory", false}, {"NEW.DAT", "directory", false},
    {"KSMSGTXT.ANS", "directory", false}, {"ksmsgtxt.asc", "directory", false},
    {"KSYESTER.ANS", "directory", false}, {"ST1.tmp", "directory", false},
    {"STz.TMP", "directory", false},      {"KStop5.ans", "directory", false},
    {"KSPLAYER.DAT", "0000", false},      {"KSPLAYER.DAT", "0444", false},
    {"NEW.DAT", "0444", false},           {"KSMSGTXT.ANS", "0000", false},
    {"KSYESTER.ANS", "0444", false},      {"ST1.tmp", "0444", false},
    {"STz.TMP", "0000", false},           {"STz.TMP", "0444", false},
    {"KStop5.ans", "0444", false},        {".", "0555", false},
};

// Checks a run on a directory laid out by lay_out_small_game with one bad entry.
void expect_access_denied(const fs::path& dir, const RunResult& r, const BadEntry& bad,
                          const std::string& old_players, const std::string& new_players) {
    EXPECT_EQ(r.status, 5) << r.out << r.err.substr(0, 300);
    EXPECT_EQ(runtime_error_code(r.out), 5) << r.out;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
    std::string player = read_file(dir / "KSPLAYER.DAT");
    if (std::string(bad.name) != "KSPLAYER.DAT") {
        EXPECT_EQ(player == new_players, bad.new_players) << "player file";
    }
    EXPECT_TRUE(player == old_players || player == new_players ||
                std::string(bad.name) == "KSPLAYER.DAT");
    const char* const flavours[2][3] = {
        {"KSMSGTXT.ANS", "KSYESTER.ANS", "colour news of the day\r\n"},
        {"ksmsgtxt.asc", "KSYESTER.Asc", "plain news of the day\r\n"}};
    for (const auto& f : flavours) {
        if (std::string(bad.name) != f[0]) {
            EXPECT_TRUE(read_file(dir / f[0]) == f[2] || read_file(dir / f[1]) == f[2])
                << "today's news lost: " << f[0];
        }
    }
    if (std::string(bad.name) != "KStop5.ans") {
        EXPECT_EQ(read_file(dir / "KStop5.ans"), "last night's bulletin\r\n");
    }
}

// The player file after one night of lay_out_small_game's players.
std::string small_game_after_one_night() {
    return file_after_one_night(player_file(30, 3));
}

TEST_F(KsmaintBadInput, DirectoriesUnderTheNamesOfItsFiles) {
    std::string old_players = player_file(30, 3), new_players = small_game_after_one_night();
    for (const BadEntry& bad : bad_entries) {
        if (std::string(bad.what) != "directory")
            continue;
        SCOPED_TRACE(std::string(bad.name) + " is a directory");
        fs::path dir = root / "game";
        lay_out_small_game(dir);
        fs::remove(dir / bad.name);
        fs::create_directory(dir / bad.name);
        write_file(dir / bad.name / "inside", "a file in the way");
        RunResult r = run_ksmaint(dir);
        expect_access_denied(dir, r, bad, old_players, new_players);
        EXPECT_EQ(read_file(dir / bad.name / "inside"), "a file in the way");
        fs::remove_all(dir);
    }
}

// Entries that the user of the run may not read or write (root may do anything, so as root the
// run goes as the user nobody).
TEST_F(KsmaintBadInput, EntriesItMayNotReadOrWrite) {
    bool as_nobody = geteuid() == 0;
    struct passwd* nobody = getpwnam("nobody");
    struct group* nogroup = getgrnam("nogroup");
    if (as_nobody && (!nobody || !nogroup || run_caught({"setpriv", "--version"}).status != 0))
        GTEST_SKIP() << "running as root without setpriv or the user nobody: file modes cannot be "
                        "tried (root may read and write any file)";
    // The programs, where nobody may run them (the build directory may be closed to others).
    fs::path bin = root / "bin";
    fs::create_directory(bin);
    for (const char* program : {"ksmaint", "kscmd"})
        fs::copy_file(ks_program(program), bin / program);
    fs::permissions(root, fs::perms(0755));
    fs::permissions(bin, fs::perms(0755));
    std::string old_players = player_file(30, 3), new_players = small_game_after_one_night();
    for (const BadEntry& bad : bad_entries) {
        if (std::string(bad.what) == "directory")
            continue;
        SCOPED_TRACE(std::string(bad.name) + " with mode " + bad.what);
        fs::path dir = root / "game";
        lay_out_small_game(dir);
        if (!file_exists(dir / bad.name))
            write_file(dir / bad.name, "in the way\r\n");
        if (as_nobody) {
            for (const auto& entry : fs::directory_iterator(dir))
                ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
            ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
        }
        fs::permissions(dir / bad.name, fs::perms(std::stoi(bad.what, nullptr, 8)));
        RunResult r = run_ksmaint(dir, (bin / "ksmaint").string(), "", as_nobody);
        fs::permissions(dir, fs::perms(0755));
        expect_access_denied(dir, r, bad, old_players, new_players);
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace maint_faults
