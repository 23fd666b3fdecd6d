// editor_test_support.h: what the editor tests share: a fresh temporary game directory per test,
// the virtual console set up like the ksedit work area, and byte-level file helpers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor.h"
#include "virtual_console.h"

// Each test runs in its own new directory with the console on the work area, rows 4 to 22.
class EditorDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir_ = cwd;
        std::string pattern = (std::filesystem::temp_directory_path() / "ksedit_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        virtual_console_start();
        set_window(1, 4, 80, 22);
        set_text_color(3);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_dir_.c_str()), 0);
        std::filesystem::remove_all(dir_);
    }
    std::string old_dir_;
    std::string dir_;
};

// The bytes of the whole file, read in one call; empty when it cannot be read.
inline std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? (std::streamoff)in.tellg() : -1;
    if (size <= 0)
        return "";
    std::string bytes((size_t)size, '\0');
    in.seekg(0);
    in.read(bytes.data(), (std::streamsize)size);
    bytes.resize((size_t)in.gcount());
    return bytes;
}

inline void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A record of size bytes whose every byte differs from its neighbours (seed ^ position), so that
// bytes carried beyond a text's length can be told apart.
inline std::string patterned_record(int size, uint8_t seed) {
    std::string r((size_t)size, '\0');
    for (int i = 0; i < size; i++)
        r[(size_t)i] = (char)(uint8_t)(seed ^ (i * 7));
    return r;
}

// Puts a counted string's length byte and characters at offset; later bytes stay.
inline void put_counted(std::string& record, int offset, const std::string& text) {
    record[(size_t)offset] = (char)(uint8_t)text.size();
    record.replace((size_t)offset + 1, text.size(), text);
}

inline void put_int16(std::string& record, int offset, int16_t value) {
    record[(size_t)offset] = (char)(uint8_t)((uint16_t)value & 0xFF);
    record[(size_t)offset + 1] = (char)(uint8_t)((uint16_t)value >> 8);
}

// Screen rows from first to last, trailing blanks removed.
inline std::vector<std::string> rows_shown(int first, int last) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; row++)
        rows.push_back(screen_row_trimmed(row));
    return rows;
}

// Runs an editor to its end on the queued keys; returns the halt status, -1 when it returned, -2
// when the keys ran out first, and what went to standard output in *out.
inline int run_editor(void (*editor)(), std::string* out) {
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        editor();
    } catch (const HaltCalled& halt) {
        status = halt.status;
    } catch (const KeysExhausted&) {
        status = -2;
    }
    *out = testing::internal::GetCapturedStdout();
    return status;
}
