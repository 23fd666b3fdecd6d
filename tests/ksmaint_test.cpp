// ksmaint_test.cpp: whole runs of build/bin/ksmaint in temporary game directories, on the date
// Thursday 5 January 1995 (faketime), checking the exit status, the console lines, the runtime
// error line and the exact bytes of every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "maint_faults_support.h"
#include "program_path.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/runtime_error.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

void put_script(const fs::path& name, const std::string& text) {
    write_file(name, text);
    fs::permissions(name, fs::perms::owner_all);
}

// ---------------------------------------------------------------------------------------------
// A player of the runs: patterned, so that the carried ranges are recognisable, then the fields
// that the night reads.
PlayerRecord night_player(int seed, const std::string& name, const std::string& display_name,
                          int32_t location, int level, int gate, int nights) {
    PlayerRecord r = patterned_player(seed);
    put_player_text(r, player_at::name, name);
    put_player_text(r, player_at::display_name, display_name);
    put_i32(r.bytes, player_at::location, location);
    put_u16(r.bytes, player_at::level, (uint16_t)level);
    put_u16(r.bytes, player_at::reset_gate, (uint16_t)gate);
    put_u16(r.bytes, player_at::nights_counter, (uint16_t)nights);
    return r;
}

// A night counted without a reset: allowance 25, the counter now nights_after, tally 0.
void count_night(PlayerRecord& r, int nights_after) {
    put_u16(r.bytes, player_at::nightly_allowance, 25);
    put_u16(r.bytes, player_at::nights_counter, (uint16_t)nights_after);
    put_u16(r.bytes, player_at::nightly_tally, 0);
}

// The reset of an open gate: the meter full, the tallies cleared, the gate closed again.
void reset(PlayerRecord& r) {
    put_u16(r.bytes, player_at::reset_meter, 100);
    put_u16(r.bytes, player_at::reset_tally_a, 0);
    put_u16(r.bytes, player_at::reset_tally_b, 0);
    put_u16(r.bytes, player_at::reset_tally_c, 0);
    put_u16(r.bytes, player_at::reset_gate, 3);
}

// ---------------------------------------------------------------------------------------------
// Files of the game directory.
const std::string bar = "\x16\x01\x04" + std::string(79, '\xDF') + "\r\n";
const std::string bulletin_head =
    bar + "\x16\x01\x0E" +
    "  RANK           NAME                            LOCATION        LEVEL        \r\n" + bar;

std::string row(int rank, const std::string& name, const std::string& number,
                const std::string& level) {
    std::string padded = name + std::string(name.size() < 31 ? 31 - name.size() : 0, ' ');
    return "\x16\x01\x03   " + std::to_string(rank) + std::string(12, ' ') + padded +
           std::string(5, ' ') + number + std::string(10, ' ') + level + "\r\n";
}

const std::string colour_news_1995 =
    "\r\n\x16\x01\x03     Kestrel Shoals News for\r\n\x16\x01\x0E        Thu, Jan 5, 1995\r\n";
const std::string plain_news_1995 =
    "\r\n     Kestrel Shoals News for\r\n        Thu, Jan 5, 1995\r\n";

const std::vector<std::string> console_lines = {
    " Kestrel Shoals Maintenence V3.0 **12/22/94**",
    " For use with KESTREL SHOALS VER 3.0B or higher",
    "",  // the third banner line, of the program's own wording: one line that fits the screen
    " ==========================================",
    "     Packing player database",
    "     Updating Kestrel Shoals News Files",
    "     Building Kestrel Shoals Top 5",
};

// A temporary directory holding the game directory "game" and whatever else a test needs.
class KsmaintRun : public GameDirTest {
protected:
    KsmaintRun() : GameDirTest("ksmaint_run") {}

    void SetUp() override {
        GameDirTest::SetUp();
        program = ks_program("ksmaint");
    }

