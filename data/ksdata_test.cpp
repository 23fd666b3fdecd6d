// ksdata_test.cpp: whole runs of build/bin/ksdata in a temporary game directory: the round trip
// of random records through CSV, the CSV's exact form, the import's refusals of bad input (the
// data file untouched), the check and the repair, the lock and a file renamed over the data file
// before it, the mode and owner kept, a full disk and a file-size limit, the end signals, pipes
// and a closed standard input, and the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data.h"
#include "locks.h"
#include "program_path.h"
#include "record_file.h"
#include "support/held_call.h"
#include "support/player_record.h"
#include "support/records.h"
#include "support/run.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string ksdata = ks_program("ksdata");

const std::string question_header = "question,answer1,answer2,answer3,answer4,answer5,correct\n";

// A question record: the texts' bytes as given (their length bytes too), zeros elsewhere.
std::string question(const std::string& text,
                     const std::vector<std::string>& answers = {"a", "b", "c", "d", "e"},
                     int16_t correct = 1) {
    std::string record(308, '\0');
    put_counted(record, 0, text);
    for (int i = 0; i < 5; i++)
        put_counted(record, 126 + 36 * i, answers[(size_t)i]);
    put_int16(record, 306, correct);
    return record;
}

// A description record.
std::string description(const std::string& text) {
    std::string record(181, '\0');
    put_counted(record, 0, text);
    return record;
}

// The game directory "game" and, beside it, the CSV inputs and the caught output.
class Ksdata : public GameDirTest {
protected:
    Ksdata() : GameDirTest("ksdata") {}

    // Runs ksdata with arguments in game, standard input from /dev/null.
    RunResult run(const std::string& arguments) {
        return run_shell("cd '" + game.string() + "' && '" + ksdata + "' " + arguments +
                         " </dev/null");
    }
    // Writes text as the CSV file root/in.csv, which game reaches as ../in.csv.
    void put_input(const std::string& text) { write_file(root / "in.csv", text); }
    std::string game_file(const std::string& name) { return read_file(game / name); }
};

// The record file as an import of its export gives it: each length byte clamped to its
// capacity, the bytes past each text zero.
std::string significant(const std::string& bytes, int record_size,
                        const std::vector<std::pair<int, int>>& texts) {
    std::string out(bytes.size(), '\0');
    for (size_t at = 0; at < bytes.size(); at += (size_t)record_size) {
        for (auto [offset, capacity] : texts) {
            int length = std::min((int)(uint8_t)bytes[at + offset], capacity);
            out[at + offset] = (char)length;
            out.replace(at + offset + 1, (size_t)length, bytes, at + offset + 1, (size_t)length);
        }
        if (record_size == 308)
            out.replace(at + 306, 2, bytes, at + 306, 2);
    }
    return out;
}

const std::vector<std::pair<int, int>> question_texts = {{0, 125},  {126, 35}, {162, 35},
                                                         {198, 35}, {234, 35}, {270, 35}};
const std::vector<std::pair<int, int>> description_texts = {{0, 180}};

// Random records whose texts hold every byte value: the first records run through 0 to 255 in
// their texts, the rest are random, lengths up to 255 (above the capacity too).
std::string random_records(int count, int record_size, std::mt19937& random) {
    std::string bytes((size_t)count * (size_t)record_size, '\0');
    for (char& b : bytes)
        b = (char)(random() & 0xFF);
    for (int i = 0; i < 256; i++)  // record 0 and 1 hold every byte in their first text
        bytes[(size_t)(i / 125) * (size_t)record_size + 1 + (size_t)(i % 125)] = (char)i;
    bytes[0] = (char)125;
    bytes[(size_t)record_size] = (char)125;
    bytes[(size_t)record_size * 2] = (char)6;
    return bytes;
}

TEST_F(Ksdata, RoundTripOfRandomRecordsGivesTheSignificantBytes) {
    std::mt19937 random(12);
    struct Case {
        const char* word;
        const char* file;
        int record_size;
        const std::vector<std::pair<int, int>>& texts;
    };
    for (const Case& c : {Case{"questions", "KSTRIVIA.DAT", 308, question_texts},
                          Case{"descriptions", "KSDESC.DAT", 181, description_texts}}) {
        const std::string original = random_records(400, c.record_size, random);
        write_file(game / c.file, original);
        RunResult exported = run(std::string("export ") + c.word + " -o ../in.csv");
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(line_count(read_file(root / "in.csv")), 401);
        fs::remove(game / c.file);
        RunResult imported = run(std::string("import ") + c.word + " ../in.csv");
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(game_file(c.file), significant(original, c.record_size, c.texts)) << c.word;
        EXPECT_EQ(names(), std::vector<std::string>{c.file});
        // And the import exports to the same text again.
        RunResult again = run(std::string("export ") + c.word);
        EXPECT_EQ(again.out, read_file(root / "in.csv"));
        fs::remove(game / c.file);
    }
}

TEST_F(Ksdata, ExportWritesGlyphsAndQuotesWhereNeeded) {
    struct Case {
        const char* what;
        std::string text;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"plain", "Gull Point", "Gull Point"},
        {"comma", "North, then east", "\"North, then east\""},
        {"quote doubled", "the \"Needle\"", "\"the \"\"Needle\"\"\""},
        {"blank at the start", " x", "\" x\""},
        {"blank at the end", "x ", "\"x \""},
        {"0x00 as U+2400, 0x20 as the blank", std::string("a\0b c", 5), "a␀b c"},
        {"control codes as glyphs", "\x01\x0D\x1B\x7F\x0A\x09", "☺♪←⌂◙○"},
        {"code page 437 above 127", "\x82\xE1\xB0\xFF", "éß░\u00A0"},
    };
    std::string file;
    for (const Case& c : cases)
        file += description(c.text);
    file += description("");
    std::string long_length = description("x");
    long_length[0] = (char)200;  // shown as the capacity, as the editor does
    file += long_length;
    write_file(game / "KSDESC.DAT", file);
    RunResult result = run("export descriptions");
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected = "description\n";
    for (const Case& c : cases)
        expected += c.field + "\n";
    expected += "\"\"\n";
    expected += "x";
    for (int i = 0; i < 179; i++)  // the zeros past "x", up to the capacity
        expected += "␀";
    expected += "\n";
    EXPECT_EQ(result.out, expected);
}

