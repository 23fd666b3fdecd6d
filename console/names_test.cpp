// names_test.cpp: file names matched without regard to case, by resolve_name itself and through
// the file operations that use it.
#include "console.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

class NamesTest : public TempDirTest {};

std::string resolved(const char* name, size_t size = file_name_size) {
    char out[file_name_size] = "unchanged";
    resolve_name(name, out, size);
    return out;
}

TEST_F(NamesTest, ResolvesAgainstTheDirectory) {
    for (const char* name : {"KsPlayer.Dat", "ST1.tmp", "st1.tmp", "aB", "Ab", "lower.txt"})
        write_file(name, name);
    mkdir("Sub", 0755);
    write_file("Sub/File.TXT", "f");
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"KSPLAYER.DAT", "KsPlayer.Dat"},
        {"ksplayer.dat", "KsPlayer.Dat"},
        {"KsPlayer.Dat", "KsPlayer.Dat"},
        {"ST1.tmp", "ST1.tmp"},        // two match: the exact spelling wins
        {"st1.tmp", "st1.tmp"},
        {"St1.TMP", "ST1.tmp"},        // two match, neither exactly: the lowest in byte order
        {"AB", "Ab"},
        {"LOWER.TXT", "lower.txt"},
        {"NEW.DAT", "NEW.DAT"},        // nothing matches: as given
        {"KSPLAYER.DA", "KSPLAYER.DA"},
        {"KSPLAYER.DATX", "KSPLAYER.DATX"},
        {"Sub/FILE.txt", "Sub/File.TXT"},
        {"./ksplayer.DAT", "./KsPlayer.Dat"},
        {"nodir/ksplayer.dat", "nodir/ksplayer.dat"},
        {"", ""},
        {".", "."},
        {"Sub/", "Sub/"},
    };
    for (auto& c : cases)
        EXPECT_EQ(resolved(c.name), c.expected) << c.name;
    std::string absolute = dir + "/LOWER.TXT";
    EXPECT_EQ(resolved(absolute.c_str()), dir + "/lower.txt");
    EXPECT_EQ(resolved("KSPLAYER.DAT", 12), "") << "does not fit: no name at all";
}

TEST_F(NamesTest, FindsAMatchAmongManyEntries) {
    // Enough entries that the directory is read in several blocks.
    for (int i = 0; i < 3000; i++)
        write_file("entry_with_a_rather_long_name_number_" + std::to_string(i) + ".dat", "");
    for (int i : {0, 777, 1500, 2222, 2999}) {
        std::string upper = "ENTRY_WITH_A_RATHER_LONG_NAME_NUMBER_" + std::to_string(i) + ".DAT";
        EXPECT_EQ(resolved(upper.c_str()), "entry_with_a_rather_long_name_number_" + std::to_string(i) + ".dat");
    }
}

TEST_F(NamesTest, FileOperationsUseTheMatchingEntry) {
    write_file("KsPlayer.Dat", "ABCD");
    write_file("ksmsgtxt.asc", "news\r\n");
    auto f = std::make_unique<RecordFile>();
    auto t = std::make_unique<TextFile>();
    uint8_t record[4];
    ASSERT_EQ(open_existing(*f, "KSPLAYER.DAT", 4), 0);
    ASSERT_EQ(read_record(*f, record), 0);
    EXPECT_EQ(std::string((char*)record, 4), "ABCD");
    ASSERT_EQ(close(*f), 0);

    ASSERT_EQ(open_read(*t, "KSMSGTXT.ASC"), 0);
    uint8_t line[81];
    ASSERT_EQ(read_line(*t, line, 80), 0);
    EXPECT_EQ(std::string((char*)line + 1, line[0]), "news");
    ASSERT_EQ(close(*t), 0);

    // Creating an existing file in another case empties that file; a new file keeps the
    // spelling given.
    ASSERT_EQ(create_empty(*f, "ksplayer.dat", 4), 0);
    ASSERT_EQ(close(*f), 0);
    ASSERT_EQ(create(*t, "KSMSGTXT.ANS"), 0);
    ASSERT_EQ(close(*t), 0);
    ASSERT_EQ(create_empty(*f, "NEW.DAT", 4), 0);
    ASSERT_EQ(close(*f), 0);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"KSMSGTXT.ANS", "KsPlayer.Dat", "NEW.DAT", "ksmsgtxt.asc"}));
    EXPECT_EQ(file_size("KsPlayer.Dat"), 0);

    EXPECT_EQ(rename_to("new.dat", "KSPLAYER.DAT"), 5);
    ASSERT_EQ(erase("KSPLAYER.DAT"), 0);
    ASSERT_EQ(rename_to("new.dat", "KSPLAYER.DAT"), 0);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"KSMSGTXT.ANS", "KSPLAYER.DAT", "ksmsgtxt.asc"}));
}

}  // namespace
