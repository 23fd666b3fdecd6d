// name_checks_test.cpp: entries that differ only in case, and the cause that check_access_cause
// gives for each kind of refusal (those that need root skip without it).
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "files.h"
#include "name_checks.h"
#include "result_codes.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class NameChecks : public TempDirTest {};

// The names looked for in the tables below.
const char* const looked_for[] = {"KSPLAYER.DAT", "ST1.TMP"};

TEST_F(NameChecks, CaseTwinsAreTheTwoLowestSpellingsOfTheFirstNameThatHasTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::string first, second;
    };
    const Case cases[] = {
        {"no entries", {}, "", ""},
        {"one spelling of each", {"ksplayer.dat", "St1.Tmp"}, "", ""},
        {"two of the player file",
         {"ksplayer.dat", "KSPLAYER.DAT"},
         "KSPLAYER.DAT",
         "ksplayer.dat"},
        {"three of the sort input", {"st1.tmp", "St1.tmp", "ST1.tmp"}, "ST1.tmp", "St1.tmp"},
        {"names that only look alike", {"ST1.tmp", "ST1.tmpx", "st1.tm", "ST1_tmp"}, "", ""},
        {"both have two: the first name's",
         {"st1.tmp", "ST1.tmp", "ksplayer.dat", "KSPLAYER.DAT"},
         "KSPLAYER.DAT",
         "ksplayer.dat"},
        {"a directory is an entry too", {"ST1.tmp", "dir:st1.TMP"}, "ST1.tmp", "st1.TMP"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string sub = "case" + std::to_string(i);
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        ASSERT_EQ(chdir(sub.c_str()), 0);
        for (const std::string& entry : c.entries) {
            if (entry.rfind("dir:", 0) == 0)
                ASSERT_EQ(mkdir(entry.substr(4).c_str(), 0755), 0);
            else
                write_file(entry, "bytes\r\n");
        }
        char first[file_name_size] = "x", second[file_name_size] = "x";
        EXPECT_EQ(find_case_twins(looked_for, 2, first, second), 0);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        ASSERT_EQ(chdir(".."), 0);
    }
}

// The code and cause of check_access_cause for name, as a pair to compare.
std::pair<int, AccessCause> checked(const char* name, int mode) {
    AccessCause cause = AccessCause::other;
    int code = check_access_cause(name, mode, &cause);
    return {code, cause};
}

TEST_F(NameChecks, EachRefusalHasItsCause) {
    write_file("file", "a regular file\r\n");
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    ASSERT_EQ(mkdir("adir", 0755), 0);
    ASSERT_EQ(symlink("/dev/null", "device"), 0);  // this user's own link: followed, to a device
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(sock, (const sockaddr*)&address, sizeof address), 0);
    struct Case {
        const char* name;
        int mode;
        int code;
        AccessCause cause;
    };
    const Case cases[] = {
        {"missing", W_OK, 0, AccessCause::none},     {"file", R_OK | W_OK, 0, AccessCause::none},
        {"FILE", R_OK | W_OK, 0, AccessCause::none}, {"fifo", R_OK, 5, AccessCause::fifo},
        {"adir", W_OK, 5, AccessCause::directory},   {"device", W_OK, 5, AccessCause::device},
        {"socket", W_OK, 5, AccessCause::socket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checked(c.name, c.mode), std::make_pair(c.code, c.cause));
    }
    close(sock);
}

// What a mode that keeps the user out, another user's link in a shared directory and a read-only
// file system give (as root, which can make them all).
TEST_F(NameChecks, RefusalsOfRightsLinksMountsAndDescriptorsHaveTheirCauses) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link, a mount and a user without rights need root";
    write_file("file", "a regular file\r\n");
    chmod("file", 0444);
    // A directory that everyone may write, where another user's link is not followed.
    ASSERT_EQ(mkdir("shared", 0777), 0);
    chmod("shared", 0777);
    ASSERT_EQ(symlink("../file", "shared/link"), 0);
    ASSERT_EQ(lchown("shared/link", 4343, 4343), 0);
    ASSERT_TRUE(mount_tmpfs("ro", 64));
    write_file("ro/file", "on a disk that will be read-only\r\n");
    ASSERT_TRUE(remount_read_only("ro"));
    EXPECT_EQ(checked("shared/link", R_OK), std::make_pair(5, AccessCause::foreign_link));
    EXPECT_EQ(checked("ro/file", W_OK), std::make_pair(150, AccessCause::read_only));
    EXPECT_EQ(checked("ro/file", R_OK), std::make_pair(0, AccessCause::none));
    // As a user without rights on the file (nobody), in a child.
    auto as_nobody = [](const std::function<bool()>& check) {
        return in_child([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 100;
            return check() ? 0 : 1;
        });
    };
    EXPECT_EQ(as_nobody([] {
                  return checked("file", W_OK) == std::make_pair(5, AccessCause::not_permitted);
              }),
              0);
    EXPECT_EQ(
        as_nobody([] { return checked("file", R_OK) == std::make_pair(0, AccessCause::none); }), 0);
}

// Runs check in a child without one descriptor left to open; true when check held there.
bool without_descriptors(const std::function<bool()>& check) {
    return in_child([&] {
               int probe = dup(0);  // the lowest free descriptor, made the limit
               close(probe);
               rlimit limit = {(rlim_t)probe, (rlim_t)probe};
               if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                   return 100;
               return check() ? 0 : 1;
           }) == 0;
}

// Without a descriptor, a directory cannot be read and a name spelled otherwise on disk cannot
// be looked up: 4, and the cause says so (no twins are made up).
TEST_F(NameChecks, WithoutDescriptorsTheCauseIsTooManyOpenFiles) {
    write_file("file", "a regular file\r\n");
    write_file("ksplayer.dat", "players\r\n");
    write_file("KSPLAYER.DAT", "players\r\n");
    EXPECT_TRUE(without_descriptors([] {
        char first[file_name_size] = "x", second[file_name_size] = "x";
        return find_case_twins(looked_for, 2, first, second) == io_too_many_open_files &&
               first[0] == 0 && second[0] == 0;
    }));
    EXPECT_TRUE(without_descriptors(
        [] { return checked("FILE", R_OK) == std::make_pair(4, AccessCause::open_files); }));
}

}  // namespace
