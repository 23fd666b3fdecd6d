// new_file_test.cpp: new files beside their target: what a commit keeps (mode, owner, group, a
// link that leads to the target), that a file not committed leaves nothing, the targets and links
// that are refused, create_empty and the named work file on planted links, a name taken before
// the rename, and the removal of stale temps.
// Work files (start_work_file) are held to the same rules; what is theirs alone is the file they
// replaced: its cached pages dropped at the start, the file held open until drop_new_file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "files.h"
#include "full_io.h"
#include "halt.h"
#include "new_file.h"
#include "open_file.h"
#include "record_file.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class NewFileTest : public TempDirTest {};

// Another user and group than the test's, for the cases that give files away (root only).
constexpr uid_t other_user = 4242;
constexpr gid_t other_group = 4243;

// Writes text as a new file over target, like_fd as given, or as a work file (like_fd -1). Returns
// the first failure's code.
int write_new(const char* target, const std::string& text, int like_fd = -1, bool work = false) {
    static NewFile file;
    NewFileGuard guard(file);  // also gives back what a work file's commit held
    int code = work ? start_work_file(file, target) : start_new_file(file, target, like_fd);
    if (code)
        return code;
    code = write_new_file(file, (const uint8_t*)text.data(), text.size());
    if (code)
        return code;
    return commit_new_file(file);
}

// Each test of both kinds runs with the kind in its trace.
const char* kind_name(bool work) {
    return work ? "work file" : "new file";
}

unsigned mode_of(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
}

TEST_F(NewFileTest, CommitKeepsTheModeOfWhatItReplacesWhateverTheUmask) {
    write_file("source", "source text");
    chmod("source", 0640);
    for (mode_t mask : {022, 077}) {
        mode_t old_mask = umask(mask);
        for (unsigned mode : {0660u, 0640u, 0600u, 0444u | 0200u}) {
            SCOPED_TRACE("umask " + std::to_string(mask) + " mode " + std::to_string(mode));
            for (bool work : {false, true}) {
                SCOPED_TRACE(kind_name(work));
                write_file("target", "old");
                chmod("target", mode);
                ASSERT_EQ(write_new("TARGET", "new text", -1, work), 0);
                EXPECT_EQ(read_file("target"), "new text");
                EXPECT_EQ(mode_of("target"), mode);
            }
        }
        // A new file: 0666 less the umask, or, made like a source, the source's mode.
        for (bool work : {false, true}) {
            SCOPED_TRACE(kind_name(work));
            unlink("fresh");
            ASSERT_EQ(write_new("fresh", "x", -1, work), 0);
            EXPECT_EQ(mode_of("fresh"), 0666u & ~(unsigned)mask);
        }
        unlink("fresh");
        int source_fd = open("source", O_RDONLY);
        ASSERT_EQ(write_new("fresh", "x", source_fd), 0);
        close(source_fd);
        EXPECT_EQ(mode_of("fresh"), 0640u);
        umask(old_mask);
        EXPECT_EQ(directory_entries(), (std::vector<std::string>{"fresh", "source", "target"}));
        unlink("fresh");
    }
}