    // Runs the program in game on 5 January 1995 with COMSPEC set to comspec (unset when empty).
    RunResult run(const std::string& comspec = "") {
        std::string command = "cd '" + game.string() + "' && env -u COMSPEC";
        if (!comspec.empty())
            command += " COMSPEC='" + comspec + "'";
        // The sanitizer runtime need not come first when faketime is preloaded.
        command += " ASAN_OPTIONS=verify_asan_link_order=0 faketime '1995-01-05 12:00:00' '" +
                   program + "' </dev/null";
        return run_shell(command);
    }

    std::string bytes_of(const std::string& name) { return read_file(game / name); }
    void put(const std::string& name, const std::string& bytes) { write_file(game / name, bytes); }

    std::string program;
};

// The line that follows the run-time error of a run that failed after the players were carried.
const std::string carried_afterword =
    "ksmaint: the players were carried forward one night before this failure; another run "
    "carries them forward again";

// The start of the log line that ends every run, on the date of the runs.
const std::string log_line_start = "1995-01-05 12:00:00 ksmaint: night ";

// The log line with the seconds of its start time read as 00: faketime's clock starts at noon and
// goes on, so a run started slowly (a loaded machine, the sanitizer's start) may begin a second or
// two after it.
std::string started_at_noon(std::string log_line) {
    if (log_line.size() > 19 && log_line.compare(0, 17, log_line_start, 0, 17) == 0 &&
        isdigit((unsigned char)log_line[17]) && isdigit((unsigned char)log_line[18]))
        log_line.replace(17, 2, "00");
    return log_line;
}

// The lines of a run's standard error, split at line ends (a CR before one dropped).
std::vector<std::string> error_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : err) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    EXPECT_EQ(line, "") << "unended console line";
    return lines;
}

// The console lines of a run: the first count console lines, then the lines in words that
// follow a run-time error, then the run's log line.
void expect_console_lines(const std::string& err, size_t count,
                          const std::vector<std::string>& words = {}) {
    std::vector<std::string> lines = error_lines(err);
    ASSERT_EQ(lines.size(), count + words.size() + 1) << err;
    for (size_t i = 0; i < words.size(); i++)
        EXPECT_EQ(lines[count + i], words[i]);
    EXPECT_EQ(started_at_noon(lines.back()).rfind(log_line_start, 0), 0u) << lines.back();
    for (size_t i = 0; i < count; i++) {
        if (i != 2) {
            EXPECT_EQ(lines[i], console_lines[i]);
        } else {
            EXPECT_FALSE(lines[i].empty());
            EXPECT_LE(lines[i].size(), 79u);
        }
    }
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "escape codes in the console lines";
}

void expect_runtime_error(const RunResult& result, int code) {
    EXPECT_EQ(result.status, code);
    EXPECT_EQ(runtime_error_code(result.out), code) << result.out;
    EXPECT_EQ(result.err.find("Runtime error"), std::string::npos);
}

// The players of the normal run, before and after the night.
std::vector<PlayerRecord> players_before() {
    return {
        night_player(0, "Ann", "", 50, 7, 3, 2),
        night_player(1, "Bob", "The Bold", 120, 3, 0, 5),
        night_player(2, "", "Ghost", 999, 9, 1, 1),
        night_player(3, "Old Timer", "", 5000, 40, 2, 11),
        night_player(4, "Cy", "", -5, -12, 1, 0),
        night_player(5, "Dee", "", 1000000, 100, 2, 3),
        night_player(6, "Eve", "", 50, 9, 3, 9),
        night_player(7, "Flo", "", 0, 0, 0xFFFF, -5),
    };
}

std::vector<PlayerRecord> players_after() {
    std::vector<PlayerRecord> p = players_before();
    count_night(p[0], 3);
    reset(p[1]);
    put_i32(p[1].bytes, player_at::location, 110);
    put_u16(p[1].bytes, player_at::level, 2);
    count_night(p[1], 6);
    count_night(p[2], 2);
    p[3].bytes[player_at::name] = 0;  // retired: only the length byte changes
    count_night(p[4], 1);
    count_night(p[5], 4);
    count_night(p[6], 10);
    count_night(p[7], -4);
    return p;
}

