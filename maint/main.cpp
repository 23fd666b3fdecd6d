// main.cpp: the nightly run of ksmaint: the player update, the news roll-over and the top-five
// bulletin, in this order, each announced by a progress line; the sort of the bulletin runs beside
// the first two.
#include "batch.h"
#include "close_after_exit.h"
#include "halt.h"
#include "maint.h"
#include "program_start.h"
#include "screen.h"

static const char usage_text[] =
    "Usage: ksmaint\n"
    "The nightly run of the game directory that is the current directory: carries the players\n"
    "of KSPLAYER.DAT forward one night, rolls today's news over to yesterday's and rebuilds the\n"
    "top-five bulletin KStop5.ans. Run it once a day, a little after midnight.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "COMSPEC names the command interpreter; unset, the kscmd beside ksmaint. See ksmaint(8).\n";

// The banner and progress lines of the run, in the order shown.
static const char* const banner_lines[] = {
    " Kestrel Shoals Maintenence V3.0 **12/22/94**",
    " For use with KESTREL SHOALS VER 3.0B or higher",
    " Nightly upkeep of players, news and the top five",
    " ==========================================",
};
static const char progress_players[] = "     Packing player database";
static const char progress_news[] = "     Updating Kestrel Shoals News Files";
static const char progress_top_five[] = "     Building Kestrel Shoals Top 5";

// ksmaint for program_start: no arguments but --help and --version.
static const ProgramTable ksmaint_program = {
    .name = "ksmaint",
    .usage = usage_text,
    .hints = &ksmaint_hints,
};

// Writes one console line.
static void show_line(const char* text) {
    write_text(text);
    new_line();
}

// Lets go of the files the night replaced: after the run, in one child, when the player file is
// large enough to be held (its blocks and those of last night's work files would hold up the
// end); work files held alone are closed now, as cheaply as a child could be made.
static void let_go_of_replaced_files() {
    if (replaced_player_file < 0) {
        for (int fd : {replaced_sort_input, replaced_sorted_lines})
            if (fd >= 0)
                close_descriptor(fd);
        return;
    }
    const int replaced[3] = {replaced_player_file, replaced_sort_input, replaced_sorted_lines};
    close_after_exit(replaced, 3);
}

// The run: the lock, the owner and the checks come before any file is touched, and the player
// files are opened before anything is shown, so that a run that cannot do its work ends before
// the banner. Each step is named for the log line of a run that fails in it.
int main(int argc, char** argv) {
    // Settled before any file is touched: a stray argument must not advance the game a night.
    program_start(argc, argv, ksmaint_program);
    clear_file_buffers();
    batch_console_start();
    start_run_log();
    run_step = "the lock on the game directory";
    take_run_lock();
    run_step = "the change to the owner of the game directory";
    work_as_directory_owner();
    run_step = "the checks before the first change";
    check_before_change();
    run_step = "the removal of temps left over";
    remove_left_over_temps();
    run_step = "the player update";
    open_player_files();
    clear_window();
    for (const char* line : banner_lines)
        show_line(line);
    show_line(progress_players);
    update_players();
    run_step = "the news roll-over";
    show_line(progress_news);
    roll_news();
    night_figures.news_rolled = true;
    run_step = "the top-five bulletin";
    show_line(progress_top_five);
    build_top_five();
    night_figures.bulletin_rebuilt = true;
    let_go_of_replaced_files();
    halt(0);
}
