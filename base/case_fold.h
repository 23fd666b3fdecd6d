// case_fold.h: the one case fold of the programs, which match file names and command words without
// regard to the case of ASCII letters. Nothing here fails.
#pragma once

// The one case fold of the programs: ASCII letters a-z to upper case, every other byte as it is.
char fold_case(char c);
// True when a and b are the same text without regard to the case of ASCII letters (fold_case).
bool same_ignoring_case(const char* a, const char* b);
