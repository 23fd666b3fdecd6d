// decimal.cpp: the decimal text of a number, the one that the screen, text files, the bulletin
// and the CSV export all write.
#include "decimal.h"

int decimal_text(int64_t value, char text[decimal_size]) {
    // The magnitude as unsigned, so that the most negative value has one.
    uint64_t magnitude = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
    char digits[decimal_size];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        text[length++] = '-';
    while (count > 0)
        text[length++] = digits[--count];
    return length;
}