TEST_F(NewFileTest, CommitKeepsOwnerAndGroupWhenRootAndAsTheOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    struct stat st;
    for (bool work : {false, true}) {
        SCOPED_TRACE(kind_name(work));
        write_file("target", "old");
        ASSERT_EQ(chown("target", other_user, other_group), 0);
        chmod("target", 0660);
        ASSERT_EQ(write_new("target", "by root", -1, work), 0);
        ASSERT_EQ(stat("target", &st), 0);
        EXPECT_EQ(st.st_uid, other_user);
        EXPECT_EQ(st.st_gid, other_group);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }

    // The owner itself replaces it: nothing to give away, so nothing fails.
    ASSERT_EQ(chown(".", other_user, other_group), 0);
    int code = in_child([] {
        if (setgid(other_group) != 0 || setuid(other_user) != 0)
            return 98;
        return write_new("target", "by the owner");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file("target"), "by the owner");
    ASSERT_EQ(stat("target", &st), 0);
    EXPECT_EQ(st.st_uid, other_user);
    EXPECT_EQ(st.st_gid, other_group);
}

TEST_F(NewFileTest, NotCommittedLeavesTheTargetAndNoTemp) {
    write_file("target", "old");
    static NewFile file;
    ASSERT_EQ(start_new_file(file, "target", -1), 0);
    EXPECT_EQ(directory_entries().size(), 2u) << "the temp is beside the target";
    drop_new_file(file);
    drop_new_file(file);  // again: nothing left to do
    EXPECT_EQ(read_file("target"), "old");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(commit_new_file(file), 103);

    // A program that ends halfway (the run-time error halts) leaves no temp either.
    int status = in_child([] {
        static NewFile half;
        if (start_new_file(half, "target", -1) != 0)
            return 99;
        size_t done;
        write_fully(half.fd, (const uint8_t*)"half", 4, -1, &done);
        run_error(101, 0x0103, 1);
    });
    EXPECT_EQ(status, 101);
    EXPECT_EQ(read_file("target"), "old");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
}

// The owner of a new file drops it on every return before its commit, and leaves a committed one
// (and the file of another start after it) alone.
TEST_F(NewFileTest, GuardDropsWhatAnEarlyReturnLeaves) {
    write_file("target", "old");
    static NewFile file;
    // Returns after the write, before the commit, as a failed step would.
    auto written_then_left = [](bool commit) {
        NewFileGuard guard(file);
        if (start_new_file(file, "target", -1) != 0)
            return -1;
        if (write_new_file(file, (const uint8_t*)"new", 3) != 0 || !commit)
            return 1;
        return commit_new_file(file);
    };
    EXPECT_EQ(written_then_left(false), 1);
    EXPECT_EQ(read_file("target"), "old");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"}) << "the temp is gone";
    EXPECT_EQ(written_then_left(true), 0);
    EXPECT_EQ(read_file("target"), "new");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(file.fd, -1);
    // A guard over a file never started (zero-filled) does nothing.
    static NewFile unused;
    { NewFileGuard guard(unused); }
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
}

// A fresh file is made only where no entry is, in any case, and put there only where still none
// is: anything under the name (a file, a dangling link, one made meanwhile) is refused with 5 and
// left as it was, with no temp beside it. It gets the mode it is given, whatever the umask.
TEST_F(NewFileTest, FreshFileNeverTakesAnEntrysPlace) {
    static NewFile file;
    mode_t umask_before = umask(027);
    ASSERT_EQ(start_fresh_file(file, "made.tail", 0664), 0);
    ASSERT_EQ(write_new_file(file, (const uint8_t*)"cut", 3), 0);
    ASSERT_EQ(commit_new_file(file), 0);
    umask(umask_before);
    EXPECT_EQ(read_file("made.tail"), "cut");
    EXPECT_EQ(mode_of("made.tail"), 0664u);

    write_file("OLD.TAIL", "older");
    ASSERT_EQ(symlink("nowhere", "dangling.tail"), 0);
    for (const char* name : {"old.tail", "made.TAIL", "dangling.tail"}) {
        EXPECT_EQ(start_fresh_file(file, name, 0644), 5) << name;
        drop_new_file(file);
    }
    EXPECT_EQ(read_file("OLD.TAIL"), "older");
    EXPECT_EQ(read_file("made.tail"), "cut");
    EXPECT_TRUE(link_exists("dangling.tail"));

    ASSERT_EQ(start_fresh_file(file, "late.tail", 0644), 0);
    ASSERT_EQ(write_new_file(file, (const uint8_t*)"mine", 4), 0);
    write_file("late.tail", "another's");
    EXPECT_EQ(commit_new_file(file), 5);
    drop_new_file(file);
    EXPECT_EQ(read_file("late.tail"), "another's");
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"OLD.TAIL", "dangling.tail", "late.tail", "made.tail"}));
}

TEST_F(NewFileTest, TargetsThatAreNoRegularFileAreRefused) {
    mkdir("adir", 0755);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/null", "devlink"), 0);  // a link of this user: followed, to a device
    write_file("readonly", "kept");
    chmod("readonly", 0444);
    struct Case {
        const char* target;
        int code;
    } cases[] = {{"adir", 5}, {"fifo", 5}, {"/dev/null", 5}, {"devlink", 5}, {"nodir/x", 3}};
    for (bool work : {false, true}) {
        SCOPED_TRACE(kind_name(work));
        for (const Case& c : cases)
            EXPECT_EQ(write_new(c.target, "x", -1, work), c.code) << c.target;
        int code = in_child([work] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 98;
            return write_new("readonly", "x", -1, work);
        });
        EXPECT_EQ(code, 5) << "a read-only file";
    }
    EXPECT_EQ(read_file("readonly"), "kept");
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"adir", "devlink", "fifo", "readonly"}));
}

