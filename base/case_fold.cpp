// case_fold.cpp: the one case fold of the programs.
#include "case_fold.h"

char fold_case(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (fold_case(*a) != fold_case(*b))
            return false;
    return *a == *b;
}