TEST_F(Ksdata, ExportOfPlayersIsReadOnly) {
    std::string ann = player("Ann", -20, 7);
    ann[player_at::nights_counter] = 3;
    std::string free_slot = player("Bob", 50, 2);
    free_slot[player_at::name] = 0;  // retired: a free slot whose name bytes remain
    std::string shown = player("Cy", 70000, -1);
    put_counted(shown, player_at::display_name, "Captain, Cy");
    shown[player_at::nights_counter] = (char)0xFF;  // nights -1
    shown[player_at::nights_counter + 1] = (char)0xFF;
    const std::string file = ann + free_slot + shown;
    write_file(game / "KSPLAYER.DAT", file);
    chmod((game / "KSPLAYER.DAT").c_str(), 0444);
    RunResult result = run("export players");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "record,name,display_name,location,level,nights,free\n"
              "0,Ann,,-20,7,3,no\n"
              "1,,,50,2,0,yes\n"
              "2,Cy,\"Captain, Cy\",70000,-1,-1,no\n");
    EXPECT_EQ(game_file("KSPLAYER.DAT"), file);
    // A partial last record: the whole ones are exported, the rest is named, status 1.
    write_file(game / "KSPLAYER.DAT", file + "xyz");
    result = run("export players");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(line_count(result.out), 4);
    EXPECT_NE(result.err.find("partial record of 3 bytes"), std::string::npos) << result.err;
    // A missing file is an error, not an empty export.
    result = run("export questions");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

TEST_F(Ksdata, ImportAppendsOrReplacesAndReadsEveryFormOfCsv) {
    const std::string old = question("Old one") + question("Old two");
    write_file(game / "kstrivia.dat", old);
    // CR LF, a byte order mark, quoted fields with commas, quotes and line-end-free glyphs,
    // no line end at the end.
    put_input("\xEF\xBB\xBF" +
              std::string("question,answer1,answer2,answer3,answer4,answer5,correct\r\n") +
              "\"Where, then?\",\"say \"\"yes\"\"\",b,,d,é☺␀,+5\r\n"
              "Next,1,2,3,4,5,-32768");
    RunResult result = run("import questions ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "kstrivia.dat: 2 questions appended, 4 in all\n");
    const std::string added =
        question("Where, then?", {"say \"yes\"", "b", "", "d", std::string("\x82\x01\0", 3)}, 5) +
        question("Next", {"1", "2", "3", "4", "5"}, -32768);
    EXPECT_EQ(game_file("kstrivia.dat"), old + added);
    EXPECT_EQ(names(), std::vector<std::string>{"kstrivia.dat"});
    // --replace from standard input.
    result =
        run_shell("cd '" + game.string() + "' && printf '" +
                  question_header.substr(0, question_header.size() - 1) +
                  "\\nOnly,a,b,c,d,e,32767\\n' | '" + ksdata + "' import questions --replace -");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "kstrivia.dat: replaced by 1 question\n");
    EXPECT_EQ(game_file("kstrivia.dat"), question("Only", {"a", "b", "c", "d", "e"}, 32767));
    // A correct answer outside 1 to 5 is taken, with a warning that names the row.
    put_input(question_header + "Q,a,b,c,d,e,0\n");
    result = run("import descriptions ../in.csv");
    EXPECT_EQ(result.status, 1) << "the header is the questions'";
    result = run("import questions ../in.csv");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.err,
        "ksdata: ../in.csv line 2, column 7 (correct): 0 is not the number of an answer (1 to 5); "
        "taken as it is\n");
    EXPECT_EQ(game_file("kstrivia.dat").substr(308), question("Q", {"a", "b", "c", "d", "e"}, 0));
}

// A spreadsheet saves an empty cell as an empty line: between rows it is an empty description,
// so that every later one keeps its record number; empty lines after the last row are no rows.
// The lines of later rows are counted with the empty ones.
TEST_F(Ksdata, AnEmptyLineBetweenDescriptionsIsAnEmptyOne) {
    put_input("description\r\n\r\nSecond\r\n\r\n\r\nFifth\r\n\r\n\r\n");
    RunResult result = run("import descriptions ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "KSDESC.DAT: 5 descriptions appended, 5 in all\n");
    const std::string five = description("") + description("Second") + description("") +
                             description("") + description("Fifth");
    EXPECT_EQ(game_file("KSDESC.DAT"), five);
    result = run("export descriptions");
    EXPECT_EQ(result.out, "description\n\"\"\nSecond\n\"\"\n\"\"\nFifth\n");
    put_input("description\n\n\nThird\n\nFi\"fth\n");
    result = run("import descriptions ../in.csv");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err.rfind("ksdata: ../in.csv line 6, column 1 (description): a double quote", 0), 0u)
        << result.err;
    EXPECT_EQ(game_file("KSDESC.DAT"), five);
}

TEST_F(Ksdata, CutKeepsTheFirstCharactersOfLongTexts) {
    put_input(question_header + std::string(130, 'q') + "," + std::string(40, 'a') +
              ",b,c,d,e,1\n");
    RunResult refused = run("import questions ../in.csv");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(file_exists(game / "KSTRIVIA.DAT"));
    RunResult result = run("import questions --cut ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "KSTRIVIA.DAT: 1 question appended, 1 in all (2 texts cut)\n");
    EXPECT_EQ(game_file("KSTRIVIA.DAT"),
              question(std::string(125, 'q'), {std::string(35, 'a'), "b", "c", "d", "e"}));
}

// Appends rows of questions, as CSV and as records, that make the next row start offset bytes
// before the end of a block of the reader (csv_buffer_size): rows of ASCII text, long runs of it.
void pad_to_block_end(std::string& csv, std::string& records, size_t offset,
                      const std::string& line_end) {
    const std::string rest = ",a,b,c,d,e,1" + line_end;
    for (;;) {
        size_t block_end =
            (csv.size() + offset) / csv_buffer_size * csv_buffer_size + csv_buffer_size;
        size_t left = block_end - offset - csv.size();
        bool last = left > rest.size() && left <= rest.size() + 125;  // one row fills it
        size_t length = last ? left - rest.size() : 99;
        csv += std::string(length, 'p') + rest;
        records += question(std::string(length, 'p'));
        if (last)
            return;
    }
}

// The reader takes its input a block at a time and runs of plain glyphs eight bytes at a time,
// byte by byte only where it must. Each field of the table is put at every place across a block's
// end (each of its bytes and those after it the first of a block), after long runs of ASCII: the
// import gives its bytes, and the export the same CSV again.
TEST_F(Ksdata, FieldsAcrossTheReadersBlockEndsRoundTrip) {
    struct Case {
        const char* what;
        std::string field;  // as the export writes it
        std::string text;   // its CP437 bytes
    };
    const std::vector<Case> cases = {
        {"ASCII runs beside glyphs of two and three bytes", "aaaaaaaaaaé═␀bbbbbbbbb☺xé",
         std::string("aaaaaaaaaa\x82\xCD\0bbbbbbbbb\x01x\x82", 25)},
        {"doubled quotes and a comma in quotes", "\"x\"\"y,z\"\"\"\"w\"", "x\"y,z\"\"w"},
        {"one glyph", "░", "\xB0"},
        {"blanks at the ends in quotes", "\" é \"", " \x82 "},
        {"an empty field", "", ""},
    };
    for (const std::string line_end : {"\n", "\r\n"}) {
        std::string csv = question_header.substr(0, question_header.size() - 1) + line_end;
        std::string records;
        for (const Case& c : cases) {
            const std::string row = c.field + ",a,b,c,d,e,1" + line_end;
            for (size_t offset = 0; offset < row.size(); offset++) {
                pad_to_block_end(csv, records, offset, line_end);
                csv += row;
                records += question(c.text);
            }
        }
        put_input(csv);
        fs::remove(game / "KSTRIVIA.DAT");
        RunResult imported = run("import questions ../in.csv");
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.err, "");
        const std::string file = game_file("KSTRIVIA.DAT");
        ASSERT_EQ(file.size(), records.size());
        for (size_t at = 0; at < records.size(); at += 308)
            ASSERT_EQ(file.substr(at, 308), records.substr(at, 308))
                << "record " << at / 308 << " of the input with line ends of " << line_end.size()
                << " bytes";
        RunResult exported = run("export questions -o ../out.csv");
        ASSERT_EQ(exported.status, 0) << exported.err;
        std::string expected;  // the CSV with LF line ends
        for (size_t at = 0; at < csv.size(); at++)
            if (csv[at] != '\r')
                expected += csv[at];
        EXPECT_TRUE(read_file(root / "out.csv") == expected);
    }
}