const std::string sort_input_after =
    "    50Ann*7\r\n"
    "   110The Bold*2\r\n"
    "    -5Cy*-12\r\n"
    "1000000Dee*100\r\n"
    "    50Eve*9\r\n"
    "     0Flo*0\r\n";

const std::string sorted_after =
    "1000000Dee*100\r\n"
    "   110The Bold*2\r\n"
    "    50Eve*9\r\n"
    "    50Ann*7\r\n"
    "    -5Cy*-12\r\n"
    "     0Flo*0\r\n";

const std::string bulletin_after = bulletin_head + row(1, "0Dee", "100000", "10") +
                                   row(2, "The Bold", "11000 ", "2") +
                                   row(3, "Eve", "5000  ", "9") + row(4, "Ann", "5000  ", "7") +
                                   row(5, "Cy", "-500  ", "-1") + bar;

TEST_F(KsmaintRun, NormalRunWithKscmdBesideIt) {
    put("KSPLAYER.DAT", records_bytes(players_before()));
    put("KSMSGTXT.ANS",
        "\x16\x01\x03"
        "colour news of the day\r\n");
    put("ksmsgtxt.asc", "plain news of the day\r\n");
    put("KSYESTER.ANS", "older colour news\r\n");
    put("KSYESTER.Asc", "older plain news\r\n");
    put("KStop5.ans", "yesterday's bulletin");

    RunResult result = run();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    expect_console_lines(result.err, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"KSMSGTXT.ANS", "KSPLAYER.DAT", "KSYESTER.ANS",
                                                 "KSYESTER.Asc", "KStop5.ans", "ST1.tmp", "STz.TMP",
                                                 "ksmsgtxt.asc"}));
    EXPECT_EQ(bytes_of("KSPLAYER.DAT"), records_bytes(players_after()));
    EXPECT_EQ(bytes_of("KSYESTER.ANS"),
              "\x16\x01\x03"
              "colour news of the day\r\n");
    EXPECT_EQ(bytes_of("KSYESTER.Asc"), "plain news of the day\r\n");
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), colour_news_1995);
    EXPECT_EQ(bytes_of("ksmsgtxt.asc"), plain_news_1995);
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS").size(), 64u);
    EXPECT_EQ(bytes_of("ksmsgtxt.asc").size(), 58u);
    EXPECT_EQ(bytes_of("ST1.tmp"), sort_input_after);
    EXPECT_EQ(bytes_of("STz.TMP"), sorted_after);
    EXPECT_EQ(bytes_of("KStop5.ans"), bulletin_after);
}

