// case_fold_test.cpp: the one case fold of the programs, by which command words and file names
// match: ASCII letters only, every other byte as it is.
#include <gtest/gtest.h>

#include "case_fold.h"

namespace {

TEST(CaseFold, CommandWordsMatchWithoutRegardToCase) {
    EXPECT_TRUE(same_ignoring_case("copy", "COPY"));
    EXPECT_TRUE(same_ignoring_case("CoPy", "cOpY"));
    EXPECT_TRUE(same_ignoring_case("/R", "/r"));
    EXPECT_TRUE(same_ignoring_case("nUl", "NUL"));
    EXPECT_FALSE(same_ignoring_case("copy", "copyx"));
    EXPECT_FALSE(same_ignoring_case("nul.txt", "nul"));
    EXPECT_FALSE(same_ignoring_case("", "nul"));
}

// The bytes beside the letters, and those of other code pages, are no letters to fold.
TEST(CaseFold, OnlyAsciiLettersFold) {
    for (int c = 0; c < 256; c++) {
        bool lower = c >= 'a' && c <= 'z';
        EXPECT_EQ((unsigned char)fold_case((char)c), lower ? c - 32 : c) << c;
    }
    EXPECT_FALSE(same_ignoring_case("a@", "A`"));
    EXPECT_FALSE(same_ignoring_case("\xe4", "\xc4"));  // CP437 and Latin-1 letters stay apart
}

}  // namespace
