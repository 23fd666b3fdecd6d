// maint.h: the steps of ksmaint and the fields of the player records they work on.
#pragma once
#include <cstdint>
#include <numeric>

#include "files.h"
#include "layouts.h"
#include "program_start.h"
#include "record_bytes.h"
#include "record_file.h"
#include "text_file.h"

// The steps that call io_check (players.cpp, news.cpp, top_five.cpp, run_guard.cpp) take the rest
// of what they use through this header: a line added above an io_check would move the place that
// its run-time error names.
#include "close_after_exit.h"
#include "counted_string.h"
#include "decimal.h"
#include "error_words.h"
#include "file_state.h"
#include "halt.h"
#include "locks.h"
#include "names.h"
#include "new_file.h"
#include "process.h"
#include "result_codes.h"
#include "work_file.h"
#include "writes_behind.h"

// ---------------------------------------------------------------------------------------------
// The files of the run (run_files.cpp), each with its fixed buffer.

extern RecordFile player_file;  // "KSPLAYER.DAT", in the nightly pass and again for the bulletin
extern RecordFile new_player_file;  // "NEW.DAT", the work file of the nightly pass
extern TextFile news_file;          // each new news file in turn
extern TextFile sort_input;         // "ST1.tmp"
extern TextFile sorted_file;        // "STz.TMP"
extern TextFile bulletin;           // "KStop5.ans"
// The player file that the update replaced, still open (hold_file), or -1: a large one is let go
// of only after the run (close_after_exit), since freeing its blocks holds up every other change.
extern int replaced_player_file;
// Last night's "ST1.tmp", replaced by tonight's and still open (take_replaced_file), or -1: let
// go of with the player file, after the run, or at its end.
extern int replaced_sort_input;
// Last night's "STz.TMP", opened before the sort replaces it, or -1: let go of in the same way, so
// that its blocks are not freed when the sort ends (inside the bulletin's sync) but after the run.
extern int replaced_sorted_lines;

// Puts into spelling the directory's spelling of name (name itself when there is none), the name
// noted for the words of a failure, so that a step names one entry in every call. Returns 0 or
// the code of a directory that could not be searched.
int spell_name(const char* name, char spelling[file_name_size]);

// Zero-fills the files' buffers and the blocks below, so that all the memory of the run is in
// place from its start whatever the size of the files.
void clear_file_buffers();

// ---------------------------------------------------------------------------------------------
// The player file "KSPLAYER.DAT": its record layout (PlayerRecord, player_at) is in layouts.h,
// its fields' little-endian accessors (get_u16, put_i32, ...) in record_bytes.h.

// The passes over the player file take it a block of records at a time (about 2 MiB), so that a
// block is one system call each way and the records are worked on where they lie. A full block is
// whole blocks of the disk, and the block lies on such a boundary, so that "NEW.DAT" takes it
// past the page cache (set_direct_writes).
constexpr int player_block_records =
    30 * (direct_io_alignment / std::gcd(player_record_size, direct_io_alignment));
static_assert((int64_t)player_block_records * player_record_size % direct_io_alignment == 0);
extern uint8_t player_block[player_block_records * player_record_size];
// The blocks that the pass's first go writes behind it (writes_behind.h), one per write on its
// way, each lying on a boundary of the disk's blocks as player_block does.
constexpr int player_writes_behind = 2;
extern uint8_t behind_blocks[player_writes_behind][player_block_records * player_record_size];

// Carries one record forward by one night (the reset, then the night count or retirement).
void apply_nightly_rules(uint8_t* record);

// The directory entry of the player file, "KSPLAYER.DAT" in whatever case the directory spells it:
// matched once by open_player_files, then read, replaced and read again under this one name.
extern char player_file_name[file_name_size];
// Opens the player file, then creates "NEW.DAT" empty, both at record 0: without a player file
// (the run-time error 2) no work file is made.
void open_player_files();
// The size of a player file from which the pass writes "NEW.DAT" past the page cache, behind the
// scan (writes_behind.h). Below it the page cache takes the file at once and its writeback, started
// as the blocks go, keeps up with the pass; above it, filling fresh page-cache pages costs more
// than the disk's own time (measured: 136 MB went faster through the page cache, 1.36 GB past it).
// A variable, so that the tests can take the way of a large file with a small one.
extern int64_t write_behind_bytes;
// How many more passes the update makes when the game changed the player file during the last.
constexpr int max_repasses = 3;
// Writes every record, carried forward, to "NEW.DAT" and puts it in the place of the player file;
// records the game appended or changed meanwhile are carried too. The bulletin's sort input is
// made by the pass from the records it carries (for a large file, by a scan that sends them
// behind it), and its sort started once every record is read: it runs beside the rest of the
// update and the news, and build_top_five waits for it and judges its status. Once the new file
// is in place, night_figures holds its players and the slots freed.
void update_players();

// ---------------------------------------------------------------------------------------------
// The command interpreter that the news copies and the sort run through. Its path may be as long
// as the system allows (an install directory deep in a tree).

constexpr int interpreter_path_size = 4096;

// The interpreter to run: COMSPEC when set, otherwise the kscmd installed beside this program
// (empty when the system does not tell where that is). check_before_change refuses a path that
// is not absolute, which would be looked up in the game directory.
void find_interpreter(char path[interpreter_path_size]);

// ---------------------------------------------------------------------------------------------
// The guards of a run in a shared game directory, settled before the first change.

// The exit status of a run that finds another run holding the game directory's lock (the usual
// "temporary failure": try again later).
constexpr int run_lock_taken_status = 75;

// Takes the lock on the game directory for the whole run; ends the run with
// run_lock_taken_status and one line on standard error when another run holds it.
void take_run_lock();

