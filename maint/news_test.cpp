// news_test.cpp: the dated header of the news files, and copies that are skipped or fail.
#include "support/halt_status.h"
#include "test_support.h"

namespace {

using News = MaintDir;

std::string colour_news(const std::string& date_text) {
    return "\r\n\x16\x01\x03     Kestrel Shoals News for\r\n\x16\x01\x0E        " + date_text +
           "\r\n";
}

std::string plain_news(const std::string& date_text) {
    return "\r\n     Kestrel Shoals News for\r\n        " + date_text + "\r\n";
}

TEST_F(News, HeaderOfThursdayFifthOfJanuary1995) {
    news_date = {1995, 1, 5, 4};
    write_news_files();
    std::string colour = read_file("KSMSGTXT.ANS");
    std::string plain = read_file("ksmsgtxt.asc");
    EXPECT_EQ(colour, colour_news("Thu, Jan 5, 1995"));
    EXPECT_EQ(plain, plain_news("Thu, Jan 5, 1995"));
    EXPECT_EQ(colour.size(), 64u);
    EXPECT_EQ(plain.size(), 58u);
    EXPECT_EQ(std::count(colour.begin(), colour.end(), '\x16'), 2);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\x16'), 0);
}

struct DateCase {
    NewsDate date;
    const char* text;
};

const DateCase date_cases[] = {
    {{1994, 12, 24, 6}, "Sat, Dec 24, 1994"},   {{2023, 1, 1, 0}, "Sun, Jan 1, 2023"},
    {{2024, 2, 29, 4}, "Thu, Feb 29, 2024"},    {{2000, 3, 13, 1}, "Mon, Mar 13, 2000"},
    {{1999, 4, 20, 2}, "Tue, Apr 20, 1999"},    {{1998, 5, 6, 3}, "Wed, May 6, 1998"},
    {{2001, 6, 15, 5}, "Fri, Jun 15, 2001"},    {{2002, 7, 31, 3}, "Wed, Jul 31, 2002"},
    {{2003, 8, 9, 6}, "Sat, Aug 9, 2003"},      {{2004, 9, 30, 4}, "Thu, Sep 30, 2004"},
    {{2005, 10, 10, 1}, "Mon, Oct 10, 2005"},   {{2006, 11, 11, 6}, "Sat, Nov 11, 2006"},
    {{10000, 12, 31, 0}, "Sun, Dec 31, 10000"},
};

TEST_F(News, DateTextOfEveryDayAndMonthName) {
    for (const DateCase& c : date_cases) {
        SCOPED_TRACE(c.text);
        news_date = c.date;
        write_news_files();
        EXPECT_EQ(read_file("KSMSGTXT.ANS"), colour_news(c.text));
        EXPECT_EQ(read_file("ksmsgtxt.asc"), plain_news(c.text));
    }
}

// Without news files there is nothing to copy: no interpreter runs (a failing one would end the
// run), no yesterday file appears, and both news files are started.
TEST_F(News, NoNewsFilesNoCopies) {
    setenv("COMSPEC", "/bin/false", 1);
    roll_news();
    unsetenv("COMSPEC");
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"KSMSGTXT.ANS", "ksmsgtxt.asc"}));
    // Both files name the one date read for the run.
    std::string date_text = std::string(day_names[news_date.weekday]) + ", " +
                            month_names[news_date.month - 1] + " " + std::to_string(news_date.day) +
                            ", " + std::to_string(news_date.year);
    EXPECT_EQ(read_file("KSMSGTXT.ANS"), colour_news(date_text));
    EXPECT_EQ(read_file("ksmsgtxt.asc"), plain_news(date_text));
}

// A copy that fails ends the run with the interpreter's status before the news file that it was
// to save is started afresh.
TEST_F(News, FailedCopyKeepsTodaysNews) {
    write_file("KSMSGTXT.ANS", "colour news of today\r\n");
    write_file("ksmsgtxt.asc", "plain news of today\r\n");
    setenv("COMSPEC", "/bin/false", 1);
    EXPECT_EQ(halt_status(roll_news), 1);
    unsetenv("COMSPEC");
    EXPECT_EQ(read_file("KSMSGTXT.ANS"), "colour news of today\r\n");
    EXPECT_EQ(read_file("ksmsgtxt.asc"), "plain news of today\r\n");
}

}  // namespace
