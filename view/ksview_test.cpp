// ksview_test.cpp: the translation of display-file bytes (glyphs, colour codes, line ends,
// malformed codes) and whole runs of build/bin/ksview on files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "view.h"

namespace fs = std::filesystem;

namespace {

// The whole translation of bytes, given in one piece.
std::string view_all(const std::string& bytes, bool plain) {
    ViewState state;
    view_start(state, plain, terminal_output);
    std::string out;
    view_bytes(state, (const uint8_t*)bytes.data(), bytes.size(), out);
    view_finish(state, out);
    return out;
}

// The translation of bytes given in pieces of at most piece bytes.
std::string view_in_pieces(const std::string& bytes, bool plain, size_t piece) {
    ViewState state;
    view_start(state, plain, terminal_output);
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += piece)
        view_bytes(state, (const uint8_t*)bytes.data() + at, std::min(piece, bytes.size() - at),
                   out);
    view_finish(state, out);
    return out;
}

const std::string reset = "\x1b[0m";

struct ViewCase {
    const char* what;
    std::string bytes;
    std::string colour;  // expected output in colour mode, before the final reset (written only
                         // when a colour was set)
    std::string plain;   // expected output with --plain
};

// Well-formed input: glyphs, line ends and the colour codes of the game's files.
const std::vector<ViewCase> well_formed_cases = {
    {"ASCII text", "Top 5", "Top 5", "Top 5"},
    {"CR LF is a new line", "a\r\nb\r\n", "a\nb\n", "a\nb\n"},
    {"LF alone is a new line", "a\nb", "a\nb", "a\nb"},
    {"upper-half block of the bar", "\xDF\xDF", "▀▀", "▀▀"},
    {"accents and box drawing", "\x82\xC4\xB0\xE1", "é─░ß", "é─░ß"},
    {"control codes as PC glyphs, 0 as a blank", std::string("\x01\x07\x00\x7F", 4), "☺• ⌂",
     "☺• ⌂"},
    {"cyan", "\x16\x01\x03x", "\x1b[36;49mx", "x"},
    {"red", "\x16\x01\x04x", "\x1b[31;49mx", "x"},
    {"yellow (bright brown)", "\x16\x01\x0Ex", "\x1b[93;49mx", "x"},
    {"blue and brown",
     "\x16\x01\x01"
     "a\x16\x01\x06"
     "b",
     "\x1b[34;49ma\x1b[33;49mb", "ab"},
    {"black", std::string("\x16\x01\x00x", 4), "\x1b[30;49mx", "x"},
    {"white on blue", "\x16\x01\x1Fx", "\x1b[97;44mx", "x"},
    {"black on bright white", "\x16\x01\xF0x", "\x1b[30;107mx", "x"},
    {"red on brown", "\x16\x01\x64x", "\x1b[31;43mx", "x"},
    {"an attribute byte of 0x0A is a colour, not a line end", "\x16\x01\x0Ax", "\x1b[92;49mx", "x"},
    {"an attribute byte of 0x1A is a colour, not the end", "\x16\x01\x1Ax", "\x1b[92;44mx", "x"},
    {"Ctrl-Z ends the text", "shown\x1Anot shown\r\n", "shown", "shown"},
};

// Malformed codes: every byte is shown as its glyph, the rest is read as usual.
const std::vector<ViewCase> malformed_cases = {
    {"lone 0x16 at the end", "ab\x16", "ab▬", "ab▬"},
    {"0x16 not followed by 0x01",
     "\x16"
     "A",
     "▬A", "▬A"},
    {"0x16 followed by 0x02", "\x16\x02\x03", "▬☻♥", "▬☻♥"},
    {"code cut after 0x01 at the end", "x\x16\x01", "x▬☺", "x▬☺"},
    {"0x16 twice, then a whole code", "\x16\x16\x01\x03z", "▬\x1b[36;49mz", "▬z"},
    {"0x16 before CR LF", "\x16\r\nb", "▬\nb", "▬\nb"},
    {"lone CR", "a\rb", "a♪b", "a♪b"},
    {"CR at the end", "a\r", "a♪", "a♪"},
    {"CR before a code", "\r\x16\x01\x04!", "♪\x1b[31;49m!", "♪!"},
    {"0x16 before Ctrl-Z",
     "\x16\x1A"
     "after",
     "▬", "▬"},
    {"nothing at all", "", "", ""},
};