// An input that ends without a line end, in a block that the read did not fill, ends in the
// last field: the reader takes nothing of what an earlier block left in its buffer past the end.
TEST_F(Ksdata, TheLastFieldEndsWhereTheInputDoes) {
    for (size_t length = 1; length <= 9; length++) {
        std::string csv = "description\n", records;
        while (csv.size() < csv_buffer_size + 200) {
            csv += std::string(99, 'p') + "\n";
            records += description(std::string(99, 'p'));
        }
        const std::string last = std::string("laST-ONE!").substr(0, length);
        csv += last;
        records += description(last);
        put_input(csv);
        fs::remove(game / "KSDESC.DAT");
        RunResult imported = run("import descriptions ../in.csv");
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_TRUE(game_file("KSDESC.DAT") == records) << "a last field of " << length << " bytes";
        RunResult exported = run("export descriptions");
        EXPECT_TRUE(exported.out == csv + "\n") << "a last field of " << length << " bytes";
    }
}

// A bad byte that ends the reader's run, at a block's end or after long runs of glyphs, is named
// at its line and column with its character counted as the byte-by-byte reading counts it.
TEST_F(Ksdata, BadBytesAfterLongRunsAndAtBlockEndsAreNamedInPlace) {
    struct Case {
        const char* what;
        const char* options;
        std::string before, bad;  // the field: the bad bytes after a run of text
        std::string words;        // the message after the place
    };
    const std::string run_of_40(40, 'a');
    std::string glyphs;
    for (int i = 0; i < 10; i++)
        glyphs += "é═";
    const std::vector<Case> cases = {
        {"a Latin-1 byte", "", run_of_40, "\xE9x",
         "invalid UTF-8 at character 41 (byte 0xE9, which is é in Latin-1); save the file as "
         "UTF-8"},
        {"a character cut short", "", run_of_40, "\xE2\x95x",
         "invalid UTF-8 at character 41 (byte 0x78)"},
        {"a byte that only continues", "", glyphs, "\x95",
         "invalid UTF-8 at character 21 (byte 0x95, as Latin-1 and Windows-1252 write text); save "
         "the file as "
         "UTF-8"},
        {"a control character", "", run_of_40, "\t",
         "character 41 is the control character U+0009, not a glyph (the glyph of the byte 0x09 is "
         "U+25CB)"},
        {"no glyph after glyphs", "", glyphs, "€",
         "character 21, U+20AC, has no glyph in code page 437"},
        {"a quote in a plain field", "", run_of_40, "\"",
         "a double quote inside a field that does not begin with one"},
        {"characters counted past those kept", "", std::string(299, 'q'), "q",
         "300 characters, more than the 125 the column holds (--cut keeps the first ones)"},
        {"--fill: a key code past those kept", " --fill", std::string(259, 'q'), "♪",
         "character 260 is the code 0x0D, which the editor's text entry takes as a key; import it "
         "without "
         "--fill"},
    };
    const std::string kept = question("Kept");
    for (const Case& c : cases)
        for (size_t bad_at :
             {(size_t)0, (size_t)1, (size_t)2, (size_t)9}) {  // bytes of the bad ones
                                                              // before the block's end
            std::string csv = question_header, records;
            pad_to_block_end(csv, records, c.before.size() + bad_at, "\n");
            const int64_t line = line_count(csv) + 1;
            csv += c.before + c.bad + ",a,b,c,d,e,1\n";
            put_input(csv);
            write_file(game / "KSTRIVIA.DAT", kept);
            RunResult result = run(std::string("import questions") + c.options + " ../in.csv");
            EXPECT_EQ(result.status, 1) << c.what;
            EXPECT_EQ(result.err, "ksdata: ../in.csv line " + std::to_string(line) +
                                      ", column 1 (question): " + c.words +
                                      "; KSTRIVIA.DAT is unchanged\n")
                << c.what << ", " << bad_at << " bytes before the block's end";
            EXPECT_EQ(game_file("KSTRIVIA.DAT"), kept) << c.what;
        }
}

