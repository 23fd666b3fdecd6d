// names_test.cpp: file names matched without regard to case, by resolve_name itself and through
// the file operations that use it, and resolved one component at a time (resolve_place): the
// links on the way followed only where their owner may be trusted, loops and long chains ended,
// the last part matched in the directory reached, and that directory held whatever is put under
// its name afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "names.h"
#include "open_file.h"
#include "record_file.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "text_file.h"

namespace {

class NamesTest : public TempDirTest {};

std::string resolved(const char* name, size_t size = file_name_size) {
    char out[file_name_size] = "unchanged";
    (void)resolve_name(name, out, size);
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
        {"ST1.tmp", "ST1.tmp"},  // two match: the exact spelling wins
        {"st1.tmp", "st1.tmp"},
        {"St1.TMP", "ST1.tmp"},  // two match, neither exactly: the lowest in byte order
        {"AB", "Ab"},
        {"LOWER.TXT", "lower.txt"},
        {"NEW.DAT", "NEW.DAT"},  // nothing matches: as given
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
        EXPECT_EQ(resolved(upper.c_str()),
                  "entry_with_a_rather_long_name_number_" + std::to_string(i) + ".dat");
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
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"KSMSGTXT.ANS", "KsPlayer.Dat",
                                                             "NEW.DAT", "ksmsgtxt.asc"}));
    EXPECT_EQ(file_size("KsPlayer.Dat"), 0);
}

// Another user, for the links planted by someone else (root only).
constexpr uid_t other_user = 4242;

