// decimal.h: numbers as text, without the C library's locale or allocation. Nothing here fails.
#pragma once

#include <cstdint>

// The longest decimal text: "-9223372036854775808".
constexpr int decimal_size = 20;
// Writes value in decimal into text, "-" in front when negative, without a NUL; returns its
// length (1 to decimal_size).
int decimal_text(int64_t value, char text[decimal_size]);