// Every bad input ends the import with one line naming the line and the column, status 1, and
// the data file as it was, with nothing left beside it.
TEST_F(Ksdata, BadInputIsRefusedWithLineAndColumnAndChangesNothing) {
    struct Case {
        const char* what;
        std::string arguments;
        std::string input;
        std::string place;  // expected in the message
    };
    const std::string h = question_header;
    const std::string good = "Good,a,b,c,d,e,1\n";
    const std::vector<Case> cases = {
        {"no header at all", "questions", "", "line 1, column 1 (question)"},
        {"wrong header name", "questions",
         "question,answer1,answer2,answer3,answer4,answer5,right\n", "line 1, column 7"},
        {"header of another file", "descriptions", h, "line 1, column 1 (description)"},
        {"header with a column too many", "questions", h.substr(0, h.size() - 1) + ",x\n",
         "line 1, column 8"},
        {"a field too few", "questions", h + good + "Q,a,b,c,d,e\n",
         "line 3, column 7 (correct): 6 fields"},
        {"a field too many", "questions", h + "Q,a,b,c,d,e,1,9\n", "line 2, column 8: 8 fields"},
        {"invalid UTF-8", "questions", h + "Q,a\xC3(,b,c,d,e,1\n",
         "line 2, column 2 (answer1): invalid UTF-8"},
        {"overlong UTF-8: no Latin-1 hint", "questions", h + "Q,a,\xC0\xAF,c,d,e,1\n",
         "line 2, column 3 (answer2): invalid UTF-8 at character 1 (byte 0xC0); KSTRIVIA.DAT is "
         "unchanged"},
        {"UTF-8 cut short", "questions", h + "Q,a,b,\xE2\x94,d,e,1\n",
         "line 2, column 4 (answer3): invalid UTF-8"},
        {"UTF-16 surrogate", "questions", h + "\xED\xA0\x80,a,b,c,d,e,1\n",
         "line 2, column 1 (question): invalid UTF-8"},
        {"no glyph in code page 437", "questions", h + good + "Q,a,b,c,€,e,1\n",
         "line 3, column 5 (answer4): character 1, U+20AC"},
        {"a raw TAB is not a glyph", "questions", h + "Q\tx,a,b,c,d,e,1\n",
         "line 2, column 1 (question): character 2 is the control character U+0009"},
        {"a line break (LF) inside quotes", "questions", h + "\"Q\nx\",a,b,c,d,e,1\n",
         "line 2, column 1 (question): the quoted field holds a line break, which a text cannot "
         "hold"},
        {"a line break (CR LF) inside quotes", "questions", h + good + "Q,\"a\r\nx\",b,c,d,e,1\r\n",
         "line 3, column 2 (answer1): the quoted field holds a line break, which a text cannot "
         "hold"},
        {"a quote never closed before the next row", "questions", h + "\"Q,a,b,c,d,e,1\n" + good,
         "line 2, column 1 (question): the quoted field holds a line break"},
        {"a quote never closed", "questions", h + "Q,a,b,c,d,e,\"1",
         "line 2, column 7 (correct): the input ends inside a quoted field"},
        {"a quote inside a plain field", "questions", h + "Q,a\"b,b,c,d,e,1\n",
         "line 2, column 2 (answer1): a double quote"},
        {"text after a closing quote", "questions", h + "\"Q\"x,a,b,c,d,e,1\n",
         "line 2, column 1 (question): text after the closing quote"},
        {"a CR alone", "questions", h + "Q,a,b,c,d,e,1\rQ,a,b,c,d,e,1\n",
         "line 2, column 7 (correct): a CR"},
        {"question too long", "questions", h + std::string(126, 'q') + ",a,b,c,d,e,1\n",
         "line 2, column 1 (question): 126 characters, more than the 125"},
        {"answer too long", "questions",
         h + good + good + "Q,a,b,c,d," + std::string(36, 'e') + ",1\n",
         "line 4, column 6 (answer5): 36 characters, more than the 35"},
        {"description too long", "descriptions", "description\n" + std::string(181, 'd') + "\n",
         "line 2, column 1 (description): 181 characters, more than the 180"},
        {"correct not a number", "questions", h + "Q,a,b,c,d,e,x\n",
         "line 2, column 7 (correct): not an integer"},
        {"correct with a fraction", "questions", h + "Q,a,b,c,d,e,3.0\n",
         "line 2, column 7 (correct): not an integer"},
        {"correct empty", "questions", h + "Q,a,b,c,d,e,\n",
         "line 2, column 7 (correct): not an integer"},
        {"correct with a blank", "questions", h + "Q,a,b,c,d,e, 3\n",
         "line 2, column 7 (correct): not an integer"},
        {"correct above int16", "questions", h + "Q,a,b,c,d,e,32768\n",
         "line 2, column 7 (correct): not an integer from -32768 to 32767"},
        {"correct below int16", "questions", h + "Q,a,b,c,d,e,-32769\n",
         "line 2, column 7 (correct): not an integer"},
        {"correct far above", "questions", h + "Q,a,b,c,d,e,99999999999999999999\n",
         "line 2, column 7 (correct): not an integer"},
        {"--fill: a key code in the text", "questions --fill", h + "Q♪x,a,b,c,d,e,1\n",
         "line 2, column 1 (question): character 2 is the code 0x0D"},
        {"--fill: too long once filled", "questions --fill",
         h + std::string(75, 'q') + " " + std::string(46, 'r') + ",a,b,c,d,e,1\n",
         "line 2, column 1 (question): 126 characters once its first row is filled, more than the "
         "125 the "
         "column holds (--cut keeps the first ones)"},
        {"--fill: a description too long once filled", "descriptions --fill",
         "description\n" + std::string(75, 'd') + " " + std::string(101, 'd') + "\n",
         "line 2, column 1 (description): 181 characters once its first row is filled, more than "
         "the 180"},
        {"an empty line between rows of questions", "questions", h + good + "\r\n" + good,
         "line 3, column 2 (answer1): an empty line: 1 field where the header has 7"},
        // What a spreadsheet saved otherwise than as UTF-8 CSV: the hint at the cause.
        {"UTF-16 with its byte order mark", "questions", std::string("\xFF\xFEq\0u\0", 6),
         "line 1, column 1 (question): the input is UTF-16 (it begins with the byte order mark of "
         "UTF-16); "
         "save it as UTF-8"},
        {"big-endian UTF-16", "descriptions", std::string("\xFE\xFF\0d\0e", 6),
         "line 1, column 1 (description): the input is UTF-16"},
        {"Latin-1 before a comma", "questions", h + good + "Caf\xE9,a,b,c,d,e,1\n",
         "line 3, column 1 (question): invalid UTF-8 at character 4 (byte 0xE9, which is é in "
         "Latin-1); "
         "save the file as UTF-8"},
        {"Latin-1 inside a word", "questions", h + "Q,M\xFCller,b,c,d,e,1\n",
         "line 2, column 2 (answer1): invalid UTF-8 at character 2 (byte 0xFC, which is ü in "
         "Latin-1); save "
         "the file as UTF-8"},
        {"Latin-1 before a letter", "descriptions", "description\nna\xEFve\n",
         "line 2, column 1 (description): invalid UTF-8 at character 3 (byte 0xEF, which is ï in "
         "Latin-1)"},
        {"Latin-1 at the end of a quoted field", "questions", h + "\"Q\",\"\xA3\",b,c,d,e,1\n",
         "line 2, column 2 (answer1): invalid UTF-8 at character 1 (byte 0xA3, which is £ in "
         "Latin-1)"},
        {"Windows-1252 quotes", "descriptions", "description\n\x93Hi\x94\n",
         "line 2, column 1 (description): invalid UTF-8 at character 1 (byte 0x93, as Latin-1 and "
         "Windows-1252 write text); save the file as UTF-8"},
        {"a header separated by semicolons", "questions",
         "question;answer1;answer2;answer3;answer4;answer5;correct\n",
         "line 1, column 1 (question): the header row must be "
         "question,answer1,answer2,answer3,answer4,answer5,correct; its fields are separated by "
         "semicolons: use commas"},
        {"a quoted header separated by semicolons", "questions", "\"question\";\"answer1\"\n",
         "line 1, column 1 (question): a semicolon after the closing quote of a field; use commas "
         "between "
         "the fields"},
    };
    const std::string questions = question("Kept one") + question("Kept two");
    const std::string descriptions = description("Kept");
    for (const Case& c : cases) {
        write_file(game / "KSTRIVIA.DAT", questions);
        write_file(game / "KSDESC.DAT", descriptions);
        put_input(c.input);
        RunResult result = run("import " + c.arguments + " ../in.csv");
        EXPECT_EQ(result.status, 1) << c.what << ": " << result.err;
        EXPECT_EQ(line_count(result.err), 1) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.rfind("ksdata: ../in.csv " + c.place, 0), 0u)
            << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(game_file("KSTRIVIA.DAT"), questions) << c.what;
        EXPECT_EQ(game_file("KSDESC.DAT"), descriptions) << c.what;
        EXPECT_EQ(names(), (std::vector<std::string>{"KSDESC.DAT", "KSTRIVIA.DAT"})) << c.what;
    }
}

