// news.cpp: the news roll-over. Today's news files are copied to yesterday's through the command
// interpreter, then started afresh with a three-line header naming the date.
#include <cstdio>

#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_news;

const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static const uint8_t code_cyan[3] = {0x16, 0x01, 0x03};
static const uint8_t code_yellow[3] = {0x16, 0x01, 0x0E};

NewsDate news_date;

// One flavour of the news: today's file and its yesterday file as new ones are spelled, and the
// interpreter's command that copies the one to the other.
struct NewsFlavour {
    const char* name;
    const char* yesterday;
    const char* copy_command;
    bool colour;
};

static const NewsFlavour news_flavours[2] = {
    {"KSMSGTXT.ANS", "KSYESTER.ANS", "COPY", true},
    {"ksmsgtxt.asc", "KSYESTER.Asc", "copy", false},
};

// The files of each flavour as the directory spells them, looked up once at the start of the
// roll-over: the copies, the looks before and after them and the new news file all name that one
// entry, so that a spelling of another case beside it is never taken for it.
struct NewsSpelling {
    char today[file_name_size];
    char yesterday[file_name_size];
};
static NewsSpelling news_spellings[2];

// The command line of a copy, and the words of a news file that kept growing: room for the names
// of any spellings.
static char copy_command_line[sizeof news_spellings + 32];
static char kept_changing_words[sizeof news_spellings + 160];

// How many times a news file is copied at most, when the game keeps adding to it meanwhile.
constexpr int max_news_copies = 3;

// Each news file as it stood just before its last copy.
static FileState news_before_copy[2];

// Looks up the spellings of the files of flavour.
static void spell_news_files(int flavour) {
    io_check(spell_name(news_flavours[flavour].name, news_spellings[flavour].today));
    io_check(spell_name(news_flavours[flavour].yesterday, news_spellings[flavour].yesterday));
}

// Copies today's news file of flavour to its yesterday file through the interpreter, noting first
// how it stands. A news file that does not exist is skipped (there is nothing to lose); a copy that
// fails ends the run with the interpreter's status before the news file is started afresh, so that
// today's news stay on disk.
static void copy_news_file(int flavour) {
    const NewsSpelling& spelling = news_spellings[flavour];
    io_check(named_file_state(spelling.today, &news_before_copy[flavour]));
    if (!news_before_copy[flavour].exists)
        return;
    char interpreter[interpreter_path_size];
    find_interpreter(interpreter);
    snprintf(copy_command_line, sizeof copy_command_line, "/c %s %s %s >nul",
             news_flavours[flavour].copy_command, spelling.today, spelling.yesterday);
    io_check(run_program(interpreter, copy_command_line));
}

// Makes sure that the yesterday file of flavour holds all of today's news before today's file is
// started afresh: while the news file is not as it stood before its last copy (the game added to
// it meanwhile), it is copied again; one that still changes after max_news_copies copies is the
// run-time error 5, the news file as the game left it.
static void settle_news_file(int flavour) {
    const NewsSpelling& spelling = news_spellings[flavour];
    for (int copies = 1;; copies++) {
        FileState now;
        io_check(named_file_state(spelling.today, &now));
        if (same_file_state(now, news_before_copy[flavour]))
            return;
        if (copies >= max_news_copies) {
            snprintf(kept_changing_words, sizeof kept_changing_words,
                     "ksmaint: %s kept growing while it was copied to %s (is the game running?); "
                     "it is left as the game wrote it",
                     spelling.today, spelling.yesterday);
            run_error_words = kept_changing_words;
            io_check(io_access_denied);
        }
        copy_news_file(flavour);
    }
}

// Writes one news file: an empty line, the title, the date of news_date; colour codes when colour
// is set.
static void write_news_file(const char* name, bool colour) {
    io_check(create(news_file, name));
    io_check(new_line(news_file));
    if (colour)
        io_check(write_text(news_file, code_cyan, 3));
    io_check(write_text(news_file, "     Kestrel Shoals News for"));
    io_check(new_line(news_file));
    if (colour)
        io_check(write_text(news_file, code_yellow, 3));
    io_check(write_text(news_file, "        "));
    io_check(write_text(news_file, day_names[news_date.weekday]));
    io_check(write_text(news_file, ", "));
    io_check(write_text(news_file, month_names[news_date.month - 1]));
    io_check(write_char(news_file, ' '));
    io_check(write_int(news_file, news_date.day, 0));
    io_check(write_text(news_file, ", "));
    io_check(write_int(news_file, news_date.year, 0));
    io_check(new_line(news_file));
    io_check(close(news_file));
}

// Creates "KSMSGTXT.ANS" and "ksmsgtxt.asc" with their three header lines for news_date.
void write_news_files() {
    for (const NewsFlavour& flavour : news_flavours)
        write_news_file(flavour.name, flavour.colour);
}

// Copies today's news files to yesterday's, then starts both afresh with today's date; news that
// the game added during the copies are copied too. Each file is named as the directory spelled it
// at the start.
void roll_news() {
    spell_news_files(0);
    spell_news_files(1);
    copy_news_file(0);
    copy_news_file(1);
    // One reading of the date for both files.
    get_date(&news_date.year, &news_date.month, &news_date.day, &news_date.weekday);
    // Each file is looked at once more just before it is started afresh.
    for (int flavour = 0; flavour < 2; flavour++) {
        settle_news_file(flavour);
        write_news_file(news_spellings[flavour].today, news_flavours[flavour].colour);
    }
}
