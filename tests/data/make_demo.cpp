// make_demo.cpp: writes the sample game directory of `make run` (tests/data/demo): a few
// questions (KSTRIVIA.DAT, 308-byte records), terrain descriptions (KSDESC.DAT, 181 bytes),
// players (KSPLAYER.DAT, 136 bytes) and today's news in both flavours. Texts are CP437.
// Regenerate with:
//   g++ -std=c++20 -o /tmp/make_demo tests/data/make_demo.cpp && /tmp/make_demo tests/data/demo
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Puts text as a counted string of capacity at offset.
static void put_counted(Bytes& record, int offset, int capacity, const std::string& text) {
    int length = (int)text.size() < capacity ? (int)text.size() : capacity;
    record[(size_t)offset] = (uint8_t)length;
    std::memcpy(record.data() + offset + 1, text.data(), (size_t)length);
}

static void put_int16(Bytes& record, int offset, int16_t value) {
    record[(size_t)offset] = (uint8_t)(value & 0xFF);
    record[(size_t)offset + 1] = (uint8_t)((uint16_t)value >> 8);
}

static void put_int32(Bytes& record, int offset, int32_t value) {
    for (int i = 0; i < 4; i++)
        record[(size_t)offset + (size_t)i] = (uint8_t)((uint32_t)value >> (8 * i));
}

static bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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
     {"Gull Point", "Old Keeper's Tower", "Saltmarsh Light", "The Needle", "Cape Kestrel"}, 4},
    {"How many tides does a Shoals day have?", {"One", "Two", "Three", "Four", "It varies"}, 2},
    {"What does the harbour caf\x82 sell for one \x9c?",
     {"Chowder", "Tea and a bun", "Fishing line", "A map", "Nothing"}, 2},
    {"Which bird gave the islands their name?",
     {"Gull", "Tern", "Kestrel", "Cormorant", "Puffin"}, 3},
};

static const char* descriptions[] = {
    "A narrow spit of sand runs east into grey water. Gulls circle overhead and the wind smells of "
    "salt and tar.",
    "Low dunes hide a ruined boathouse. Its roof is gone, but a rusted winch still stands by the "
    "slipway.",
    "The reef at low tide: pools of green water, sharp black rock and the hull of a wreck half "
    "buried in sand.",
};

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

static Bytes question_file() {
    Bytes file;
    for (const Question& q : questions) {
        Bytes r(308, 0);
        put_counted(r, 0, 125, q.question);
        for (int i = 0; i < 5; i++)
            put_counted(r, 126 + 36 * i, 35, q.answers[i]);
        put_int16(r, 306, q.correct);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

static Bytes description_file() {
    Bytes file;
    for (const char* d : descriptions) {
        Bytes r(181, 0);
        put_counted(r, 0, 180, d);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

static Bytes player_file() {
    Bytes file;
    for (const Player& p : players) {
        Bytes r(136, 0);
        put_counted(r, 0, 60, p.name);
        put_int16(r, 61, 100);  // reset_meter
        put_int32(r, 71, p.location);
        put_int16(r, 81, 25);  // nightly_allowance
        put_int16(r, 83, p.level);
        put_int16(r, 85, p.reset_gate);
        put_int16(r, 87, p.nights_counter);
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
    bool ok = write_file(dir + "/KSTRIVIA.DAT", question_file()) &&
              write_file(dir + "/KSDESC.DAT", description_file()) &&
              write_file(dir + "/KSPLAYER.DAT", player_file()) &&
              write_file(dir + "/KSMSGTXT.ANS", news_file(true)) &&
              write_file(dir + "/ksmsgtxt.asc", news_file(false));
    if (!ok)
        std::perror(dir.c_str());
    return ok ? 0 : 1;
}
