// run_log.cpp: the log line that ends every run of ksmaint. The banner's date is fixed and the
// progress lines say nothing of how a night went, so a log of many nights needs one line per run
// with its own date and time, its figures and, after a failure, what failed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "batch.h"
#include "error_words.h"
#include "halt.h"
#include "maint.h"

NightFigures night_figures = {};
const char* run_step = "the start of the run";
const char* run_end_words = nullptr;

// The local date and time of the start, "2026-12-25 01:30:00", and the clock at the start.
static char run_started[32];
static timespec run_clock_started;

// The seconds since the start of the run.
static double seconds_of_run() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - run_clock_started.tv_sec) +
           (double)(now.tv_nsec - run_clock_started.tv_nsec) / 1e9;
}

// A count and its noun, singular for 1: "1 slot freed", "7 slots freed".
static void counted(char* out, size_t size, int64_t count, const char* one, const char* many,
                    const char* what) {
    snprintf(out, size, "%lld %s %s", (long long)count, count == 1 ? one : many, what);
}

// The figures of the night: players carried and slots freed (or that they were not), the news
// and the bulletin.
static void figures_words(char* out, size_t size) {
    char players[96] = "players not carried";
    if (night_figures.players_carried) {
        char carried[40], freed[40];
        counted(carried, sizeof carried, night_figures.players, "player", "players", "carried");
        counted(freed, sizeof freed, night_figures.slots_freed, "slot", "slots", "freed");
        snprintf(players, sizeof players, "%s, %s", carried, freed);
    }
    snprintf(out, size, "%s, news %s, bulletin %s", players,
             night_figures.news_rolled ? "rolled" : "not rolled",
             night_figures.bulletin_rebuilt ? "rebuilt" : "not rebuilt");
}

// What ended a run that failed with status: what run_end_words says, or the run-time error with
// the line in words that the run wrote after it (without "ksmaint: ").
static void failure_words(int status, char* out, size_t size) {
    if (run_end_words != nullptr) {
        snprintf(out, size, "%s", run_end_words);
        return;
    }
    char words[error_words_size];
    if (run_error_words == nullptr)
        error_words(status, words);
    const char* said = run_error_words ? run_error_words : words;
    static const char own_name[] = "ksmaint: ";
    if (std::strncmp(said, own_name, sizeof own_name - 1) == 0)
        said += sizeof own_name - 1;
    snprintf(out, size, "run-time error %d: %s", status, said);
}

// Writes the log line of a run that ends with status, then ends the program (halt's last step).
[[noreturn]] static void end_of_run(int status) {
    char outcome[interpreter_path_size + 512];
    if (status == 0) {
        snprintf(outcome, sizeof outcome, "night done");
    } else if (batch_ended_by_interrupt()) {
        // Acted on at a console line, and every one starts a step.
        snprintf(outcome, sizeof outcome, "night interrupted before %s", run_step);
    } else {
        char failure[sizeof outcome - 64];
        failure_words(status, failure, sizeof failure);
        snprintf(outcome, sizeof outcome, "night failed at %s, %s", run_step, failure);
    }
    char figures[256];
    figures_words(figures, sizeof figures);
    char worker[run_worker_size + 8] = "";
    if (run_worker[0] != 0)
        snprintf(worker, sizeof worker, " as %s", run_worker);
    char line[sizeof outcome + 512];
    snprintf(line, sizeof line, "%s ksmaint%s: %s; %s; %.2f s", run_started, worker, outcome,
             figures, seconds_of_run());
    batch_log_line(line);
    _exit(status);
}

void start_run_log() {
    clock_gettime(CLOCK_MONOTONIC, &run_clock_started);
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr ||
        strftime(run_started, sizeof run_started, "%Y-%m-%d %H:%M:%S", &local) == 0)
        snprintf(run_started, sizeof run_started, "%lld", (long long)now);
    halt_hook = end_of_run;
}