TEST_F(Ksdata, ImportRefusesLockedFilesAndPartialRecords) {
    const std::string questions = question("Kept");
    write_file(game / "KSTRIVIA.DAT", questions);
    put_input(question_header + "Q,a,b,c,d,e,1\n");
    write_file(game / "KSTRIVIA.DAT", questions + "cut");
    {
        // The lock ksedit holds while its file is open (taken here by the editor's own routine):
        // import and repair give up at once.
        static RecordFile held;
        ASSERT_EQ(open_existing(held, (game / "KSTRIVIA.DAT").c_str(), 308), 0);
        ASSERT_EQ(lock_record_file(held), 0);
        for (const char* arguments :
             {"import questions --replace ../in.csv", "repair KSTRIVIA.DAT"}) {
            RunResult result = run(arguments);
            EXPECT_EQ(result.status, 5) << arguments;
            EXPECT_NE(result.err.find("KSTRIVIA.DAT is locked"), std::string::npos) << result.err;
        }
        ASSERT_EQ(close(held), 0);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"KSTRIVIA.DAT"});
    // A file that ends in a partial record takes no append, but may be replaced.
    RunResult result = run("import questions ../in.csv");
    EXPECT_EQ(result.status, 100);
    EXPECT_NE(result.err.find("partial record of 3 bytes"), std::string::npos) << result.err;
    EXPECT_EQ(game_file("KSTRIVIA.DAT"), questions + "cut");
    result = run("import questions --replace ../in.csv");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(game_file("KSTRIVIA.DAT"), question("Q"));
}

// Whether another process holds a write lock on the file at path (false when it cannot be opened).
bool write_locked_by_another(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool locked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return locked;
}

// An import into a data file that does not exist yet makes it at once and holds its lock while
// it reads its input: a second import meanwhile is turned away, instead of both making a file and
// the later one's replacing the earlier's rows.
TEST_F(Ksdata, ImportIntoANewFileHoldsItFromTheStart) {
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    RunOptions options;
    options.directory = game.string();
    pid_t first = start_program({ksdata, "import", "descriptions", "-"}, options, input[0], -1, -1);
    ASSERT_GT(first, 0);
    close(input[0]);
    // The file is made before it is locked: wait for the lock, not for the name.
    ASSERT_TRUE(wait_until([&] { return write_locked_by_another(game / "KSDESC.DAT"); }, 5000, 10));
    put_input("description\nSecond\n");
    RunResult second = run("import descriptions ../in.csv");
    EXPECT_EQ(second.status, 5);
    EXPECT_NE(second.err.find("KSDESC.DAT is locked"), std::string::npos) << second.err;
    const std::string rows = "description\nFirst\n";
    ASSERT_EQ(write(input[1], rows.data(), rows.size()), (ssize_t)rows.size());
    close(input[1]);
    EXPECT_EQ(wait_program(first), 0);
    EXPECT_EQ(game_file("KSDESC.DAT"), description("First"));
    EXPECT_EQ(names(), std::vector<std::string>{"KSDESC.DAT"});
}

// A run held between the open of its data file and the lock (strace delays the lock) while
// another run renames its new version over that file and ends: the held run must then find that
// its file has no name any more and work on the one the name leads to now. Without that look it
// would append to, or cut, the file that was replaced, and the other run's rows would be lost
// though both said they were done.
TEST_F(Ksdata, AFileRenamedOverTheDataFileBeforeItsLockLosesNothing) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    struct Case {
        const char* what;
        const char* file;
        std::string before;
        std::string held_arguments, held_input;  // the run held at its lock, and its CSV
        std::string other_arguments, other_input;
        std::string after;     // the data file at the end
        std::string held_out;  // what the held run says it did
    };
    const std::string d = "description\n";
    const std::vector<Case> cases = {
        {"two appends of questions", "KSTRIVIA.DAT", question("Old"),
         "import questions ../held.csv", question_header + "Held,a,b,c,d,e,1\n",
         "import questions ../other.csv", question_header + "Other,a,b,c,d,e,2\n",
         question("Old") + question("Other", {"a", "b", "c", "d", "e"}, 2) + question("Held"),
         "KSTRIVIA.DAT: 1 question appended, 3 in all\n"},
        {"two appends of descriptions", "KSDESC.DAT", description("Old"),
         "import descriptions ../held.csv", d + "Held\n", "import descriptions ../other.csv",
         d + "Other\n", description("Old") + description("Other") + description("Held"),
         "KSDESC.DAT: 1 description appended, 3 in all\n"},
        {"an append while another import replaces the file", "KSTRIVIA.DAT", question("Old"),
         "import questions ../held.csv", question_header + "Held,a,b,c,d,e,1\n",
         "import questions --replace ../other.csv", question_header + "Other,a,b,c,d,e,1\n",
         question("Other") + question("Held"), "KSTRIVIA.DAT: 1 question appended, 2 in all\n"},
        {"a repair while an import replaces the file", "KSTRIVIA.DAT", question("Old") + "cut",
         "repair KSTRIVIA.DAT", "", "import questions --replace ../other.csv",
         question_header + "Other,a,b,c,d,e,1\n", question("Other"),
         "KSTRIVIA.DAT: 1 whole records and no partial one; nothing changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        fs::create_directory(game);
        write_file(game / c.file, c.before);
        write_file(root / "held.csv", c.held_input);
        write_file(root / "other.csv", c.other_input);
        const std::string log = (root / "held.log").string();
        std::string command = "cd " + shell_quote(game.string()) + " && exec " +
                              held_call_command("fcntl", 1, c.file, (game / c.file).string(), log) +
                              shell_quote(ksdata) + " " + c.held_arguments;
        RunOptions options;
        options.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work under ptrace
        int out = open((root / "held.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open((root / "held.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t held = start_program({"/bin/sh", "-c", command}, options, -1, out, err);
        close(out);
        close(err);
        ASSERT_GT(held, 0);
        ASSERT_TRUE(wait_call_held(log, "fcntl", 1)) << read_file(log);
        RunResult other = run(c.other_arguments);
        EXPECT_EQ(other.status, 0)
            << other.err << "the other run must get the lock while the held one waits";
        EXPECT_TRUE(release_held_call(held));
        EXPECT_EQ(wait_program(held), 0) << read_file(root / "held.err");
        EXPECT_EQ(read_file(root / "held.out"), c.held_out);
        EXPECT_EQ(game_file(c.file), c.after);
        EXPECT_EQ(names(), std::vector<std::string>{c.file}) << "no temp and no .tail left";
    }
}

// A data file whose name leads to another file each time it has been opened (a program renames
// a new version over it again and again) is refused after a few tries, with status 5 and a line
// that says so, rather than an import into a file that is gone.
TEST_F(Ksdata, ADataFileThatKeepsBeingReplacedIsRefused) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    write_file(game / "KSTRIVIA.DAT", question("First"));
    put_input(question_header + "Mine,a,b,c,d,e,1\n");
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        for (int i = 0; !stop; i++) {
            write_file(root / "next.dat", question("Replacement " + std::to_string(i)));
            fs::rename(root / "next.dat", game / "KSTRIVIA.DAT");
            usleep(2000);
        }
    });
    // Every open of the data file waits 0.3 s once it has returned, so that the name has been
    // replaced by the time the lock is taken, even on a loaded machine.
    RunOptions options;
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    RunResult result = run_shell("cd " + shell_quote(game.string()) +
                                     " && strace -qq -o /dev/null -P KSTRIVIA.DAT " +
                                     "-e trace=openat -e inject=openat:delay_exit=300000:when=1+ " +
                                     shell_quote(ksdata) + " import questions ../in.csv",
                                 options);
    stop = true;
    replacer.join();
    EXPECT_EQ(result.status, 5) << result.err;
    std::string ksdata_lines;  // without strace's own
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("strace: ", 0) != 0)
            ksdata_lines += line + "\n";
    EXPECT_EQ(
        ksdata_lines,
        "ksdata: KSTRIVIA.DAT kept being replaced by another program while it was opened; nothing "
        "imported\n");
    EXPECT_EQ(result.out, "");
    std::string left = game_file("KSTRIVIA.DAT");
    EXPECT_EQ(left.size(), 308u) << "only the replacer's own file";
    EXPECT_EQ(left.substr(1, 11), "Replacement");
    EXPECT_EQ(names(), std::vector<std::string>{"KSTRIVIA.DAT"});
}

