// terminal_backend_test.cpp: the terminal back end in tmux through console_probe: every CP437
// glyph, the 16 colours on 256- and 8-colour terminal types, and keys as the terminal sends
// them (names and UTF-8) arriving as the console's codes.
#include <unistd.h>

#include <gtest/gtest.h>

#include "cp437.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

// The probe in tmux, in a directory of its own; the session stops, then the directory goes, when
// the run goes out of scope.
struct ProbeRun {
    ScopedTempDir temp{"ks_test"};
    std::string dir = temp.string();
    std::string log = dir + "/keys.log";
    TmuxSession tmux;
};

// Starts the probe with term and waits until it has drawn its screen.
bool start_probe(ProbeRun& run, const std::string& term) {
    TmuxOptions options;
    options.directory = run.dir;
    options.term = term;
    std::string command = shell_quote(ks_program("console_probe")) + " " + shell_quote(run.log);
    if (!tmux_start(run.tmux, command, options))
        return false;
    return tmux_wait_for_text(run.tmux, "0123456789ABCDEF") &&
           read_file(run.log).find("ready\n") == 0;
}

// Ends the probe with q.
void stop_probe(ProbeRun& run) {
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
}

// The keys logged since "ready", one per whole line. A line the probe is still writing is not
// counted yet: read while its end is missing, it would otherwise be taken from the start again.
std::vector<std::string> logged_keys(const ProbeRun& run) {
    std::vector<std::string> keys;
    std::string text = read_file(run.log);
    size_t at = text.find('\n');
    if (at == std::string::npos)
        return keys;
    for (at++;;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        keys.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return keys;
}

// Waits until count keys have been logged; returns them.
std::vector<std::string> wait_for_keys(const ProbeRun& run, size_t count) {
    wait_until([&] { return logged_keys(run).size() >= count; }, 15000, 20);
    return logged_keys(run);
}

// The UTF-8 text the probe's glyph row shows for codes [first, first + 32).
std::string expected_glyphs(int first) {
    std::string text;
    for (int code = first; code < first + 32; code++) {
        bool acts = code == 7 || code == 8 || code == 10 || code == 13;
        char utf8[4];
        text.append(utf8, (size_t)utf8_encode(acts ? 0x20 : cp437_to_unicode[code], utf8));
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Every code is drawn as its glyph (0 as a blank, 0xDF as the upper half block, the control
// codes as the PC's symbols), and each colour as itself, bright ones bright on 8-colour
// terminals too; 7 is the terminal's own foreground.
TEST(TerminalBackend, ShowsEveryGlyphAndColour) {
    for (const char* term : {"tmux-256color", "screen", "xterm"}) {
        SCOPED_TRACE(term);
        ProbeRun run;
        ASSERT_TRUE(start_probe(run, term));
        std::vector<std::string> rows = tmux_rows(run.tmux);
        for (int row = 1; row <= 8; row++)
            EXPECT_EQ(rows[(size_t)row - 1], expected_glyphs((row - 1) * 32)) << "row " << row;
        std::vector<PaneCell> colors = tmux_cells(run.tmux)[9];
        ASSERT_GE(colors.size(), 16u);
        for (int color = 0; color < 16; color++)
            EXPECT_EQ(colors[(size_t)color].color, color == 7 ? -1 : color) << "colour " << color;
        stop_probe(run);
    }
}

struct KeyCase {
    std::vector<std::string> tmux_keys;  // names for tmux send-keys, or text with literal
    bool literal;
    std::vector<std::string> logged;  // what the probe logs: "code" or "0 scan"
};

// Keys with a character arrive as CP437 codes (a character CP437 lacks is dropped); keys without
// one as 0 and the PC scan code, their Shift, Ctrl and Alt forms included; Alt with a letter or a
// digit (Esc and the key at once) as 0 and the PC's Alt scan code.
TEST(TerminalBackend, KeysArriveAsPcCodes) {
    const KeyCase cases[] = {
        {{"a"}, false, {"97"}},
        {{"é"}, true, {"130"}},
        {{"ÿ€☺▀"}, true, {"152", "1", "223"}},
        {{"C-c"}, false, {"3"}},
        {{"C-s"}, false, {"19"}},
        {{"C-q"}, false, {"17"}},
        {{"C-z"}, false, {"26"}},
        {{"Enter"}, false, {"13"}},
        {{"BSpace"}, false, {"8"}},
        {{"Tab"}, false, {"9"}},
        {{"BTab"}, false, {"0 15"}},
        {{"Up", "Down", "Left", "Right"}, false, {"0 72", "0 80", "0 75", "0 77"}},
        {{"Home", "End", "PPage", "NPage", "IC", "DC"},
         false,
         {"0 71", "0 79", "0 73", "0 81", "0 82", "0 83"}},
        {{"F1", "F2", "F3", "F4", "F5", "F6"},
         false,
         {"0 59", "0 60", "0 61", "0 62", "0 63", "0 64"}},
        {{"F7", "F8", "F9", "F10", "F11", "F12"},
         false,
         {"0 65", "0 66", "0 67", "0 68", "0 133", "0 134"}},
        {{"S-F1", "S-F10", "C-F1", "C-F10", "M-F1", "M-F10"},
         false,
         {"0 84", "0 93", "0 94", "0 103", "0 104", "0 113"}},
        {{"S-F12", "C-F11", "M-F12"}, false, {"0 136", "0 137", "0 140"}},
        {{"C-Left", "C-Right", "C-Home", "C-End", "C-PPage", "C-NPage"},
         false,
         {"0 115", "0 116", "0 119", "0 117", "0 132", "0 118"}},
        {{"C-Up", "C-Down", "M-Up", "M-Left", "S-Up"},
         false,
         {"0 141", "0 145", "0 152", "0 155", "0 72"}},
        {{"M-a", "M-z", "M-Q", "M-m"}, false, {"0 30", "0 44", "0 16", "0 50"}},
        {{"M-1", "M-9", "M-0", "M--", "M-="}, false, {"0 120", "0 128", "0 129", "0 130", "0 131"}},
        {{"Escape", "x"}, false, {"0 45"}},  // sent together: Alt-X
        {{"Escape", "!"}, false, {"27", "33"}},
    };
    ProbeRun run;
    ASSERT_TRUE(start_probe(run, "tmux-256color"));
    size_t seen = 0;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.tmux_keys[0]);
        if (c.literal)
            tmux_type(run.tmux, c.tmux_keys[0]);
        else
            tmux_keys(run.tmux, c.tmux_keys);
        // A closing "." marks the end of the case's keys.
        tmux_type(run.tmux, ".");
        std::vector<std::string> logged = wait_for_keys(run, seen + c.logged.size() + 1);
        std::vector<std::string> got(logged.begin() + (long)seen, logged.end());
        std::vector<std::string> expected = c.logged;
        expected.push_back("46");
        EXPECT_EQ(got, expected);
        seen = logged.size();
    }
    stop_probe(run);
}

// A lone Esc is the Esc key once the time-out has passed, and what comes after is read afresh:
// "[A" after it is two characters, not the Up key. Sent together, the sequence is Up.
TEST(TerminalBackend, LoneEscapeAfterTimeout) {
    ProbeRun run;
    ASSERT_TRUE(start_probe(run, "tmux-256color"));
    tmux_keys(run.tmux, {"Escape"});
    EXPECT_EQ(wait_for_keys(run, 1), (std::vector<std::string>{"27"}));
    tmux_type(run.tmux, "[A");
    EXPECT_EQ(wait_for_keys(run, 3), (std::vector<std::string>{"27", "91", "65"}));
    tmux_type(run.tmux, "\x1b[A");
    EXPECT_EQ(wait_for_keys(run, 4), (std::vector<std::string>{"27", "91", "65", "0 72"}));
    stop_probe(run);
}

}  // namespace