// Every run ends with one log line after the fixed console lines, which stay as they were: the
// date and time of the run, the night's figures or, after a failure, the step and what failed,
// and the seconds it took. Of players_before six are carried and Old Timer retires (a slot
// freed); the slot that was free already counts as neither.
TEST_F(KsmaintRun, EveryRunEndsWithItsLogLine) {
    struct Case {
        const char* what;
        std::string players;
        std::string comspec;
        int status;
        size_t console_lines;
        std::vector<std::string> words;
        std::string outcome;  // the log line after its start, up to its seconds
    };
    const std::string players = records_bytes(players_before());
    // An interpreter that interrupts ksmaint (SIGINT, as Ctrl-C would) at its first news copy:
    // the run ends at its next console line, the news rolled, before the bulletin's progress
    // line.
    const fs::path interrupting = root / "interrupting";
    put_script(interrupting,
               "#!/bin/sh\n"
               "case \"$2\" in COPY|copy) [ -e '" +
                   (root / "done").string() + "' ] || { : >'" + (root / "done").string() +
                   "'; kill -INT $PPID; } ;; esac\n"
                   "exec '" +
                   ks_program("kscmd") + "' \"$@\"\n");
    const Case cases[] = {
        {"a night done",
         players,
         "",
         0,
         7,
         {},
         "done; 6 players carried, 1 slot freed, news rolled, bulletin rebuilt; "},
        {"one player, none retired",
         records_bytes({players_before()[0]}),
         "",
         0,
         7,
         {},
         "done; 1 player carried, 0 slots freed, news rolled, bulletin rebuilt; "},
        {"a failed copy of the news",
         players,
         "/bin/false",
         1,
         6,
         {"ksmaint: /bin/false: the program ended with status 1", carried_afterword},
         "failed at the news roll-over, run-time error 1: /bin/false: the program ended with "
         "status 1; 6 players carried, 1 slot freed, news not rolled, bulletin not rebuilt; "},
        {"a partial last record",
         players + std::string(50, 'p'),
         "",
         100,
         5,
         {"ksmaint: KSPLAYER.DAT: the file ends in the middle of a record (is it cut short or "
          "damaged? \"ksdata repair KSPLAYER.DAT\" cuts off the partial record)"},
         "failed at the player update, run-time error 100: KSPLAYER.DAT: the file ends in the "
         "middle of a record (is it cut short or damaged? \"ksdata repair KSPLAYER.DAT\" cuts "
         "off the partial record); players not carried, news not rolled, bulletin not rebuilt; "},
        {"an interrupt",
         players,
         interrupting.string(),
         255,
         6,
         {"^C"},
         "interrupted before the top-five bulletin; 6 players carried, 1 slot freed, news "
         "rolled, bulletin not rebuilt; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        fs::create_directory(game);
        put("KSPLAYER.DAT", c.players);
        put("KSMSGTXT.ANS", "colour news\r\n");
        put("ksmsgtxt.asc", "plain news\r\n");

        RunResult result = run(c.comspec);

        EXPECT_EQ(result.status, c.status) << result.out;
        expect_console_lines(result.err, c.console_lines, c.words);
        std::string log_line = started_at_noon(error_lines(result.err).back());
        EXPECT_EQ(log_line.substr(0, log_line_start.size() + c.outcome.size()),
                  log_line_start + c.outcome);
        std::string seconds =
            log_line.substr(std::min(log_line.size(), log_line_start.size() + c.outcome.size()));
        EXPECT_TRUE(std::regex_match(seconds, std::regex("[0-9]+\\.[0-9]{2} s"))) << log_line;
    }
}

// A run started with SIGHUP ignored (under nohup) keeps it ignored: a hang-up at its first news
// copy ends the night no earlier; one not ignored ends it there, by the signal.
TEST_F(KsmaintRun, AnIgnoredHangUpStaysIgnored) {
    const fs::path hanging_up = root / "hanging_up";
    put_script(hanging_up,
               "#!/bin/sh\n"
               "case \"$2\" in COPY|copy) [ -e '" +
                   (root / "done").string() + "' ] || { : >'" + (root / "done").string() +
                   "'; kill -HUP $PPID; } ;; esac\n"
                   "exec '" +
                   ks_program("kscmd") + "' \"$@\"\n");
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "not ignored");
        fs::remove_all(game);
        fs::create_directory(game);
        fs::remove(root / "done");
        put("KSPLAYER.DAT", records_bytes(players_before()));
        put("KSMSGTXT.ANS", "colour news\r\n");
        put("ksmsgtxt.asc", "plain news\r\n");
        const std::string trap = ignored ? "trap '' HUP; " : "";
        RunResult result = run_shell("cd '" + game.string() + "' && " + trap + "COMSPEC='" +
                                     hanging_up.string() + "' exec '" + program + "' </dev/null");
        EXPECT_TRUE(file_exists(root / "done"));
        if (ignored) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(result.err.find(" ksmaint: night done; "), std::string::npos) << result.err;
            EXPECT_TRUE(file_exists(game / "KStop5.ans"));
        } else {
            EXPECT_EQ(result.signal, SIGHUP) << result.err;
            EXPECT_FALSE(file_exists(game / "KStop5.ans"));
        }
    }
}

TEST_F(KsmaintRun, EmptyDirectoryButForAnEmptyPlayerFile) {
    put("KSPLAYER.DAT", "");
    RunResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    expect_console_lines(result.err, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"KSMSGTXT.ANS", "KSPLAYER.DAT", "KStop5.ans",
                                                 "ST1.tmp", "STz.TMP", "ksmsgtxt.asc"}));
    EXPECT_EQ(bytes_of("KSPLAYER.DAT"), "");
    EXPECT_EQ(bytes_of("ST1.tmp"), "");
    EXPECT_EQ(bytes_of("STz.TMP"), "");
    EXPECT_EQ(bytes_of("KStop5.ans"), bulletin_head + bar);
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), colour_news_1995);
}