// A write beyond the file-size limit (ulimit -f) fails as a full disk: the command ends with one
// line and status 101 rather than dying of SIGXFSZ, no temp is left, and the data file is as it
// was (an import into a new file leaves none).
TEST_F(Ksdata, AFileSizeLimitFailsAsAFullDiskAndChangesNothing) {
    std::string questions;
    for (int i = 0; i < 100; i++)
        questions += question("Question " + std::to_string(i));
    std::string rows = question_header;
    for (int i = 0; i < 300; i++)
        rows += "New " + std::to_string(i) + ",a,b,c,d,e,2\n";
    struct Case {
        const char* what;
        bool file_there;
        std::vector<std::string> arguments;
        long long limit;
        std::string line;  // standard error
    };
    const std::vector<Case> cases = {
        {"an import",
         true,
         {"import", "questions", "../in.csv"},
         40000,
         "ksdata: KSTRIVIA.DAT: disk write error (disk full); the file is unchanged\n"},
        {"an import into a new file",
         false,
         {"import", "questions", "../in.csv"},
         40000,
         "ksdata: KSTRIVIA.DAT: disk write error (disk full); the file is unchanged\n"},
        {"an export to a file",
         true,
         {"export", "questions", "-o", "../out.csv"},
         1000,
         "ksdata: ../out.csv: disk write error (disk full)\n"},
    };
    put_input(rows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(game / "KSTRIVIA.DAT");
        if (c.file_there)
            write_file(game / "KSTRIVIA.DAT", questions);
        std::vector<std::string> argv = {ksdata};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.directory = game.string();
        options.file_size_limit = c.limit;
        RunResult result = run_caught(argv, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.out, "");
        if (c.file_there) {
            EXPECT_EQ(game_file("KSTRIVIA.DAT"), questions);
            EXPECT_EQ(names(), std::vector<std::string>{"KSTRIVIA.DAT"});
        } else {
            EXPECT_EQ(names(), std::vector<std::string>{});
        }
    }
}

// export -o writes a new file beside FILE and puts it in FILE's place only when it is whole: an
// export that fails (here beyond the file-size limit) leaves the earlier FILE as it was, with no
// temp beside it; a whole one replaces it, its mode, owner and group kept. A path of one of its
// own descriptors is written as that stream.
TEST_F(Ksdata, ExportToAFileReplacesItOnlyWhenWhole) {
    std::string questions;
    for (int i = 0; i < 100; i++)
        questions += question(std::string(100, 'q') + std::to_string(i));
    write_file(game / "KSTRIVIA.DAT", questions);
    const std::string earlier(7497, 'e');
    const fs::path out = root / "out.csv";
    write_file(out, earlier);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    bool root_user = geteuid() == 0;
    if (root_user) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    const std::vector<std::string> entries = directory_entries(root.string());
    RunOptions options;
    options.directory = game.string();
    options.file_size_limit = 4096;
    RunResult result = run_caught({ksdata, "export", "questions", "-o", "../out.csv"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "ksdata: ../out.csv: disk write error (disk full)\n");
    EXPECT_EQ(read_file(out), earlier);
    EXPECT_EQ(directory_entries(root.string()), entries) << "no temp left";
    result = run("export questions -o ../out.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string csv = run("export questions").out;
    EXPECT_GT(csv.size(), 4096u);
    EXPECT_EQ(read_file(out), csv);
    EXPECT_EQ(directory_entries(root.string()), entries);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root_user) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    result = run("export questions -o /dev/stdout");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, csv);
}

// In a directory without any of the game's files (the wrong one) check and export say so, with
// the hint, rather than report a clean check or a lone missing file; nothing is made.
TEST_F(Ksdata, TheWrongDirectoryIsSaidToBeOne) {
    struct Case {
        const char* arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"check",
         "ksdata: no game file here (none of KSTRIVIA.DAT, KSDESC.DAT, KSPLAYER.DAT, the news and "
         "the "
         "bulletin); is this the game directory?\n"},
        {"export questions",
         "ksdata: KSTRIVIA.DAT: file not found (is this the game directory?)\n"},
        {"export players -o ../out.csv",
         "ksdata: KSPLAYER.DAT: file not found (is this the game directory?)\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.arguments;
    }
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_FALSE(file_exists(root / "out.csv"));
}