void expect_cases(const std::vector<ViewCase>& cases) {
    for (const ViewCase& c : cases) {
        bool coloured = c.colour.find("\x1b[") != std::string::npos;
        EXPECT_EQ(view_all(c.bytes, false), c.colour + (coloured ? reset : "")) << c.what;
        EXPECT_EQ(view_all(c.bytes, true), c.plain) << c.what;
    }
}

TEST(ViewBytes, WellFormedInput) {
    expect_cases(well_formed_cases);
}

TEST(ViewBytes, MalformedCodesAreShownAsGlyphs) {
    expect_cases(malformed_cases);
}

// A code or a CR LF cut between two reads is still one code or one line end.
TEST(ViewBytes, InputCutAnywhereGivesTheSameOutput) {
    const std::string bytes =
        "\r\n\x16\x01\x03     News\r\n\x16\x01\x0E  Thu\r\n\x16\x16\x01\x04\xDF\r\x16\x01";
    for (bool plain : {false, true}) {
        std::string whole = view_all(bytes, plain);
        for (size_t piece = 1; piece <= 4; piece++)
            EXPECT_EQ(view_in_pieces(bytes, plain, piece), whole) << "pieces of " << piece;
    }
}

// Decodes UTF-8; false on a malformed sequence.
bool valid_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = (unsigned char)text[i];
        size_t length = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; k++)
            if (((unsigned char)text[i + k] >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

// Every byte value, alone, after a lone 0x16 and as an attribute, comes out as valid UTF-8, and
// the plain output never holds an escape sequence. (0x1A would end the text: it is tested above.)
TEST(ViewBytes, EveryByteGivesValidUtf8) {
    std::string all;
    for (int code = 0; code < 256; code++) {
        if (code == 0x1A)
            continue;
        all += (char)code;
        if (code != 0x01)  // 0x16 0x01 would start a code
            all += std::string("\x16") + (char)code;
        all += std::string("\x16\x01") + (char)code;
    }
    all += std::string("\x16\x01\x1A");
    std::string colour = view_all(all, false);
    std::string plain = view_all(all, true);
    EXPECT_TRUE(valid_utf8(colour));
    EXPECT_TRUE(valid_utf8(plain));
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // Every attribute became one SGR sequence, the last one included.
    EXPECT_EQ(colour.substr(colour.size() - 8 - 4), "\x1b[92;44m" + reset);
    size_t sequences = 0;
    for (size_t at = colour.find("\x1b["); at != std::string::npos;
         at = colour.find("\x1b[", at + 1))
        sequences++;
    EXPECT_EQ(sequences, 255u + 1u + 1u);  // 255 attributes and 0x1A, and the reset
}

// ---------------------------------------------------------------------------------------------
// Whole runs of ksview.

// A temporary directory with the files of a test in "game".
class KsviewRun : public GameDirTest {
protected:
    KsviewRun() : GameDirTest("ksview_run") {}

    // Runs ksview in game with the arguments (already quoted for the shell) and input as its
    // standard input.
    RunResult run(const std::string& arguments, const std::string& input = "") {
        RunOptions options;
        options.input = input;
        return run_shell(
            "cd '" + game.string() + "' && '" + ks_program("ksview") + "' " + arguments, options);
    }
};

// In colour each file that set a colour ends with a reset; a file without colours gets none.
TEST_F(KsviewRun, ShowsFilesInOrderWithColoursResetAfterEach) {
    write_file(game / "A.ANS", "\x16\x01\x04\xDF\r\n");
    write_file(game / "b.asc", "plain\r\n");
    RunResult colour = run("--color=always A.ANS b.asc");
    EXPECT_EQ(colour.status, 0);
    EXPECT_EQ(colour.err, "");
    EXPECT_EQ(colour.out, "\x1b[31;49m▀\n" + reset + "plain\n");
    RunResult plain = run("--plain A.ANS b.asc");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "▀\nplain\n");
}

TEST_F(KsviewRun, NamesMatchWithoutRegardToCaseAndDashIsStandardInput) {
    write_file(game / "KStop5.ans", "top\r\n");
    RunResult result = run("--plain kstop5.ANS - KSTOP5.ANS", "\x16\x01\x03in\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "top\nin\ntop\n");
}

// Only a regular file is shown: a directory and a fifo (which no one writes: the run would wait
// for ever on its open) are refused as the file layer refuses them, beside a missing file.
TEST_F(KsviewRun, MissingFileIsReportedAndTheOthersAreStillShown) {
    write_file(game / "one", "1\r\n");
    write_file(game / "two", "2\r\n");
    fs::create_directory(game / "folder");
    ASSERT_EQ(mkfifo((game / "pipe").c_str(), 0644), 0);
    RunResult result = run("--plain one missing.ans folder pipe two");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "1\n2\n");
    EXPECT_EQ(result.err,
              "ksview: missing.ans: file not found\n"
              "ksview: folder: access denied\n"
              "ksview: pipe: access denied\n");
}

TEST_F(KsviewRun, HelpVersionAndRefusedArguments) {
    write_file(game / "f", "x");
    RunResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: ksview"), std::string::npos);
    RunResult version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ksview (Kestrel Shoals tools) 3.00\n");
    // Refused before anything is shown, wherever the bad option stands.
    EXPECT_EQ(help.out.substr(help.out.size() - 15), "See ksview(1).\n");
    for (const char* arguments : {"", "--colour f", "f -x", "--plain", "--color=sometimes f"}) {
        RunResult refused = run(arguments);
        EXPECT_EQ(refused.status, 64) << arguments;
        EXPECT_EQ(refused.out, "") << arguments;
        EXPECT_EQ(line_count(refused.err), 1) << arguments << ": " << refused.err;
    }
    // After "--" a name that starts with "-" is a file.
    write_file(game / "-x", "dash\r\n");
    RunResult dashed = run("--plain -- -x");
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, "dash\n");
}