// A run in a directory without a player file (not the game directory) ends before the banner
// and leaves nothing behind, no work file either.
TEST_F(KsmaintRun, MissingPlayerFileEndsBeforeTheBannerAndLeavesNothing) {
    put("KSMSGTXT.ANS", "news\r\n");
    RunResult result = run();
    expect_runtime_error(result, 2);
    expect_console_lines(result.err, 0,
                         {"ksmaint: KSPLAYER.DAT: no such file (is this the game directory?)"});
    EXPECT_EQ(names(), (std::vector<std::string>{"KSMSGTXT.ANS"}));
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), "news\r\n");
}

TEST_F(KsmaintRun, PartialLastRecordLeavesThePlayerFileUntouched) {
    std::string before = records_bytes(players_before()) + std::string(50, 'p');
    put("KSPLAYER.DAT", before);
    put("KSMSGTXT.ANS", "news\r\n");
    put("KStop5.ans", "yesterday's bulletin");
    RunResult result = run();
    expect_runtime_error(result, 100);
    expect_console_lines(result.err, 5,
                         {"ksmaint: KSPLAYER.DAT: the file ends in the middle of a record (is it "
                          "cut short or damaged? \"ksdata repair KSPLAYER.DAT\" cuts off the "
                          "partial record)"});
    EXPECT_EQ(bytes_of("KSPLAYER.DAT"), before);
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), "news\r\n");
    EXPECT_EQ(bytes_of("KStop5.ans"), "yesterday's bulletin");
    // The work file holds no more than the records carried forward before the partial one.
    std::string work = bytes_of("NEW.DAT");
    std::string carried = records_bytes(players_after());
    EXPECT_LE(work.size(), carried.size());
    EXPECT_EQ(work, carried.substr(0, work.size()));
}

// The game may spell its files in any case; each is found and replaced under its own spelling.
TEST_F(KsmaintRun, MixedCaseNamesOnDisk) {
    put("ksplayer.DAT", records_bytes(players_before()));
    put("KsMsgTxt.ans", "colour news\r\n");
    put("KSMSGTXT.asc", "plain news\r\n");
    put("KsYester.ans", "older colour news\r\n");
    put("kstop5.ANS", "yesterday's bulletin");
    put("st1.TMP", "old sort input\r\n");
    put("stz.tmp", "old sorted lines\r\n");

    RunResult result = run();

    EXPECT_EQ(result.status, 0) << result.out;
    expect_console_lines(result.err, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"KSMSGTXT.asc", "KSYESTER.Asc", "KsMsgTxt.ans",
                                                 "KsYester.ans", "ksplayer.DAT", "kstop5.ANS",
                                                 "st1.TMP", "stz.tmp"}));
    EXPECT_EQ(bytes_of("ksplayer.DAT"), records_bytes(players_after()));
    EXPECT_EQ(bytes_of("KsYester.ans"), "colour news\r\n");
    EXPECT_EQ(bytes_of("KSYESTER.Asc"), "plain news\r\n");
    EXPECT_EQ(bytes_of("KsMsgTxt.ans"), colour_news_1995);
    EXPECT_EQ(bytes_of("KSMSGTXT.asc"), plain_news_1995);
    EXPECT_EQ(bytes_of("st1.TMP"), sort_input_after);
    EXPECT_EQ(bytes_of("stz.tmp"), sorted_after);
    EXPECT_EQ(bytes_of("kstop5.ANS"), bulletin_after);
}