// Links in a directory others may write (0777 here): a link of this user, or of the directory's
// owner, is followed and the file is replaced where it leads; another user's is refused, for
// writing and for reading, before anything changes.
TEST_F(NewFileTest, LinksAreFollowedOnlyWhereTheirOwnerMayBeTrusted) {
    mkdir("elsewhere", 0755);
    mkdir("shared", 0777);
    chmod("shared", 0777);
    write_file("elsewhere/victim", "victim");
    chmod("elsewhere/victim", 0640);
    ASSERT_EQ(symlink("../elsewhere/victim", "shared/mine"), 0);
    ASSERT_EQ(write_new("shared/mine", "through my work file", -1, true), 0);
    EXPECT_EQ(read_file("elsewhere/victim"), "through my work file");
    ASSERT_EQ(write_new("shared/mine", "through my link"), 0);
    EXPECT_EQ(read_file("elsewhere/victim"), "through my link");
    EXPECT_EQ(mode_of("elsewhere/victim"), 0640u);
    struct stat st;
    ASSERT_EQ(lstat("shared/mine", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(directory_entries("elsewhere"), std::vector<std::string>{"victim"});

    ASSERT_EQ(symlink("loop2", "shared/loop1"), 0);
    ASSERT_EQ(symlink("loop1", "shared/loop2"), 0);
    EXPECT_EQ(write_new("shared/loop1", "x"), 3);

    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's link needs root";
    ASSERT_EQ(symlink("../elsewhere/victim", "shared/planted"), 0);
    ASSERT_EQ(lchown("shared/planted", other_user, other_group), 0);
    EXPECT_EQ(write_new("shared/planted", "planted"), 5);
    EXPECT_EQ(write_new("shared/planted", "planted", -1, true), 5) << "a work file";
    int fd = -1;
    EXPECT_EQ(open_input_file("shared/PLANTED", &fd), 5);
    static RecordFile records;
    EXPECT_EQ(open_existing(records, "shared/planted", 4), 5);
    EXPECT_EQ(read_file("elsewhere/victim"), "through my link");
    // The directory's owner's links are trusted as the kernel trusts them.
    ASSERT_EQ(chown("shared", other_user, other_group), 0);
    EXPECT_EQ(open_input_file("shared/planted", &fd), 0);
    close_descriptor(fd);
    // In a directory no one else may write, a link is as good as its directory.
    ASSERT_EQ(chmod("shared", 0755), 0);
    ASSERT_EQ(lchown("shared/planted", other_user + 1, other_group), 0);
    EXPECT_EQ(write_new("shared/planted", "no one else writes here"), 0);
    EXPECT_EQ(read_file("elsewhere/victim"), "no one else writes here");
}

TEST_F(NewFileTest, CreateEmptyGoesAroundAPlantedLink) {
    write_file("victim", "victim's bytes");
    ASSERT_EQ(symlink("victim", "NEW.DAT"), 0);
    static RecordFile file;
    ASSERT_EQ(create_empty(file, "new.dat", 4), 0);
    ASSERT_EQ(write_record(file, (const uint8_t*)"abcd"), 0);
    ASSERT_EQ(close(file), 0);
    EXPECT_EQ(read_file("victim"), "victim's bytes");
    struct stat st;
    ASSERT_EQ(lstat("NEW.DAT", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("NEW.DAT"), "abcd");
}

// Writes text as the named work file "NEW.DAT" and puts it in the place of target. Returns the
// first failure's code.
int write_named(const char* target, const std::string& text) {
    static NewFile file;
    int code = start_named_file(file, "new.dat");
    if (code)
        return code;
    size_t done;
    code = write_fully(file.fd, (const uint8_t*)text.data(), text.size(), -1, &done);
    if (code) {
        drop_new_file(file);
        return code;
    }
    return commit_named_file(file, target);
}

TEST_F(NewFileTest, NamedFileTakesTheTargetsPlaceModeAndSpelling) {
    write_file("NEW.DAT", "last run's records");
    write_file("ksplayer.dat", "old records");
    chmod("ksplayer.dat", 0640);
    ASSERT_EQ(write_named("KSPLAYER.DAT", "new records"), 0);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"ksplayer.dat"})
        << "the spelling on disk";
    EXPECT_EQ(read_file("ksplayer.dat"), "new records");
    EXPECT_EQ(mode_of("ksplayer.dat"), 0640u);
    // A target that does not exist takes the spelling given.
    ASSERT_EQ(write_named("Fresh.Dat", "fresh"), 0);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"Fresh.Dat", "ksplayer.dat"}));
    static NewFile file;
    ASSERT_EQ(start_named_file(file, "NEW.DAT"), 0);
    EXPECT_EQ(commit_named_file(file, "new.dat"), 5) << "put in its own place";
    EXPECT_EQ(commit_named_file(file, "ksplayer.dat"), 103) << "committed twice";
}