// Runs ksview in dir with arguments, its standard output a pseudo-terminal, NO_COLOR set to
// no_color unless null; returns what the terminal received.
std::string run_on_terminal(const fs::path& dir, const std::vector<std::string>& arguments,
                            const char* no_color) {
    int terminal = -1, program_side = -1;
    if (openpty(&terminal, &program_side, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(program_side, F_SETFD, FD_CLOEXEC);
    RunOptions options;
    options.directory = dir.string();
    if (no_color)
        options.env = {"NO_COLOR=" + std::string(no_color)};
    else
        options.unset = {"NO_COLOR"};
    std::vector<std::string> argv = {ks_program("ksview")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t child = start_program(argv, options, -1, program_side, -1);
    close(program_side);
    if (child < 0) {
        close(terminal);
        return "ksview did not start";
    }
    std::string received;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0)  // EIO once the program has ended
        received.append(buffer, (size_t)got);
    close(terminal);
    wait_program(child);
    return received;
}

struct ColourChoiceCase {
    const char* options;
    const char* no_color;  // NO_COLOR's value, or null when unset
    bool on_terminal;
    bool coloured;
};

// Colours by default only on a terminal; --color (=always) everywhere, even with NO_COLOR;
// --color=never, --plain and a non-empty NO_COLOR never; an empty NO_COLOR counts as unset.
TEST_F(KsviewRun, ColoursOnlyOnATerminalUnlessAskedOtherwise) {
    const ColourChoiceCase cases[] = {
        {"", nullptr, false, false},
        {"--color=auto", nullptr, false, false},
        {"--color", nullptr, false, true},
        {"--color=always", "1", false, true},
        {"", nullptr, true, true},
        {"--color=auto", nullptr, true, true},
        {"", "1", true, false},
        {"", "", true, true},
        {"--color=never", nullptr, true, false},
        {"--plain", nullptr, true, false},
        {"--color=always --plain", nullptr, true, false},
        {"--color=always --color=never", nullptr, true, false},
    };
    write_file(game / "KStop5.ans", "\x16\x01\x04\xDF\r\n");
    for (const ColourChoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.options) +
                     (c.no_color ? " NO_COLOR=" + std::string(c.no_color) : "") +
                     (c.on_terminal ? " on a terminal" : " through a pipe"));
        std::string out;
        if (c.on_terminal) {
            std::vector<std::string> arguments;
            std::stringstream words(c.options);
            for (std::string word; words >> word;)
                arguments.push_back(word);
            arguments.push_back("KStop5.ans");
            out = run_on_terminal(game, arguments, c.no_color);
        } else {
            std::string env = c.no_color ? "NO_COLOR='" + std::string(c.no_color) + "' " : "";
            out = run_shell("cd '" + game.string() + "' && env -u NO_COLOR " + env + "'" +
                            ks_program("ksview") + "' " + c.options + " KStop5.ans | cat")
                      .out;
        }
        EXPECT_NE(out.find("▀"), std::string::npos) << out;
        EXPECT_EQ(out.find("\x1b[31;49m") != std::string::npos, c.coloured) << out;
        EXPECT_EQ(out.find(reset) != std::string::npos, c.coloured) << out;
    }
}