// With COMSPEC unset the program runs the kscmd in its own directory, not one found elsewhere.
TEST_F(KsmaintRun, NoComspecRunsTheKscmdBesideTheProgram) {
    fs::path own_bin = root / "bin";
    fs::create_directory(own_bin);
    fs::copy_file(program, own_bin / "ksmaint");
    program = (own_bin / "ksmaint").string();
    std::string log = (root / "commands").string();
    put_script(own_bin / "kscmd",
               "#!/bin/sh\n"
               "# Logs its arguments, then does what was asked with plain tools.\n" +
                   log_arguments_lines(log) +
                   "case \"$2\" in\n"
                   "  sort) LC_ALL=C sort -r <ST1.tmp >STz.TMP ;;\n"
                   "  *) cp \"$(ls | grep -ix \"$3\")\" \"$4\" ;;\n"
                   "esac\n");
    put("KSPLAYER.DAT", records_bytes(players_before()));
    put("KSMSGTXT.ANS", "colour news\r\n");
    put("ksmsgtxt.asc", "plain news\r\n");

    RunResult result = run();

    EXPECT_EQ(result.status, 0) << result.out;
    // The sort runs beside the player update and the news copies, so its line may come anywhere
    // among theirs; each file is named as the directory spells it (the yesterday files, new, as
    // they are made).
    EXPECT_EQ(without_line(read_file(log), "[/c][sort][/r][<][ST1.tmp][>STz.TMP]\n"),
              "[/c][COPY][KSMSGTXT.ANS][KSYESTER.ANS][>nul]\n"
              "[/c][copy][ksmsgtxt.asc][KSYESTER.Asc][>nul]\n");
    EXPECT_EQ(bytes_of("KSYESTER.ANS"), "colour news\r\n");
    EXPECT_EQ(bytes_of("KSYESTER.Asc"), "plain news\r\n");
    EXPECT_EQ(bytes_of("KStop5.ans"), bulletin_after);
}

// No interpreter beside the program and none named: nothing can be sorted, and the run says so
// instead of showing an old bulletin.
TEST_F(KsmaintRun, NoInterpreterAtAllIsTheRunTimeError) {
    fs::path own_bin = root / "bin";
    fs::create_directory(own_bin);
    fs::copy_file(program, own_bin / "ksmaint");
    program = (own_bin / "ksmaint").string();
    put("KSPLAYER.DAT", records_bytes(players_before()));
    put("KStop5.ans", "yesterday's bulletin");
    put("STz.TMP", "   999Stale*1\r\n");

    RunResult result = run();

    // Found before anything is changed: the players are not carried forward.
    expect_runtime_error(result, 2);
    expect_console_lines(
        result.err, 0,
        {"ksmaint: cannot run the command interpreter \"" + (own_bin / "kscmd").string() +
         "\" (COMSPEC, or kscmd beside ksmaint); nothing was changed"});
    EXPECT_EQ(bytes_of("KSPLAYER.DAT"), records_bytes(players_before()));
    EXPECT_EQ(names(), (std::vector<std::string>{"KSPLAYER.DAT", "KStop5.ans", "STz.TMP"}));
}

// A copy of an existing news file that fails (here the interpreter fails) ends the run with that
// status, today's news as they were; an interpreter that cannot start is found before the players
// are carried forward.
TEST_F(KsmaintRun, FailedNewsCopyKeepsTodaysNews) {
    struct Case {
        const char* comspec;
        int code;
        bool found_before_change;
        const char* words;
    };
    const Case cases[] = {
        {"/bin/false", 1, false, "ksmaint: /bin/false: the program ended with status 1"},
        {"/nonexistent/kscmd", 2, true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comspec);
        put("KSPLAYER.DAT", records_bytes(players_before()));
        put("KSMSGTXT.ANS", "colour news\r\n");
        put("ksmsgtxt.asc", "plain news\r\n");
        put("KSYESTER.ANS", "older colour news\r\n");
        put("KStop5.ans", "yesterday's bulletin");

        RunResult result = run(c.comspec);

        expect_runtime_error(result, c.code);
        if (c.found_before_change)
            expect_console_lines(
                result.err, 0,
                {std::string("ksmaint: cannot run the command interpreter \"") + c.comspec +
                 "\" (COMSPEC, or kscmd beside ksmaint); nothing was changed"});
        else
            expect_console_lines(result.err, 6, {c.words, carried_afterword});
        EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), "colour news\r\n");
        EXPECT_EQ(bytes_of("ksmsgtxt.asc"), "plain news\r\n");
        EXPECT_EQ(bytes_of("KSYESTER.ANS"), "older colour news\r\n");
        EXPECT_EQ(bytes_of("KStop5.ans"), "yesterday's bulletin");
        EXPECT_EQ(bytes_of("KSPLAYER.DAT"),
                  records_bytes(c.found_before_change ? players_before() : players_after()));
    }
}