TEST_F(NewFileTest, NamedFileReplacesWhereAnAllowedLinkLeads) {
    mkdir("elsewhere", 0755);
    write_file("elsewhere/players", "old players");
    chmod("elsewhere/players", 0660);
    ASSERT_EQ(symlink("elsewhere/players", "KSPLAYER.DAT"), 0);
    ASSERT_EQ(write_named("ksplayer.dat", "new players"), 0);
    EXPECT_EQ(read_file("elsewhere/players"), "new players");
    EXPECT_EQ(mode_of("elsewhere/players"), 0660u);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"KSPLAYER.DAT", "elsewhere"}));

    // Where the link leads to another file system, the file is copied there.
    if (!mount_tmpfs("disk", 256))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    write_file("disk/players", "old players");
    chmod("disk/players", 0640);
    unlink("KSPLAYER.DAT");
    ASSERT_EQ(symlink("disk/players", "KSPLAYER.DAT"), 0);
    ASSERT_EQ(write_named("KSPLAYER.DAT", "newer players"), 0);
    EXPECT_EQ(read_file("disk/players"), "newer players");
    EXPECT_EQ(mode_of("disk/players"), 0640u);
    EXPECT_EQ(directory_entries("disk"), std::vector<std::string>{"players"});
    EXPECT_FALSE(link_exists("NEW.DAT"));  // not even as a link
}

// What another user may put under the name of a file being made, between its creation and its
// rename: a hard link to a file of hers, a link, a fifo. The commit looks at the name right
// before the rename and refuses with 5; the other file keeps its bytes, mode and owner, the
// target stays as it was, and no open waits on the fifo.
TEST_F(NewFileTest, ANameTakenBeforeTheRenameIsRefused) {
    struct Taker {
        const char* what;
        void (*take)(const std::string& name);
    };
    const Taker takers[] = {
        {"a hard link to another file",
         [](const std::string& name) { ASSERT_EQ(link("victim", name.c_str()), 0); }},
        {"a link to another file",
         [](const std::string& name) { ASSERT_EQ(symlink("victim", name.c_str()), 0); }},
        {"a fifo", [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); }},
    };
    enum Kind { new_file, work_file, named_file };
    for (Kind kind : {new_file, work_file, named_file}) {
        for (const Taker& taker : takers) {
            SCOPED_TRACE(std::string(taker.what) + (kind == new_file    ? ", new file"
                                                    : kind == work_file ? ", work file"
                                                                        : ", named file"));
            std::filesystem::remove_all(dir + "/aside");
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                std::filesystem::remove(entry.path());
            mkdir("aside", 0755);
            write_file("target", "old");
            chmod("target", 0660);
            write_file("victim", "the victim's bytes");
            chmod("victim", 0604);
            if (geteuid() == 0) {
                ASSERT_EQ(chown("victim", other_user, other_group), 0);
            }
            struct stat victim_before;
            ASSERT_EQ(stat("victim", &victim_before), 0);
            static NewFile file;
            int code = kind == named_file  ? start_named_file(file, "NEW.DAT")
                       : kind == work_file ? start_work_file(file, "target")
                                           : start_new_file(file, "target", -1);
            ASSERT_EQ(code, 0);
            ASSERT_EQ(write_new_file(file, (const uint8_t*)"new", 3), 0);
            // The file made goes aside, and the other is put under its name.
            std::string name = file.temp;
            ASSERT_EQ(rename(name.c_str(), "aside/made"), 0);
            taker.take(name);
            code = kind == named_file ? commit_named_file(file, "target") : commit_new_file(file);
            drop_new_file(file);
            EXPECT_EQ(code, 5);
            EXPECT_EQ(read_file("target"), "old");
            EXPECT_EQ(mode_of("target"), 0660u);
            EXPECT_EQ(read_file("victim"), "the victim's bytes");
            struct stat victim_after;
            ASSERT_EQ(stat("victim", &victim_after), 0);
            EXPECT_EQ(victim_after.st_mode, victim_before.st_mode);
            EXPECT_EQ(victim_after.st_uid, victim_before.st_uid);
            EXPECT_EQ(victim_after.st_gid, victim_before.st_gid);
            EXPECT_TRUE(link_exists(name)) << "what was put under the name was removed";
        }
    }
}