// A name's control bytes are shown escaped in the messages: a name holding an escape sequence
// that sets the terminal's title never reaches the terminal as one.
TEST_F(KsviewRun, NamesInMessagesAreEscaped) {
    RunResult result =
        run("--plain \"$(printf '\\033]0;owned\\007.ans')\" \"$(printf 'new\\nline')\"");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\a'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ksview: \\x1B]0;owned\\x07.ans: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ksview: new\\x0Aline: "), std::string::npos) << result.err;
    EXPECT_EQ(line_count(result.err), 2) << result.err;
}

// Output that cannot all be written is a failed write, never the end by a signal: under a
// file-size limit into a file (SIGXFSZ) and into a pipe whose reader goes after a few bytes
// (SIGPIPE), ksview stops with 74 and its one line that says why; the file holds the text up to
// the limit.
TEST_F(KsviewRun, OutputThatCannotBeWrittenIsReported) {
    const std::string text(1 << 20, 'A');
    write_file(game / "LONG.ASC", text + "\r\n");
    const fs::path shown = root / "shown.txt";
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        long long file_size_limit;
        std::string output_path;
        std::string message;
    };
    const std::string ksview = ks_program("ksview");
    const Case cases[] = {
        {"a file-size limit on the file written",
         {ksview, "--plain", "LONG.ASC"},
         8192,
         shown.string(),
         "ksview: standard output: File too large\n"},
        {"a reader that goes after 10 bytes",
         {"bash", "-c", "\"$0\" --plain LONG.ASC | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
          ksview},
         -1,
         "",
         "ksview: standard output: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.directory = game.string();
        options.file_size_limit = c.file_size_limit;
        options.output_path = c.output_path;
        RunResult r = run_caught(c.argv, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 74) << r.err;
        EXPECT_EQ(r.err, c.message);
        if (!c.output_path.empty()) {
            EXPECT_TRUE(read_file(c.output_path) == text.substr(0, (size_t)c.file_size_limit));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ksview on the files that ksmaint writes: a nightly run on Thursday 5 January 1995 in a game
// directory, then the bulletin and the news shown in colour and plain.

std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; i++)
        all += text;
    return all;
}

TEST_F(KsviewRun, ShowsTheBulletinAndTheNewsThatKsmaintWrites) {
    write_file(game / "KSPLAYER.DAT",
               player("Ann", 50, 7) + player("Zo\x89", 120, 12) + player("", 999, 1));
    std::string command = "cd '" + game.string() + "' && env -u COMSPEC " +
                          "ASAN_OPTIONS=verify_asan_link_order=0 faketime '1995-01-05 12:00:00' '" +
                          ks_program("ksmaint") + "' </dev/null";
    RunResult night = run_shell(command);
    ASSERT_EQ(night.status, 0) << night.out << night.err;

    const std::string red = "\x1b[31;49m", yellow = "\x1b[93;49m", cyan = "\x1b[36;49m";
    const std::string bar = repeated("▀", 79);
    const std::string header =
        "  RANK           NAME                            LOCATION        LEVEL        ";
    // Zoë is "Zo" and CP437 0x89; the name column is padded to 31 characters.
    const std::string row_1 =
        "   1            Zoë" + std::string(28, ' ') + "     12000 " + std::string(10, ' ') + "12";
    const std::string row_2 =
        "   2            Ann" + std::string(28, ' ') + "     5000  " + std::string(10, ' ') + "7";
    RunResult bulletin = run("--color KStop5.ans");
    EXPECT_EQ(bulletin.status, 0) << bulletin.err;
    EXPECT_EQ(bulletin.out, red + bar + "\n" + yellow + header + "\n" + red + bar + "\n" + cyan +
                                row_1 + "\n" + cyan + row_2 + "\n" + red + bar + "\n" + reset);
    RunResult plain_bulletin = run("--plain kstop5.ans");
    EXPECT_EQ(plain_bulletin.out,
              bar + "\n" + header + "\n" + bar + "\n" + row_1 + "\n" + row_2 + "\n" + bar + "\n");

    const std::string title = "     Kestrel Shoals News for", date = "        Thu, Jan 5, 1995";
    RunResult news = run("--color=always KSMSGTXT.ANS");
    EXPECT_EQ(news.status, 0) << news.err;
    EXPECT_EQ(news.out, "\n" + cyan + title + "\n" + yellow + date + "\n" + reset);
    // Both flavours of the news read alike without the colours.
    RunResult plain_news = run("--plain KSMSGTXT.ANS ksmsgtxt.asc");
    EXPECT_EQ(plain_news.out, repeated("\n" + title + "\n" + date + "\n", 2));
}

}  // namespace
