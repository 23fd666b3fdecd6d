// file_test_support.h: what the tests of record files and text files share: a file of each kind
// made as the programs' globals are (zero-filled), a string's bytes, and a table of calls with the
// result code each must give.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record_file.h"
#include "text_file.h"

inline std::unique_ptr<RecordFile> new_record_file() {
    return std::make_unique<RecordFile>();  // zero-filled, as the programs' globals are
}

inline std::unique_ptr<TextFile> new_text_file() {
    return std::make_unique<TextFile>();
}

inline const uint8_t* bytes_of(const std::string& s) {
    return (const uint8_t*)s.data();
}

// One call of a table and the result code it must give.
struct CodeCase {
    const char* what;
    std::function<int()> run;
    int expected;
};

inline void check_codes(const std::vector<CodeCase>& cases) {
    for (const CodeCase& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}