// Only the plain news file exists: the colour copy is skipped as there is nothing to save, the
// plain copy fails, and neither news file is started (the sort input, made with the update, is
// there; the sort failed too, but the news step ends the run first).
TEST_F(KsmaintRun, FailedSecondCopyComesBeforeEitherNewsFile) {
    put("KSPLAYER.DAT", records_bytes(players_before()));
    put("ksmsgtxt.asc", "plain news\r\n");
    RunResult result = run("/bin/false");
    expect_runtime_error(result, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"KSPLAYER.DAT", "ST1.tmp", "ksmsgtxt.asc"}));
    EXPECT_EQ(bytes_of("ksmsgtxt.asc"), "plain news\r\n");
}

// A sort that fails ends the run with its status before the bulletin is touched; it ran beside the
// update, so the players are carried forward and the news rolled all the same.
TEST_F(KsmaintRun, FailedSortKeepsTheLastBulletinWhole) {
    fs::path stand_in = root / "sort_fails";
    put_script(stand_in,
               "#!/bin/sh\n"
               "# Copies as kscmd does; fails every sort.\n"
               "case \"$2\" in sort) exit 4 ;; esac\n"
               "exec '" +
                   ks_program("kscmd") + "' \"$@\"\n");
    put("KSPLAYER.DAT", records_bytes(players_before()));
    put("KSMSGTXT.ANS", "colour news\r\n");
    put("KStop5.ans", "yesterday's bulletin");
    put("STz.TMP", "   999Stale*1\r\n");

    RunResult result = run(stand_in.string());

    expect_runtime_error(result, 4);
    // The place is the bulletin's source file, as for a sort waited for at its own step.
    EXPECT_NE(result.out.find(" at 0304:"), std::string::npos) << result.out;
    expect_console_lines(
        result.err, 7,
        {"ksmaint: " + stand_in.string() + ": the program ended with status 4", carried_afterword});
    EXPECT_EQ(bytes_of("KStop5.ans"), "yesterday's bulletin");
    EXPECT_EQ(bytes_of("STz.TMP"), "   999Stale*1\r\n");
    EXPECT_EQ(bytes_of("ST1.tmp"), sort_input_after);
    EXPECT_EQ(bytes_of("KSPLAYER.DAT"), records_bytes(players_after()));
    EXPECT_EQ(bytes_of("KSYESTER.ANS"), "colour news\r\n");
    EXPECT_EQ(bytes_of("KSMSGTXT.ANS"), colour_news_1995);
}

// One night of ksmaint on a player file of every record of the chains that a night follows: each
// becomes, byte for byte, the record written out after it.
TEST(KsmaintNight, EachRecordOfTheChainsBecomesTheNextOne) {
    ScopedTempDir temp("ksmaint_night");
    fs::path dir = temp.path() / "game";
    maint_faults::lay_out_small_game(dir);
    std::string before, after;
    for (const std::vector<const char*>& chain : maint_faults::night_chains)
        for (size_t k = 0; k + 1 < chain.size(); k++) {
            before += maint_faults::chain_record(chain[k]);
            after += maint_faults::chain_record(chain[k + 1]);
        }
    write_file(dir / "KSPLAYER.DAT", before);
    RunResult r = run_caught({ks_program("ksmaint")}, maint_faults::maint_run(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string carried = read_file(dir / "KSPLAYER.DAT");
    ASSERT_EQ(carried.size(), after.size());
    for (size_t at = 0; at < after.size(); at += player_record_size)
        EXPECT_EQ(carried.substr(at, player_record_size), after.substr(at, player_record_size))
            << "record " << at / player_record_size;
}

}  // namespace
