// install_test.cpp: installs this build tree into a temporary prefix (cmake --install) and runs
// the installed programs: ksmaint in a game directory without COMSPEC (so that it must find the
// kscmd installed beside it), ksview --plain on the bulletin it wrote, and kscmd's COPY; the
// installed manual pages name that prefix, and the sample game directory installed as the
// examples is one ksmaint runs in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "program_path.h"
#include "support/player_record.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The installed tree, made once for all the tests of this file.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = new ScopedTempDir("ks_install");
        root = temp->path();
        prefix = root / "prefix";
        installed =
            run_shell("cmake --install '" KS_BUILD_DIR "' --prefix '" + prefix.string() + "'");
    }
    static void TearDownTestSuite() { delete temp; }

    void SetUp() override {
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        game = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directory(game);
    }

    // Runs an installed program in the game directory, COMSPEC unset, on 5 January 1995; its
    // its standard output and error are kept for out() and err().
    int run(const std::string& program, const std::string& arguments = "") {
        std::string command =
            "cd '" + game.string() + "' && env -u COMSPEC " +
            "ASAN_OPTIONS=verify_asan_link_order=0 " + "faketime '1995-01-05 12:00:00' '" +
            (prefix / "bin" / program).string() + "' " + arguments + " </dev/null";
        last = run_shell(command);
        return last.status;
    }
    std::string out() { return last.out; }
    std::string err() { return last.err; }

    static ScopedTempDir* temp;
    static fs::path root, prefix;
    static RunResult installed;
    RunResult last;
    fs::path game;
};

fs::path InstalledTree::root, InstalledTree::prefix;
ScopedTempDir* InstalledTree::temp = nullptr;
RunResult InstalledTree::installed;

TEST_F(InstalledTree, ProgramsManualPagesAndScheduleAreInPlace) {
    for (const char* program : {"ksedit", "ksmaint", "kscmd", "ksview", "ksdata"}) {
        fs::path path = prefix / "bin" / program;
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(access(path.c_str(), X_OK), 0) << path;
    }
    for (const char* page : {"man1/ksedit.1.gz", "man1/kscmd.1.gz", "man1/ksview.1.gz",
                             "man1/ksdata.1.gz", "man8/ksmaint.8.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/man" / page)) << page;
    // The schedule examples and the template units name the ksmaint of this prefix.
    const std::string installed_ksmaint = (prefix / "bin/ksmaint").string();
    for (const char* file :
         {"share/doc/kestrel-shoals/ksmaint.service", "share/doc/kestrel-shoals/ksmaint.timer",
          "share/doc/kestrel-shoals/ksmaint.crontab", "lib/systemd/system/ksmaint@.service",
          "lib/systemd/system/ksmaint@.timer"}) {
        std::string text = read_file(prefix / file);
        EXPECT_NE(text, "") << file;
        EXPECT_EQ(text.find('@' + std::string("KS_")), std::string::npos) << file;
        EXPECT_EQ(text.find("/usr/local/bin"), std::string::npos) << file;
        if (std::string(file).find("timer") == std::string::npos) {
            EXPECT_NE(text.find(installed_ksmaint), std::string::npos) << file;
        }
    }
    EXPECT_NE(read_file(prefix / "lib/systemd/system/ksmaint@.service").find("WorkingDirectory=%f"),
              std::string::npos);
    // man finds the pages in the installed tree by name and section.
    EXPECT_EQ(run_shell("man -M '" + (prefix / "share/man").string() + "' -w 8 ksmaint").status, 0);
}