// SIGTERM, SIGHUP or SIGINT while an import waits for its input ends it by that signal, and takes
// with it the temp and, when the import made the data file, that file: the directory is as it was.
// A data file that another program put in the place of the one made is left alone.
TEST_F(Ksdata, AnImportEndedBySignalLeavesNoTempAndNoFileItMade) {
    struct Case {
        int signal;
        bool file_there;
        bool made_file_replaced;  // another empty file renamed over the one the import made
    };
    const std::vector<Case> cases = {
        {SIGTERM, true, false},  {SIGHUP, true, false},  {SIGINT, true, false},
        {SIGTERM, false, false}, {SIGHUP, false, false}, {SIGINT, false, false},
        {SIGTERM, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) +
                     (c.file_there ? ", file there" : ", no file") +
                     (c.made_file_replaced ? ", the file made replaced" : ""));
        fs::remove_all(game);
        fs::create_directory(game);
        if (c.file_there)
            write_file(game / "KSDESC.DAT", description("Kept"));
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        RunOptions options;
        options.directory = game.string();
        pid_t pid =
            start_program({ksdata, "import", "descriptions", "-"}, options, input[0], -1, -1);
        close(input[0]);
        ASSERT_GT(pid, 0);
        const std::string some = "description\nHalf";  // a row not yet ended: the import waits
        ASSERT_EQ(write(input[1], some.data(), some.size()), (ssize_t)some.size());
        auto temp_there = [&] {
            for (const std::string& name : names())
                if (name.rfind(".kstmp-", 0) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(wait_until(temp_there, 10000));
        if (c.made_file_replaced) {
            write_file(root / "other.dat", "");
            fs::rename(root / "other.dat", game / "KSDESC.DAT");
        }
        ASSERT_EQ(kill(pid, c.signal), 0);
        int ended_by = 0;
        EXPECT_EQ(wait_program(pid, &ended_by), -1);
        EXPECT_EQ(ended_by, c.signal);
        close(input[1]);
        if (c.file_there || c.made_file_replaced) {
            EXPECT_EQ(names(), std::vector<std::string>{"KSDESC.DAT"});
            EXPECT_EQ(game_file("KSDESC.DAT"), c.file_there ? description("Kept") : "");
        } else {
            EXPECT_EQ(names(), std::vector<std::string>{});
        }
    }
}

// Output to a reader that has gone (a pipe into head) ends the export, without a line, status 74,
// rather than by SIGPIPE.
TEST_F(Ksdata, ExportIntoAPipeWhoseReaderHasGoneEndsQuietly) {
    std::string descriptions;
    for (int i = 0; i < 5000; i++)
        descriptions += description(std::string(170, 'd') + std::to_string(i));
    write_file(game / "KSDESC.DAT", descriptions);
    RunResult result = run_shell(
        "cd " + shell_quote(game.string()) + " && bash -c " +
        shell_quote(shell_quote(ksdata) + " export descriptions 2>../err | head -c 10 >/dev/null; "
                                          "echo ${PIPESTATUS[0]}"));
    EXPECT_EQ(result.out, "74\n");
    EXPECT_EQ(read_file(root / "err"), "");
    EXPECT_EQ(game_file("KSDESC.DAT"), descriptions);
}

// The input given as a path to a pipe (a shell's process substitution, /dev/stdin) is read as a
// stream, as standard input is; a closed standard input, or a descriptor path of none that is
// open, is said to be so, and nothing is made.
TEST_F(Ksdata, PipesGivenAsPathsAreReadAndAClosedInputIsNamed) {
    struct Case {
        const char* what;
        std::string command;  // for bash, in game
        int status;
        std::string out, err;
    };
    const std::string rows = "printf 'description\\nPiped\\n'";
    const std::vector<Case> cases = {
        {"process substitution", shell_quote(ksdata) + " import descriptions <(" + rows + ")", 0,
         "KSDESC.DAT: 1 description appended, 1 in all\n", ""},
        {"/dev/stdin from a pipe",
         rows + " | " + shell_quote(ksdata) + " import descriptions /dev/stdin", 0,
         "KSDESC.DAT: 1 description appended, 1 in all\n", ""},
        {"standard input closed", shell_quote(ksdata) + " import descriptions - 0<&-", 103, "",
         "ksdata: standard input is closed; nothing imported\n"},
        {"standard input open only for writing",
         shell_quote(ksdata) + " import descriptions - 0>../w", 103, "",
         "ksdata: standard input is open only for writing; nothing imported\n"},
        {"a descriptor that is not open", shell_quote(ksdata) + " import descriptions /dev/fd/9",
         103, "", "ksdata: /dev/fd/9: descriptor 9 is not open; nothing imported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(game / "KSDESC.DAT");
        RunResult result = run_shell("cd " + shell_quote(game.string()) + " && exec bash -c " +
                                     shell_quote(c.command));
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(game_file("KSDESC.DAT"), description("Piped"));
        } else {
            EXPECT_EQ(names(), std::vector<std::string>{});
        }
    }
}

TEST_F(Ksdata, ImportKeepsModeAndOwner) {
    write_file(game / "KSDESC.DAT", description("old"));
    ASSERT_EQ(chmod((game / "KSDESC.DAT").c_str(), 0640), 0);
    bool root_user = geteuid() == 0;
    if (root_user) {
        ASSERT_EQ(chown((game / "KSDESC.DAT").c_str(), 65534, 65534), 0);
    }
    put_input("description\nnew\n");
    RunResult result = run("import descriptions ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat st;
    ASSERT_EQ(stat((game / "KSDESC.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root_user) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(game_file("KSDESC.DAT"), description("old") + description("new"));
    // A link to the data file stays a link; the file it names gets the records.
    fs::create_directory(root / "real");
    fs::rename(game / "KSDESC.DAT", root / "real" / "desc.dat");
    fs::create_symlink("../real/desc.dat", game / "KSDESC.DAT");
    result = run("import descriptions --replace ../in.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(game / "KSDESC.DAT"));
    EXPECT_EQ(read_file(root / "real" / "desc.dat"), description("new"));
}

// A full disk under an import leaves the data file as it was and no temp beside it.
TEST_F(Ksdata, FailedWriteOnAFullDiskChangesNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (mount("tmpfs", game.c_str(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "this machine does not allow a tmpfs mount";
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{game};
    std::string old;
    for (int i = 0; i < 100; i++)
        old += question("Question " + std::to_string(i));
    write_file(game / "KSTRIVIA.DAT", old);
    std::string input = question_header;
    for (int i = 0; i < 300; i++)
        input += "New " + std::to_string(i) + ",a,b,c,d,e,2\n";
    put_input(input);
    RunResult result = run("import questions ../in.csv");
    EXPECT_EQ(result.status, 101);
    EXPECT_NE(result.err.find("disk write error (disk full); the file is unchanged"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(game_file("KSTRIVIA.DAT"), old);
    EXPECT_EQ(names(), std::vector<std::string>{"KSTRIVIA.DAT"});
    // With room again, the same import goes through.
    put_input(question_header + "Fits,a,b,c,d,e,2\n");
    result = run("import questions ../in.csv");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::file_size(game / "KSTRIVIA.DAT"), 101u * 308u);
}

TEST_F(Ksdata, CheckReportsEveryFindingAndRepairCutsThePartialRecord) {
    std::string long_question = question("x");
    long_question[126 + 36] = (char)36;  // answer2 above 35
    std::string bad_correct = question("y", {"a", "b", "c", "d", "e"}, 9);
    const std::string questions = question("fine") + long_question + bad_correct;
    write_file(game / "KSTRIVIA.DAT", questions + std::string(100, 'p'));
    std::string long_description = description("z");
    long_description[0] = (char)181;
    write_file(game / "KSDESC.DAT", description("fine") + long_description);
    std::string long_name = player("Ann", 5, 1);
    long_name[0] = (char)61;
    long_name[89] = (char)41;
    write_file(game / "KSPLAYER.DAT", player("Bob", 1, 1) + long_name + "12345");
    write_file(game / "KSMSGTXT.ANS", "news\r\nno end");
    write_file(game / "ksmsgtxt.asc",
               "news\r\n\x1A"
               "after the end");
    write_file(game / "KStop5.ans", "top\n");
    RunResult result = run("check");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(
        result.out,
        "KSTRIVIA.DAT record 1: the length byte of answer2 is 36, above its capacity 35\n"
        "KSTRIVIA.DAT record 2: the correct answer 9 is not 1 to 5\n"
        "KSTRIVIA.DAT: 1024 bytes, 3 whole records of 308 and a partial one of 100 bytes "
        "(\"ksdata repair KSTRIVIA.DAT\" cuts it off)\n"
        "KSDESC.DAT record 1: the length byte of description is 181, above its capacity 180\n"
        "KSPLAYER.DAT record 1: the length byte of name is 61, above its capacity 60\n"
        "KSPLAYER.DAT record 1: the length byte of display_name is 41, above its capacity 40\n"
        "KSPLAYER.DAT: 277 bytes, 2 whole records of 136 and a partial one of 5 bytes "
        "(\"ksdata repair KSPLAYER.DAT\" cuts it off)\n"
        "KSMSGTXT.ANS: the last line has no CR LF\n"
        "KStop5.ans: the last line has no CR LF\n"
        "ksdata check: 6 files read, 9 findings\n");
    // The repair cuts off exactly the partial record, saved beside; the long length bytes stay.
    struct Repair {
        std::string file, whole, tail;
    };
    for (const Repair& r : {Repair{"KSTRIVIA.DAT", questions, std::string(100, 'p')},
                            Repair{"KSPLAYER.DAT", player("Bob", 1, 1) + long_name, "12345"}}) {
        result = run("repair " + r.file);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("saved to " + r.file + ".tail and cut off"), std::string::npos)
            << result.out;
        EXPECT_EQ(game_file(r.file), r.whole);
        EXPECT_EQ(game_file(r.file + ".tail"), r.tail);
    }
    // Without a partial record nothing changes; an existing tail, in any case, is never written over.
    result = run("repair kstrivia.dat");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "KSTRIVIA.DAT: 3 whole records and no partial one; nothing changed\n");
    write_file(game / "KSDESC.DAT", description("fine") + "ab");
    write_file(game / "ksdesc.dat.TAIL", "older");
    result = run("repair KSDESC.DAT");
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_EQ(game_file("KSDESC.DAT"), description("fine") + "ab");
    EXPECT_EQ(game_file("ksdesc.dat.TAIL"), "older");
    fs::remove(game / "ksdesc.dat.TAIL");
    write_file(game / "KSDESC.DAT", description("fine"));
    write_file(game / "KSMSGTXT.ANS", "news\r\n");
    write_file(game / "KStop5.ans", "");
    result = run("check");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(line_count(result.out), 5)
        << result.out << "the long length bytes and the correct answer are left";
    // A data file that cannot be read is status 2, the others are still checked.
    fs::remove(game / "KSDESC.DAT");
    fs::create_directory(game / "KSDESC.DAT");
    result = run("check");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("KSDESC.DAT: could not be read"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("KSPLAYER.DAT record 1"), std::string::npos) << result.out;
}

// A tail that cannot be written, made durable or put under its name (each call failed by strace)
// leaves the data file as it was and neither a tail nor a temp: the cut bytes are only ever cut
// once their copy is on the disk.
TEST_F(Ksdata, RepairWhoseTailFailsChangesNothing) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    struct Fault {
        const char* call;
        const char* error;
        int status;
    };
    const std::string damaged = description("fine") + "ab";
    for (const Fault& f : {Fault{"write", "ENOSPC", 101}, Fault{"fsync", "EIO", 160},
                           Fault{"renameat2", "EIO", 160}}) {
        SCOPED_TRACE(f.call);
        write_file(game / "KSDESC.DAT", damaged);
        RunOptions options;
        options.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work under ptrace
        RunResult result =
            run_shell("cd '" + game.string() + "' && strace -f -o /dev/null -e trace=" + f.call +
                          " -e inject=" + f.call + ":error=" + f.error + ":when=1 '" + ksdata +
                          "' repair KSDESC.DAT </dev/null",
                      options);
        EXPECT_EQ(result.status, f.status) << result.err;
        EXPECT_NE(result.err.find("KSDESC.DAT.tail"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing changed"), std::string::npos) << result.err;
        EXPECT_EQ(game_file("KSDESC.DAT"), damaged);
        EXPECT_EQ(names(), std::vector<std::string>{"KSDESC.DAT"}) << "no tail and no temp left";
    }
}

TEST_F(Ksdata, CheckOfACleanDirectory) {
    write_file(game / "KSTRIVIA.DAT", question("fine"));
    write_file(game / "KSYESTER.Asc", "yesterday\r\n");
    RunResult result = run("check");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "ksdata check: 2 files read, 0 findings\n");
}

TEST_F(Ksdata, BadCommandLinesAreRefusedBeforeAnyFile) {
    write_file(game / "KSPLAYER.DAT", player("Ann", 1, 1) + "x");
    for (const char* arguments :
         {"", "export", "export bogus", "export questions extra", "export questions -o",
          "export players --fill", "import players ../in.csv", "import questions",
          "import questions a b", "import questions --bogus a", "import questions -o x a",
          "check now", "repair", "repair NEW.DAT", "repair a b", "Export questions"}) {
        RunResult result = run(arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
        EXPECT_EQ(line_count(result.err), 1) << arguments << ": " << result.err;
        EXPECT_EQ(result.err.rfind("ksdata: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"KSPLAYER.DAT"});
    EXPECT_EQ(game_file("KSPLAYER.DAT"), player("Ann", 1, 1) + "x");
    // Export never writes over the file it reads.
    RunResult result = run("export players -o ksplayer.dat");
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(game_file("KSPLAYER.DAT"), player("Ann", 1, 1) + "x");
}

}  // namespace
