// decimal_test.cpp: the decimal text of numbers, at the edges of each count of digits and of the
// 64-bit range.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "decimal.h"

namespace {

TEST(Decimal, TextOfEdgeValuesAndNothingPastIt) {
    // clang-format off
    const int64_t values[] = {
        0, 1, -1, 9, 10, -10, 99, 100, 12345, -12345,
        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
        (int64_t)std::numeric_limits<int32_t>::max() + 1, 999999999999999999, 1000000000000000000,
        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
    };
    // clang-format on
    for (int64_t value : values) {
        SCOPED_TRACE(value);
        char text[decimal_size + 1];
        memset(text, '#', sizeof text);
        int length = decimal_text(value, text);
        ASSERT_GE(length, 1);
        ASSERT_LE(length, decimal_size);
        EXPECT_EQ(std::string(text, (size_t)length), std::to_string(value));
        EXPECT_EQ(std::string(text + length, sizeof text - (size_t)length),
                  std::string(sizeof text - (size_t)length, '#'));
    }
}

}  // namespace
