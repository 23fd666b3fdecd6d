// news.cpp: the news roll-over. Today's news files are copied to yesterday's through the command
// interpreter, then started afresh with a three-line header naming the date.
#include <unistd.h>

#include "maint.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_news;

const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static const uint8_t code_cyan[3] = {0x16, 0x01, 0x03};
static const uint8_t code_yellow[3] = {0x16, 0x01, 0x0E};

NewsDate news_date;

// True when a file of that name, in any case, is in the directory.
static bool news_file_exists(const char* name) {
    char resolved[file_name_size];
    resolve_name(name, resolved, sizeof resolved);
    return access(resolved, F_OK) == 0;
}

// Copies one news file to its yesterday file through the interpreter. A news file that does not
// exist is skipped (there is nothing to lose); a copy that fails ends the run with the
// interpreter's status before the news file is started afresh, so that today's news stay on disk.
static void copy_news_file(const char* news_name, const char* command_line) {
    if (!news_file_exists(news_name))
        return;
    char interpreter[interpreter_path_size];
    find_interpreter(interpreter);
    io_check(run_program(interpreter, command_line));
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
    write_news_file("KSMSGTXT.ANS", true);
    write_news_file("ksmsgtxt.asc", false);
}

// Copies today's news files to yesterday's, then starts both afresh with today's date.
void roll_news() {
    copy_news_file("KSMSGTXT.ANS", "/c COPY KSMSGTXT.ANS KSYESTER.ANS >nul");
    copy_news_file("KSMSGTXT.ASC", "/c copy KSMSGTXT.ASC KSYESTER.Asc >nul");
    // One reading of the date for both files.
    get_date(&news_date.year, &news_date.month, &news_date.day, &news_date.weekday);
    write_news_files();
}
