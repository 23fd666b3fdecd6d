// test_support.h: what the ksmaint tests share: a fresh temporary directory as the current one,
// whole files as byte strings, and player records built field by field.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "maint.h"
#include "virtual_console.h"

// Each test runs in its own empty directory, with the virtual console (halt throws HaltCalled).
class MaintDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ksmaint_unit_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        virtual_console_start();
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, old_dir;
};

// The bytes of a whole file; empty when it cannot be read.
inline std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void put_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool file_exists(const std::string& name) {
    return std::filesystem::exists(name);
}

// Names in the current directory, sorted.
inline std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A record whose every byte differs from its neighbours (seeded by seed), so that a byte moved or
// changed by mistake shows.
inline PlayerRecord patterned_record(int seed) {
    PlayerRecord record;
    for (int i = 0; i < player_record_size; i++)
        record.bytes[i] = (uint8_t)(i * 37 + seed * 11 + 5);
    return record;
}

// Sets a counted string field of record: length byte, then the characters.
inline void set_text(PlayerRecord& record, int offset, const std::string& text) {
    record.bytes[offset] = (uint8_t)text.size();
    for (size_t i = 0; i < text.size(); i++)
        record.bytes[offset + 1 + i] = (uint8_t)text[i];
}

inline std::string record_bytes(const PlayerRecord& record) {
    return std::string((const char*)record.bytes, player_record_size);
}

inline std::string records_bytes(const std::vector<PlayerRecord>& records) {
    std::string bytes;
    for (const PlayerRecord& record : records)
        bytes += record_bytes(record);
    return bytes;
}