// The identity of what path names (lstat), to compare with a place's directory.
std::pair<dev_t, ino_t> identity_of(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

std::pair<dev_t, ino_t> identity_of(int fd) {
    struct stat st = {};
    fstat(fd, &st);
    return {st.st_dev, st.st_ino};
}

// Makes a link at name to target, owned by owner.
void make_link(const char* target, const char* name, uid_t owner) {
    ASSERT_EQ(symlink(target, name), 0) << name;
    ASSERT_EQ(lchown(name, owner, (gid_t)-1), 0) << name;
}

// A name resolved, or refused: the code, and on success the directory reached (by its path here)
// and the entry's spelling in it.
struct PlaceCase {
    const char* what;
    std::string name;
    bool follow_last;
    int code;
    const char* directory;
    const char* base;
    bool planted;  // a case that needs another user's link (root only)
};

TEST_F(NamesTest, ResolvePlaceFollowsOnlyTrustedLinksOnTheWay) {
    mkdir("real", 0755);
    mkdir("real/Inner", 0755);
    write_file("real/Inner/File.TXT", "the file");
    mkdir("shared", 0777);
    chmod("shared", 0777);  // others may write it: the rule for links applies
    bool root = geteuid() == 0;
    make_link("../real", "shared/mine", geteuid());
    make_link("mine/Inner/File.TXT", "shared/to_file", geteuid());
    make_link("loop2", "shared/loop1", geteuid());
    make_link("loop1", "shared/loop2", geteuid());
    // A chain of links, each to the next, the last to the file: max_link_steps of them are
    // followed, one more is a loop.
    for (int i = 1; i <= max_link_steps; i++) {
        std::string next =
            i == max_link_steps ? "../real/Inner/File.TXT" : "chain" + std::to_string(i + 1);
        make_link(next.c_str(), ("shared/chain" + std::to_string(i)).c_str(), geteuid());
    }
    make_link("chain1", "shared/chain0", geteuid());
    std::string long_text(240, 'x');
    make_link(long_text.c_str(), "shared/long", geteuid());
    if (root) {
        make_link("../real", "shared/planted", other_user);
        make_link("../real/Inner/File.TXT", "shared/planted_file", other_user);
        // The links of a directory's owner are trusted as the kernel trusts them.
        mkdir("theirs", 0777);
        chmod("theirs", 0777);
        ASSERT_EQ(chown("theirs", other_user, (gid_t)-1), 0);
        make_link("../real", "theirs/owners", other_user);
        // In a directory no one else may write, any link is as good as the directory.
        mkdir("closed", 0755);
        make_link("../real", "closed/anyones", other_user);
    }
    const PlaceCase cases[] = {
        {"plain", "real/Inner/File.TXT", true, 0, "real/Inner", "File.TXT", false},
        {"absolute", dir + "/real/Inner/File.TXT", true, 0, "real/Inner", "File.TXT", false},
        {"the last part in another case", "real/Inner/file.txt", true, 0, "real/Inner", "File.TXT",
         false},
        {"only the last part without regard to case", "REAL/Inner/File.TXT", true, 3, nullptr,
         nullptr, false},
        {"absent: the spelling given", "real/Inner/New.Txt", true, 0, "real/Inner", "New.Txt",
         false},
        {"my link on the way", "shared/mine/Inner/FILE.TXT", true, 0, "real/Inner", "File.TXT",
         false},
        {"my link last", "shared/to_file", true, 0, "real/Inner", "File.TXT", false},
        {"my link last, not followed", "shared/to_file", false, 0, "shared", "to_file", false},
        {"a loop", "shared/loop1/x", true, 3, nullptr, nullptr, false},
        {"a loop last", "shared/loop1", true, 3, nullptr, nullptr, false},
        {"max_link_steps links", "shared/chain1", true, 0, "real/Inner", "File.TXT", false},
        {"one link more", "shared/chain0", true, 3, nullptr, nullptr, false},
        {"a link whose text makes the name too long", "shared/long/" + std::string(20, 'y'), true,
         3, nullptr, nullptr, false},
        {"a name too long", std::string(300, 'n'), true, 3, nullptr, nullptr, false},
        {"a missing directory", "nodir/x", true, 3, nullptr, nullptr, false},
        {"a file in the way", "real/Inner/File.TXT/x", true, 3, nullptr, nullptr, false},
        {"another's link on the way", "shared/planted/Inner/File.TXT", true, 5, nullptr, nullptr,
         true},
        {"another's link last", "shared/planted_file", true, 5, nullptr, nullptr, true},
        {"another's link last, not followed", "shared/PLANTED_FILE", false, 0, "shared",
         "planted_file", true},
        {"the directory owner's link", "theirs/owners/Inner/File.TXT", true, 0, "real/Inner",
         "File.TXT", true},
        {"any link where no one else writes", "closed/anyones/Inner/File.TXT", true, 0,
         "real/Inner", "File.TXT", true},
    };
    for (const PlaceCase& c : cases) {
        if (c.planted && !root)
            continue;
        SCOPED_TRACE(c.what);
        Place place;
        int code = resolve_place(c.name.c_str(), c.follow_last, &place);
        EXPECT_EQ(code, c.code);
        if (code != 0 || c.code != 0) {
            EXPECT_EQ(place.dir_fd, -1);
            continue;
        }
        EXPECT_GE(place.dir_fd, 3);
        EXPECT_EQ(identity_of(place.dir_fd), identity_of(c.directory));
        EXPECT_STREQ(place.base, c.base);
        EXPECT_EQ(place.exists, file_exists(std::string(c.directory) + "/" + c.base) ||
                                    link_exists(std::string(c.directory) + "/" + c.base));
        close_place(&place);
    }
    if (!root)
        GTEST_SKIP() << "planting another user's link needs root";
}

// resolve_name says what kept it from a spelling: nothing for a name that no entry matches or
// whose directory is missing (its use says so), 3 for a name without room, and the refusal of a
// link on the way (5, the name left as given), which a caller must not get past by using the name.
TEST_F(NamesTest, ResolveNameReportsWhatStopsIt) {
    write_file("KsPlayer.Dat", "");
    mkdir("real", 0755);
    write_file("real/File.TXT", "");
    mkdir("shared", 0777);
    chmod("shared", 0777);
    bool root = geteuid() == 0;
    if (root)
        make_link("../real", "shared/planted", other_user);
    struct {
        const char* name;
        size_t size;
        int code;
        const char* spelling;
        bool planted;
    } cases[] = {
        {"KSPLAYER.DAT", file_name_size, 0, "KsPlayer.Dat", false},
        {"NEW.DAT", file_name_size, 0, "NEW.DAT", false},
        {"nodir/x", file_name_size, 0, "nodir/x", false},
        {"KSPLAYER.DAT", 12, 3, "", false},
        {"shared/planted/FILE.TXT", file_name_size, 5, "shared/planted/FILE.TXT", true},
    };
    for (const auto& c : cases) {
        if (c.planted && !root)
            continue;
        SCOPED_TRACE(c.name);
        char out[file_name_size] = "unchanged";
        EXPECT_EQ(resolve_name(c.name, out, c.size), c.code);
        EXPECT_STREQ(out, c.spelling);
    }
    if (!root)
        GTEST_SKIP() << "planting another user's link needs root";
}

// What was resolved is what is opened: a directory put under the name on the way after the
// resolution changes nothing for the place, which still holds the directory it reached.
TEST_F(NamesTest, APlaceKeepsItsDirectoryWhateverIsPutUnderItsName) {
    mkdir("news", 0755);
    write_file("news/today.ans", "the game's news");
    mkdir("secret", 0700);
    write_file("secret/today.ans", "root:*:");
    Place place;
    ASSERT_EQ(resolve_place("news/TODAY.ANS", true, &place), 0);
    ASSERT_EQ(rename("news", "news.old"), 0);
    ASSERT_EQ(symlink("secret", "news"), 0);
    int fd;
    ASSERT_EQ(open_regular_at(place.dir_fd, place.base, O_RDONLY, &fd, nullptr), 0);
    char bytes[64] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes - 1), 15);
    EXPECT_STREQ(bytes, "the game's news");
    close(fd);
    close_place(&place);
}

}  // namespace
