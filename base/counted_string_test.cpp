// counted_string_test.cpp: the length byte and its clamping, appending up to the capacity, and
// assigning a longer text.
#include <gtest/gtest.h>

#include <cstring>

#include "counted_string.h"

namespace {

TEST(CountedString, AppendStopsAtCapacity) {
    CountedString<3> cs;
    counted_clear(cs.bytes);
    EXPECT_TRUE(counted_append(cs.bytes, cs.capacity, 'a'));
    EXPECT_TRUE(counted_append(cs.bytes, cs.capacity, 'b'));
    EXPECT_TRUE(counted_append(cs.bytes, cs.capacity, 'c'));
    EXPECT_FALSE(counted_append(cs.bytes, cs.capacity, 'd'));
    EXPECT_EQ(counted_length(cs.bytes, cs.capacity), 3);
    EXPECT_EQ(std::memcmp(cs.bytes,
                          "\x03"
                          "abc",
                          4),
              0);

    cs.bytes[0] = 250;  // a damaged length reads as the capacity and takes nothing more
    EXPECT_EQ(counted_length(cs.bytes, cs.capacity), 3);
    EXPECT_FALSE(counted_append(cs.bytes, cs.capacity, 'e'));
}

TEST(CountedString, AssignKeepsFirstCharacters) {
    struct Case {
        const char* text;
        int length;
        const char* stored;  // length byte and characters
        int stored_length;
    };
    const Case cases[] = {
        {"hello", 5, "\x05hello", 6}, {"hello world", 11, "\x05hello", 6},
        {"hi", 2, "\x02hi", 3},       {"", 0, "\x00", 1},
        {"xyz", -4, "\x00", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CountedString<5> cs;
        std::memset(cs.bytes, '#', sizeof cs.bytes);
        counted_assign(cs.bytes, cs.capacity, (const uint8_t*)c.text, c.length);
        EXPECT_EQ(std::string((const char*)cs.bytes, c.stored_length),
                  std::string(c.stored, c.stored_length));
    }

    // The text may come from the string itself.
    CountedString<8> cs;
    counted_assign(cs.bytes, cs.capacity, (const uint8_t*)"abcdefgh", 8);
    counted_assign(cs.bytes, cs.capacity, cs.bytes + 3, 4);
    EXPECT_EQ(std::string((const char*)cs.bytes, 5),
              "\x04"
              "cdef");
}

}  // namespace
