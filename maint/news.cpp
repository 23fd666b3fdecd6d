// news.cpp: the news roll-over. Today's news files are copied to yesterday's through the command
// interpreter, then started afresh with a three-line header naming the date.
#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_news;

const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static const uint8_t code_cyan[3] = {0x16, 0x01, 0x03};
static const uint8_t code_yellow[3] = {0x16, 0x01, 0x0E};

NewsDate news_date;

// One flavour of the news: today's file as the copy names it and as it is started afresh, the
// interpreter's command that copies it to yesterday's, and the words for a file that the game
// would not stop writing.
struct NewsFlavour {
    const char* name;
    const char* command_line;
    const char* kept_changing_words;
    const char* new_name;
    bool colour;
};

static const NewsFlavour news_flavours[2] = {
    {"KSMSGTXT.ANS", "/c COPY KSMSGTXT.ANS KSYESTER.ANS >nul",
     "ksmaint: KSMSGTXT.ANS kept growing while it was copied to KSYESTER.ANS (is the game "
     "running?); it is left as the game wrote it",
     "KSMSGTXT.ANS", true},
    {"KSMSGTXT.ASC", "/c copy KSMSGTXT.ASC KSYESTER.Asc >nul",
     "ksmaint: ksmsgtxt.asc kept growing while it was copied to KSYESTER.Asc (is the game "
     "running?); it is left as the game wrote it",
     "ksmsgtxt.asc", false},
};

// How many times a news file is copied at most, when the game keeps adding to it meanwhile.
constexpr int max_news_copies = 3;

// Each news file as it stood just before its last copy.
static FileState news_before_copy[2];

// Copies today's news file of flavour to its yesterday file through the interpreter, noting first
// how it stands. A news file that does not exist is skipped (there is nothing to lose); a copy that
// fails ends the run with the interpreter's status before the news file is started afresh, so that
// today's news stay on disk.
static void copy_news_file(int flavour) {
    io_check(named_file_state(news_flavours[flavour].name, &news_before_copy[flavour]));
    if (!news_before_copy[flavour].exists)
        return;
    char interpreter[interpreter_path_size];
    find_interpreter(interpreter);
    io_check(run_program(interpreter, news_flavours[flavour].command_line));
}

// Makes sure that the yesterday file of flavour holds all of today's news before today's file is
// started afresh: while the news file is not as it stood before its last copy (the game added to
// it meanwhile), it is copied again; one that still changes after max_news_copies copies is the
// run-time error 5, the news file as the game left it.
static void settle_news_file(int flavour) {
    for (int copies = 1;; copies++) {
        FileState now;
        io_check(named_file_state(news_flavours[flavour].name, &now));
        if (same_file_state(now, news_before_copy[flavour]))
            return;
        if (copies >= max_news_copies) {
            run_error_words = news_flavours[flavour].kept_changing_words;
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
        write_news_file(flavour.new_name, flavour.colour);
}

// Copies today's news files to yesterday's, then starts both afresh with today's date; news that
// the game added during the copies are copied too.
void roll_news() {
    copy_news_file(0);
    copy_news_file(1);
    // One reading of the date for both files.
    get_date(&news_date.year, &news_date.month, &news_date.day, &news_date.weekday);
    // Each file is looked at once more just before it is started afresh.
    for (int flavour = 0; flavour < 2; flavour++) {
        settle_news_file(flavour);
        write_news_file(news_flavours[flavour].new_name, news_flavours[flavour].colour);
    }
}
