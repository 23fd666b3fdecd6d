// editor_test_support.h: what the editor tests share: a fresh temporary game directory per test
// with the virtual console set up like the ksedit work area, records built byte by byte, the rows
// shown and an editor run to its end.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor.h"
#include "screen.h"
#include "support/halt_status.h"
#include "support/records.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/virtual_console.h"

// Each test runs in its own new directory with the console on the work area, rows 4 to 22.
class EditorDirTest : public TempDirTest {
protected:
    EditorDirTest() : TempDirTest("ksedit_test") {}
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        virtual_console_start();
        set_window(1, 4, 80, 22);
        set_text_color(3);
    }
};

// Question records (308 bytes): the question at 0, five answers at answer_at, the number at 306.
using Answers = std::array<std::string, 5>;
inline const int answer_at[5] = {126, 162, 198, 234, 270};
inline const Answers answers_a = {"Red", "Green", "Blue", "Black", "White"};
inline const Answers answers_b = {"b1", "b2", "b3", "b4", "b5"};

// What a write of these entries makes of the question record that was in the buffer.
inline std::string replaced(std::string buffer, const std::string& question, const Answers& answers,
                            int16_t correct) {
    put_counted(buffer, 0, question);
    for (int i = 0; i < 5; i++)
        put_counted(buffer, answer_at[i], answers[(size_t)i]);
    put_int16(buffer, 306, correct);
    return buffer;
}

// A question record: the texts and the number at their offsets, a pattern in every other byte.
inline std::string question_bytes(const std::string& question, const Answers& answers,
                                  int16_t correct, uint8_t seed) {
    return replaced(patterned_record(308, seed), question, answers, correct);
}

// The keys of one question dialogue: text, five answers, the number entry.
inline std::string dialogue_keys(const std::string& question, const Answers& answers,
                                 const std::string& number) {
    std::string keys = question + "\r";
    for (const std::string& a : answers)
        keys += a + "\r";
    return keys + number + "\r";
}

// Description records (181 bytes): the text at 0.
inline std::string replaced(std::string buffer, const std::string& text) {
    put_counted(buffer, 0, text);
    return buffer;
}

// A description record: the text, a pattern in every other byte.
inline std::string description_bytes(const std::string& text, uint8_t seed) {
    return replaced(patterned_record(181, seed), text);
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
    int status = halt_status(editor);
    *out = testing::internal::GetCapturedStdout();
    return status;
}