// A work file's commit puts it in place and holds the file it replaced open, readable, until
// drop_new_file gives it back; a work file not committed leaves the target and no temp.
TEST_F(NewFileTest, WorkFileHoldsWhatItReplacedUntilDropped) {
    write_file("target", "last night's");
    static NewFile file;
    ASSERT_EQ(start_work_file(file, "TARGET"), 0);
    ASSERT_EQ(write_new_file(file, (const uint8_t*)"tonight's", 9), 0);
    EXPECT_EQ(file.length, 9);
    ASSERT_EQ(commit_new_file(file), 0);
    EXPECT_EQ(read_file("target"), "tonight's");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
    ASSERT_GE(file.replaced_fd, 3);
    char held[32] = {};
    EXPECT_EQ(pread(file.replaced_fd, held, sizeof held - 1, 0), 12);
    EXPECT_STREQ(held, "last night's");
    drop_new_file(file);
    EXPECT_EQ(file.replaced_fd, -1);
    EXPECT_EQ(read_file("target"), "tonight's");

    ASSERT_EQ(start_work_file(file, "target"), 0);
    ASSERT_EQ(write_new_file(file, (const uint8_t*)"half", 4), 0);
    drop_new_file(file);
    EXPECT_EQ(read_file("target"), "tonight's");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"target"});
}

// How many of the pages of the size bytes of the file open at fd the page cache holds.
size_t cached_pages(int fd, size_t size) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 0;
    size_t page = (size_t)sysconf(_SC_PAGESIZE), pages = (size - 1) / page + 1, cached = 0;
    std::vector<unsigned char> in(pages);
    if (mincore(map, size, in.data()) == 0)
        for (unsigned char c : in)
            cached += c & 1;
    munmap(map, size);
    return cached;
}

// Starting a work file drops the pages the page cache holds of the file it is to replace (written
// out), so that tonight's pages reuse that memory; the file itself, and a new file's target, stay
// as they are.
TEST_F(NewFileTest, WorkFileDropsTheCachedPagesOfWhatItReplaces) {
    const std::string text(1 << 20, 'n');
    write_file("probe", text);
    int probe = open("probe", O_RDONLY);
    ASSERT_GE(probe, 0);
    fsync(probe);
    posix_fadvise(probe, 0, 0, POSIX_FADV_DONTNEED);
    bool kept = cached_pages(probe, text.size()) > 0;
    close(probe);
    if (kept)
        GTEST_SKIP() << "this file system keeps the pages of a file written out";

    for (bool work : {false, true}) {
        SCOPED_TRACE(kind_name(work));
        write_file("target", text);
        int old = open("target", O_RDONLY);
        ASSERT_GE(old, 0);
        fsync(old);
        ASSERT_GT(cached_pages(old, text.size()), 0u);
        static NewFile file;
        NewFileGuard guard(file);
        ASSERT_EQ(work ? start_work_file(file, "target") : start_new_file(file, "target", -1), 0);
        EXPECT_EQ(cached_pages(old, text.size()) == 0, work);
        std::string held(text.size(), 0);
        EXPECT_EQ(pread(old, held.data(), held.size(), 0), (ssize_t)text.size());
        EXPECT_TRUE(held == text);
        close(old);
    }
}

TEST_F(NewFileTest, RemoveStaleTempsRemovesOnlyItsOwnRegularFiles) {
    const char* const removed[] = {".kstmp-Ab12Cd", ".kstmp-zzzzzz", ".kscmd-a1B2c3"};
    const char* const kept[] = {".kstmp-Ab12C", ".kstmp-Ab12Cde", ".kstmp-Ab1-Cd", "kstmp-Ab12Cd",
                                ".kscmd-XYZ",   "KSPLAYER.DAT",   ".KSTMP-Ab12Cd"};
    for (const char* name : removed)
        write_file(name, "left over");
    for (const char* name : kept)
        write_file(name, "keep");
    mkdir(".kstmp-Dir123", 0755);
    write_file("victim", "victim");
    ASSERT_EQ(symlink("victim", ".kstmp-Link12"), 0);
    // A temp that a program is writing at this moment is not left over.
    NewFile in_progress{};
    ASSERT_EQ(start_new_file(in_progress, "target", -1), 0);
    std::string in_progress_temp = std::filesystem::path(in_progress.temp).filename().string();
    ASSERT_EQ(remove_stale_temps(), 0);
    std::vector<std::string> left(std::begin(kept), std::end(kept));
    left.insert(left.end(), {".kstmp-Dir123", ".kstmp-Link12", "victim", in_progress_temp});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(directory_entries(), left);
    EXPECT_EQ(read_file("victim"), "victim");
    size_t done;
    ASSERT_EQ(write_fully(in_progress.fd, (const uint8_t*)"new", 3, -1, &done), 0);
    ASSERT_EQ(commit_new_file(in_progress), 0);
    EXPECT_EQ(read_file("target"), "new");
}

}  // namespace