// The installed manual pages name the programs of this prefix, never /usr/local/bin (the
// source's own); ksmaint(8) describes the template units; every SEE ALSO names ksdata(1); the
// copyright and the changelog name all five tools.
TEST_F(InstalledTree, ManualPagesNameThePrefixAndTheTools) {
    const std::string bin = (prefix / "bin").string() + "/";
    for (const char* page : {"man1/ksedit.1.gz", "man1/kscmd.1.gz", "man1/ksview.1.gz",
                             "man1/ksdata.1.gz", "man8/ksmaint.8.gz"}) {
        SCOPED_TRACE(page);
        RunResult text = run_shell("zcat '" + (prefix / "share/man" / page).string() + "'");
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out.find("/usr/local/bin"), std::string::npos);
        size_t see_also = text.out.find(".SH SEE ALSO");
        ASSERT_NE(see_also, std::string::npos);
        if (std::string(page) != "man1/ksdata.1.gz") {
            EXPECT_NE(text.out.find(".BR ksdata (1)", see_also), std::string::npos);
        }
        if (std::string(page) == "man8/ksmaint.8.gz") {
            EXPECT_NE(text.out.find("ExecStart=" + bin + "ksmaint"), std::string::npos);
            EXPECT_NE(text.out.find(".B " + bin + "ksmaint"), std::string::npos);
            EXPECT_NE(text.out.find("ksmaint@.timer"), std::string::npos);
        }
    }
    RunResult changelog =
        run_shell("zcat '" + (prefix / "share/doc/kestrel-shoals/changelog.gz").string() + "'");
    const std::string copyright = read_file(prefix / "share/doc/kestrel-shoals/copyright");
    for (const char* tool : {"ksedit", "ksmaint", "kscmd", "ksview", "ksdata"}) {
        EXPECT_NE(copyright.find(tool), std::string::npos) << tool;
        EXPECT_NE(changelog.out.find(tool), std::string::npos) << tool;
    }
}

// The examples are the sample game directory, file for file; copied into a game directory as
// the README says, they are one that ksmaint runs a night in.
TEST_F(InstalledTree, ExamplesAreTheSampleGameDirectory) {
    const fs::path examples = prefix / "share/doc/kestrel-shoals/examples";
    const fs::path sample = KS_SOURCE_DIR "/tests/data/demo";
    EXPECT_EQ(directory_entries(examples.string()), directory_entries(sample.string()));
    for (const std::string& name : directory_entries(sample.string())) {
        EXPECT_EQ(read_file(examples / name), read_file(sample / name)) << name;
        EXPECT_EQ(fs::status(examples / name).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read)
            << name;
    }
    ASSERT_EQ(run_shell("cp '" + examples.string() + "'/* '" + game.string() + "'/").status, 0);
    ASSERT_EQ(run("ksmaint"), 0) << out() << err();
    EXPECT_NE(read_file(game / "KSMSGTXT.ANS").find("Thu, Jan 5, 1995"), std::string::npos);
    EXPECT_EQ(read_file(game / "KSYESTER.ANS"), read_file(sample / "KSMSGTXT.ANS"));
}

// Without COMSPEC the installed ksmaint runs the installed kscmd: the news are copied to
// yesterday's files and the bulletin is sorted; ksview shows that bulletin.
TEST_F(InstalledTree, KsmaintUsesTheKscmdBesideItAndKsviewShowsTheBulletin) {
    write_file(game / "KSPLAYER.DAT", player("Ann", 50, 7) + player("Bob", 120, 12));
    const std::string old_news = "\r\nold news\r\n";
    write_file(game / "KSMSGTXT.ANS", old_news);
    write_file(game / "ksmsgtxt.asc", old_news);
    ASSERT_EQ(run("ksmaint"), 0) << out() << err();
    EXPECT_EQ(read_file(game / "KSYESTER.ANS"), old_news);
    EXPECT_EQ(read_file(game / "KSYESTER.Asc"), old_news);

    ASSERT_EQ(run("ksview", "--plain KStop5.ans"), 0) << err();
    std::string bar;
    for (int i = 0; i < 79; i++)
        bar += "▀";
    const std::string header =
        "  RANK           NAME                            LOCATION        LEVEL        ";
    const std::string blanks28(28, ' '), blanks10(10, ' ');
    EXPECT_EQ(out(), bar + "\n" + header + "\n" + bar + "\n" + "   1            Bob" + blanks28 +
                         "     12000 " + blanks10 + "12\n" + "   2            Ann" + blanks28 +
                         "     5000  " + blanks10 + "7\n" + bar + "\n");
    EXPECT_EQ(err(), "");
}

TEST_F(InstalledTree, KscmdCopies) {
    write_file(game / "Source.TXT", "line 1\r\nline 2\r\n");
    ASSERT_EQ(run("kscmd", "/c copy source.txt target.txt"), 0) << out() << err();
    EXPECT_EQ(read_file(game / "target.txt"), "line 1\r\nline 2\r\n");
    EXPECT_EQ(out(), "");
}

}  // namespace
