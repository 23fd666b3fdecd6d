// make_demo.cpp: writes the sample game directory of `make run` (tests/data/demo): a few
// questions (KSTRIVIA.DAT, 308-byte records) and terrain descriptions (KSDESC.DAT, 181 bytes),
// typed into the editor's own add passes on the virtual console, so that they are exactly what
// ksedit makes of those keys (the wrapped entry's filled first row included); and the game's own
// files: players (KSPLAYER.DAT, 136 bytes) and today's news in both flavours. Texts are CP437.
// Regenerate with (the test DemoDirectoryIsWhatMakeDemoWrites checks that it was):
//   cmake --build build/test --target make_demo && build/test/bin/make_demo tests/data/demo
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor.h"
#include "halt.h"
#include "support/virtual_console.h"

using Bytes = std::vector<uint8_t>;

// Puts text as a counted string of capacity at offset.
static void put_counted(Bytes& record, int offset, int capacity, const std::string& text) {
    int length = (int)text.size() < capacity ? (int)text.size() : capacity;
    record[(size_t)offset] = (uint8_t)length;
    std::memcpy(record.data() + offset + 1, text.data(), (size_t)length);
}

static bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

struct Question {
    std::string question;
    std::string answers[5];
    int16_t correct;
};

// "\x82" is é in CP437, "\x9c" £.
static const Question questions[] = {
    {"Which lighthouse guards the northern reef of the Shoals?",
     {"Gull Point", "Old Keeper's Tower", "Saltmarsh Light", "The Needle", "Cape Kestrel"},
     4},
    {"How many tides does a Shoals day have?", {"One", "Two", "Three", "Four", "It varies"}, 2},
    {"What does the harbour caf\x82 sell for one \x9c?",
     {"Chowder", "Tea and a bun", "Fishing line", "A map", "Nothing"},
     2},
    {"Which bird gave the islands their name?",
     {"Gull", "Tern", "Kestrel", "Cormorant", "Puffin"},
     3},
};

static const char* descriptions[] = {
    "A narrow spit of sand runs east into grey water. Gulls circle overhead and the wind smells of "
    "salt and tar.",
    "Low dunes hide a ruined boathouse. Its roof is gone, but a rusted winch still stands by the "
    "slipway.",
    "The reef at low tide: pools of green water, sharp black rock and the hull of a wreck half "
    "buried in sand.",
};

// The keys of the editor's add passes for the questions: each text, its five answers and the
// number of the right one, each ended by Enter, then Y for another or N after the last.
static std::string question_keys() {
    std::string keys;
    size_t count = sizeof questions / sizeof *questions;
    for (size_t i = 0; i < count; i++) {
        keys += questions[i].question + std::string("\r");
        for (const std::string& answer : questions[i].answers)
            keys += answer + "\r";
        keys += std::to_string(questions[i].correct) + "\r";
        keys += i + 1 < count ? "y" : "n";
    }
    return keys;
}

// The keys of the add passes for the descriptions.
static std::string description_keys() {
    std::string keys;
    size_t count = sizeof descriptions / sizeof *descriptions;
    for (size_t i = 0; i < count; i++)
        keys += descriptions[i] + std::string("\r") + (i + 1 < count ? "y" : "n");
    return keys;
}

// Runs one add pass routine of the editor in the current directory on a new empty file, with
// keys typed on the virtual console. Returns false when it did not take exactly those keys.
static bool type_into_editor(const char* file_name, void (*add_passes)(), const std::string& keys) {
    if (!write_file(file_name, Bytes()))
        return false;
    virtual_console_start();
    virtual_type(keys);
    try {
        add_passes();
    } catch (const HaltCalled& halt) {
        std::fprintf(stderr, "make_demo: the editor ended with status %d\n", halt.status);
        return false;
    } catch (const KeysExhausted&) {
        std::fprintf(stderr, "make_demo: the editor wanted more keys\n");
        return false;
    }
    return virtual_keys_left() == 0;
}

struct Player {
    std::string name;
    std::string display_name;
    int32_t location;
    int16_t level;
    int16_t reset_gate;
    int16_t nights_counter;
};

static const Player players[] = {
    {"Marta Quill", "", 57, 6, 0, 2},
    {"Old Tom", "Captain Tom", 112, 9, 3, 0},
    {"", "", 0, 0, 0, 4},  // a free slot
    {"Ines Caf\x82", "", 23, 2, 0, 10},
    {"Drifter", "", 8, 1, 1, 11},  // retired by the next nightly run
};

static Bytes player_file() {
    Bytes file;
    for (const Player& p : players) {
        Bytes r(136, 0);
        put_counted(r, 0, 60, p.name);
        put_u16(r.data(), 61, 100);  // reset_meter
        put_i32(r.data(), 71, p.location);
        put_u16(r.data(), 81, 25);  // nightly_allowance
        put_u16(r.data(), 83, (uint16_t)p.level);
        put_u16(r.data(), 85, (uint16_t)p.reset_gate);
        put_u16(r.data(), 87, (uint16_t)p.nights_counter);
        put_counted(r, 89, 40, p.display_name);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

// Today's news: lines ended by CR LF; with colour, each line starts with the attribute code
// 0x16 0x01 colour.
static Bytes news_file(bool colour) {
    const struct {
        int colour;
        const char* text;
    } lines[] = {
        {3, ""},
        {3, "     Kestrel Shoals News for"},
        {14, "        Thu, Jan 5, 1995"},
        {11, "Captain Tom sailed past the Needle at dawn."},
        {10, "Marta Quill found a message in a bottle on the spit."},
    };
    Bytes file;
    for (const auto& line : lines) {
        if (colour && line.text[0]) {
            uint8_t code[3] = {0x16, 0x01, (uint8_t)line.colour};
            file.insert(file.end(), code, code + 3);
        }
        file.insert(file.end(), line.text, line.text + std::strlen(line.text));
        file.push_back('\r');
        file.push_back('\n');
    }
    return file;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    // The editor works on the files of the current directory.
    if (chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        return 1;
    }
    bool ok = type_into_editor("KSTRIVIA.DAT", add_questions, question_keys()) &&
              type_into_editor("KSDESC.DAT", add_descriptions, description_keys()) &&
              write_file("KSPLAYER.DAT", player_file()) &&
              write_file("KSMSGTXT.ANS", news_file(true)) &&
              write_file("ksmsgtxt.asc", news_file(false));
    if (!ok)
        std::fprintf(stderr, "make_demo: %s not written whole\n", dir.c_str());
    return ok ? 0 : 1;
}