// The user and group that a run started as root works as, "game:game" (a number where the system
// has no name for it); empty while the run works as whoever started it.
constexpr int run_worker_size = 160;
extern char run_worker[run_worker_size];

// Started as root, goes on as the owner and group of the game directory, so that every file the
// run makes belongs to them (run_worker names them); a failure to do so is the run-time error.
void work_as_directory_owner();

// Checks what can be checked before the first change: the interpreter is named by an absolute path
// and can be run, the directory holds one spelling of each file of the night (two that differ
// only in case are refused with 5, the line naming both), the files the run reads and replaces
// may be used (a FIFO, a device, a link that may not be followed: 5), and the disk and the
// file-size limit have room for the night's files. A failure is the run-time error, with a line
// that names its cause, and nothing has been changed.
void check_before_change();
// ksmaint's hints after a run-time error: a missing file (is this the game directory?), one it
// may not replace (run it as the directory's owner), an interpreter that could not be started
// (COMSPEC, or kscmd beside ksmaint).
extern const ProgramHints ksmaint_hints;
// Removes the temps that an earlier run, killed before it could, left in the directory (a temp
// of a program still writing is left alone).
void remove_left_over_temps();

// ---------------------------------------------------------------------------------------------
// News roll-over.

extern const char* const day_names[7];     // weekday 0 (Sunday) to 6
extern const char* const month_names[12];  // month 1 to 12 at index 0 to 11

// The date the new news files name, as get_date gives it (weekday 0 is Sunday).
struct NewsDate {
    int year, month, day, weekday;
};
extern NewsDate news_date;

// Copies today's news files to yesterday's, then starts both afresh with the date of today. Each
// of the four files is looked up once, at the start, and named as the directory spells it by the
// interpreter's command lines and every later call.
void roll_news();
// Creates "KSMSGTXT.ANS" and "ksmsgtxt.asc" with their three header lines for news_date.
void write_news_files();

// ---------------------------------------------------------------------------------------------
// Top-five bulletin.

constexpr int working_line_capacity = 79;
constexpr int top_rows = 5;

// The three columns of one bulletin row, derived from one sorted line.
struct BulletinColumns {
    uint8_t number[6];
    uint8_t name[working_line_capacity + 1];
    int name_length;  // 31 or more
    uint8_t level[2];
    int level_length;  // 0 to 2
};

extern BulletinColumns bulletin_columns;

// Derives the number, name and level columns of the working line line_cs (a counted string of
// capacity 79) into bulletin_columns.
void derive_columns(const uint8_t* line_cs);

// The lines of "ST1.tmp" are gathered here and written a block at a time. sort_line_room is the
// most that one line can take, location (11), name (60), "*", level (6), CR LF; the fixed-size
// copies that put a line together stay within it too.
constexpr int sort_block_size = 1 << 18;
constexpr int sort_line_room = 11 + player_name_capacity + 1 + 6 + 2;
extern uint8_t sort_block[sort_block_size];

// "ST1.tmp" is a work file (create_work_file): made again by every run, so not made durable. Its
// lines come from the records as the player update carries them (in its pass, or its scan):
// start_sort_input starts it, add_sort_lines adds the lines of count records (one per player with
// a name, in their order), finish_sort_input puts it in place. write_sort_input makes it whole
// from the records of the open record file instead, from its first record to its end.
//
// The sort runs beside the player update, which a failure of the bulletin's part must not stop:
// none of these ends the run. The first failure of the sort input drops the new file ("ST1.tmp"
// as it was) and is kept, with the name of its file, and nothing more is sorted; build_top_five
// reports it.
void start_sort_input();
void add_sort_lines(const uint8_t* records, int count);
void finish_sort_input();
void write_sort_input(RecordFile& file);
// Starts the interpreter's sort of "ST1.tmp" into "STz.TMP", highest first, unless the sort input
// failed (or could not be started: its status is kept as a sort's). Both are named as the
// directory spells them, the sort input as start_sort_input found it and the sorted lines as
// found here; write_bulletin reads that spelling. Last night's sort input, which the new one
// replaced, is kept in replaced_sort_input, to be let go of after the run. wait_for_sort waits
// for a sort started and keeps its status for build_top_five; every end of the run waits for it
// too (the run log's), so that no sort goes on writing once the run has ended.
void start_sort();
void wait_for_sort();
// Writes "KStop5.ans" from the first five lines of "STz.TMP".
void write_bulletin();
// The step of the bulletin: a failure of the sort input or of the sort is the run-time error here,
// with its code or status, before the bulletin is touched; otherwise writes the bulletin from the
// lines that the update's sort left in "STz.TMP".
void build_top_five();

// ---------------------------------------------------------------------------------------------
// The log line that ends every run (run_log.cpp): the date and time the run started, what it did,
// or which step failed and why, and how long it took, written where the console lines go.

// What the night has done, for the log line.
struct NightFigures {
    bool players_carried;  // the update put the new player file in place
    int64_t players;       // records with a player, carried forward one night
    int64_t slots_freed;   // records whose player retired this night
    bool news_rolled;
    bool bulletin_rebuilt;
};
extern NightFigures night_figures;

// The step under way, said after "failed at" (set by main before each step).
extern const char* run_step;
// What ended a run that halts without the run-time error (the lock of another run); null
// otherwise.
extern const char* run_end_words;

// Notes the date, time and clock of the run's start and has every end of the run (halt, and so
// the run-time error too) write the log line before the exit: "2026-12-25 01:30:00 ksmaint: night
// done; 7 players carried, 1 slot freed, news rolled, bulletin rebuilt; 0.42 s", or after a
// failure "night failed at STEP, WHAT FAILED; FIGURES; SECONDS" ("night interrupted before STEP"
// after SIGINT).
void start_run_log();
