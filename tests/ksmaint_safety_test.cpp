// ksmaint_safety_test.cpp: whole runs in a game directory that the game's group may write, as
// root and as the game user: links planted by another member of the group under the names of the
// run's files (the files they lead to stay as they were; the run goes around the link or refuses
// it with 5), a link of the directory's owner that leads elsewhere (followed, and kept), modes,
// owners and groups kept whatever the umask, and every call of one new file failed in turn (the
// target old or new, no temp).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <set>

#include "shared_directory_support.h"

namespace maint_faults {
namespace {

// What a planted entry does to a run: the status, whether the player update is done (a refused
// entry is found before the first change), and what must stay as it was.
struct PlantedCase {
    const char* what;
    std::function<void()> plant;
    int status;
    bool players_carried;
};

TEST_F(SharedDirectoryFiles, PlantedLinksAndDevicesAreNeverWrittenThrough) {
    const fs::path victim = root / "victims" / "victim";
    const fs::path private_file = root / "victims" / "private";
    const fs::path fifo = root / "victims" / "fifo";
    const std::vector<PlantedCase> cases = {
        {"NEW.DAT -> victim: removed and made new",
         [&] { plant_link("NEW.DAT", victim, other_member); }, 0, true},
        {"ST1.tmp -> victim: refused", [&] { plant_link("ST1.tmp", victim, other_member); }, 5,
         false},
        {"KStop5.tmp -> victim: not a name of the run",
         [&] { plant_link("KStop5.tmp", victim, other_member); }, 0, true},
        {"ksmsgtxt.asc -> victim: refused",
         [&] { plant_link("ksmsgtxt.asc", victim, other_member); }, 5, false},
        {"KSMSGTXT.ANS -> a 0600 file: refused, not copied",
         [&] { plant_link("KSMSGTXT.ANS", private_file, other_member); }, 5, false},
        {"STz.TMP -> a fifo: refused", [&] { plant_link("STz.TMP", fifo, other_member); }, 5,
         false},
        {"STz.TMP is a fifo: refused",
         [&] { ASSERT_EQ(mkfifo((game / "STz.TMP").c_str(), 0666), 0); }, 5, false},
        {"STz.TMP is a character device: refused",
         [&] { ASSERT_EQ(mknod((game / "STz.TMP").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, 5,
         false},
        {"KSPLAYER.DAT -> another member's file: refused before anything changes",
         [&] {
             fs::rename(game / "KSPLAYER.DAT", root / "victims" / "players");
             plant_link("KSPLAYER.DAT", root / "victims" / "players", other_member);
         },
         5, false},
    };
    std::string old_players = player_file(30, 3);
    for (bool as_game : {false, true}) {
        for (const PlantedCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (as_game ? ", run as the game user" : ", run as root"));
            lay_out();
            c.plant();
            std::map<std::string, std::string> outside;
            for (const char* name : {"victim", "private", "players"})
                outside[name] = read_file(root / "victims" / name);
            struct stat planted_stz = status_of(game / "STz.TMP");
            RunResult r = run_ksmaint(as_game);
            EXPECT_EQ(r.status, c.status) << r.out << r.err.substr(0, 300);
            if (c.status != 0) {
                EXPECT_EQ(runtime_error_code(r.out), c.status) << r.out;
            }
            for (const auto& [name, bytes] : outside)
                EXPECT_EQ(read_file(root / "victims" / name), bytes) << name << " was written";
            EXPECT_EQ(read_file(game / "KSYESTER.ANS").find("private"), std::string::npos);
            EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
            if (planted_stz.st_mode != 0 && !S_ISLNK(planted_stz.st_mode)) {
                struct stat now = status_of(game / "STz.TMP");
                EXPECT_EQ(now.st_mode, planted_stz.st_mode) << "the device or fifo was replaced";
                EXPECT_EQ(now.st_rdev, planted_stz.st_rdev);
            }
            bool carried = read_file(game / "KSPLAYER.DAT") != old_players &&
                           fs::is_regular_file(game / "KSPLAYER.DAT");
            EXPECT_EQ(carried, c.players_carried);
            EXPECT_EQ(temps_in(game), std::vector<std::string>{});
        }
    }
}

// A link that the directory's owner made on purpose: followed, the file replaced where it leads
// (on this file system, and on another when a tmpfs can be mounted), and the link kept.
TEST_F(SharedDirectoryFiles, TheOwnersLinkToThePlayerFileElsewhereKeepsWorking) {
    for (bool other_disk : {false, true}) {
        for (bool as_game : {false, true}) {
            SCOPED_TRACE(std::string(other_disk ? "on another file system" : "on this one") +
                         (as_game ? ", run as the game user" : ", run as root"));
            lay_out();
            fs::path elsewhere = root / "elsewhere";
            fs::create_directory(elsewhere);
            if (other_disk && mount("tmpfs", elsewhere.c_str(), "tmpfs", 0, "size=4m") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs here";
            give_to_game(elsewhere, 0770);
            fs::remove(game / "KSPLAYER.DAT");
            write_file(elsewhere / "players.dat", player_file(30, 3));
            give_to_game(elsewhere / "players.dat", 0660);
            plant_link("KSPLAYER.DAT", "../elsewhere/players.dat", game_user);
            RunResult r = run_ksmaint(as_game);
            std::string players = read_file(elsewhere / "players.dat");
            struct stat st = status_of(elsewhere / "players.dat");
            std::vector<std::string> beside = temps_in(elsewhere);
            if (other_disk)
                umount2(elsewhere.c_str(), MNT_DETACH);
            EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 300);
            EXPECT_TRUE(fs::is_symlink(game / "KSPLAYER.DAT")) << "the link was replaced";
            EXPECT_NE(players, player_file(30, 3))
                << "the players were not carried where the link leads";
            EXPECT_EQ(players.size(), player_file(30, 3).size());
            EXPECT_EQ(st.st_mode & 07777, 0660u);
            EXPECT_EQ(st.st_uid, game_user);
            EXPECT_EQ(st.st_gid, game_group);
            EXPECT_FALSE(link_exists(game / "NEW.DAT"));  // not even as a link
            EXPECT_EQ(beside, std::vector<std::string>{});
            EXPECT_NE(read_file(game / "KStop5.ans"), "last night's bulletin\r\n");
        }
    }
}

// Files of mode 0660 (0640 for the colour news) come back with their modes, owner and group after
// runs with umask 077 and 022, as root first and then as the game user, which then still may
// write them all; a first yesterday file takes its source's mode.
TEST_F(SharedDirectoryFiles, ModesOwnersAndGroupsAreKeptWhateverTheUmask) {
    lay_out();
    fs::remove(game / "KSYESTER.ANS");
    fs::remove(game / "KSYESTER.Asc");
    chmod((game / "KSMSGTXT.ANS").c_str(), 0640);
    write_file(game / "ST1.tmp", "");
    write_file(game / "STz.TMP", "");
    give_to_game(game / "ST1.tmp", 0660);
    give_to_game(game / "STz.TMP", 0660);
    const std::map<std::string, unsigned> modes = {{"KSPLAYER.DAT", 0660}, {"KSMSGTXT.ANS", 0640},
                                                   {"ksmsgtxt.asc", 0660}, {"KSYESTER.ANS", 0640},
                                                   {"KSYESTER.Asc", 0660}, {"ST1.tmp", 0660},
                                                   {"STz.TMP", 0660},      {"KStop5.ans", 0660}};
    struct Run {
        bool as_game;
        mode_t mask;
    } runs[] = {{false, 077}, {true, 022}, {true, 077}};
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.as_game ? "as the game user" : "as root") + ", umask 0" +
                     std::to_string(run.mask / 8) + std::to_string(run.mask % 8));
        mode_t old_mask = umask(run.mask);
        RunResult r = run_ksmaint(run.as_game);
        umask(old_mask);
        ASSERT_EQ(r.status, 0) << r.out << r.err.substr(0, 300);
        for (const auto& [name, mode] : modes) {
            struct stat st = status_of(game / name);
            EXPECT_EQ(st.st_mode & 07777, mode) << name;
            EXPECT_EQ(st.st_uid, game_user) << name;
            EXPECT_EQ(st.st_gid, game_group) << name;
        }
        EXPECT_EQ(temps_in(game), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------------------------
// One new file over a target that an allowed link leads to, in another directory, with mode 0640:
// every call of new_file_probe failed in turn with each error, once and from then on. The target
// is the old or the new file (the new one with its mode), the link stays a link, no temp is left
// in either directory, and the status is the code of the failed call.

TEST(NewFileFaults, EveryCallFailedInTurnLeavesTheTargetWhole) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace programs here (not installed, or ptrace refused)";
    ScopedTempDir temp("new_file_faults", memory_files_base());
    fs::path root = temp.path();
    const std::string old_text = "the old player file\r\n", new_text = "the new player file\r\n";
    auto lay_out = [&](const fs::path& top) {
        fs::create_directories(top / "game");
        fs::create_directories(top / "elsewhere");
        write_file(top / "elsewhere" / "players", old_text);
        fs::permissions(top / "elsewhere" / "players", fs::perms(0640));
        fs::create_symlink("../elsewhere/players", top / "game" / "KSPLAYER.DAT");
    };
    const std::string calls_traced = traced_calls + ",readlinkat,fchown";
    auto run = [&](const fs::path& top, const fs::path& log,
                   const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"strace", "-o", log.string(), "-e",
                                         "trace=" + calls_traced};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {ks_program("new_file_probe"), "ksplayer.dat", new_text});
        return run_caught(argv, maint_run(top / "game"));
    };
    fs::path reference = root / "reference";
    lay_out(reference);
    RunResult r = run(reference, root / "reference.log", {});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read_file(reference / "elsewhere" / "players"), new_text);
    std::vector<TracedCall> traced = read_strace_log(root / "reference.log");
    std::map<std::string, int> counts;
    struct Moment {
        std::string name;
        int when;
        bool lookup;  // a look at a name or a directory to find the entry
    };
    std::vector<Moment> moments;
    bool started = false;
    for (const TracedCall& call : traced) {
        int when = ++counts[call.name];
        started = started || call.args.find("\"ksplayer.dat\"") != std::string::npos;
        bool lookup = call.name == "newfstatat" ||
                      (call.name == "openat" && call.args.find("O_DIRECTORY") != std::string::npos);
        if (started)
            moments.push_back({call.name, when, lookup});
    }
    ASSERT_GT(moments.size(), 12u);
    struct Case {
        std::string name;
        int when;
        std::string error;
        bool onwards;
    };
    std::vector<Case> cases;
    for (const Moment& at : moments)
        for (const char* error : {"ENOSPC", "EIO", "EACCES", "ENOENT"})
            // A lookup told "no such file" makes the file new, as for a file really absent.
            if (!(at.lookup && std::string(error) == "ENOENT"))
                for (bool onwards : {false, true})
                    cases.push_back({at.name, at.when, error, onwards});
    Findings findings;
    run_cases(cases.size(), [&](size_t i) {
        const Case& c = cases[i];
        std::string when = std::to_string(c.when) + (c.onwards ? "+" : "");
        std::string id = c.name + ":" + c.error + ":when=" + when;
        fs::path top = root / ("case" + std::to_string(i));
        lay_out(top);
        fs::path log = root / ("case" + std::to_string(i) + ".log");
        RunResult result =
            run(top, log, {"-e", "inject=" + c.name + ":error=" + c.error + ":when=" + when});
        std::vector<TracedCall> calls = read_strace_log(log);
        auto problem = [&](const std::string& text) { findings.add(id + ": " + text); };
        std::string target = read_file(top / "elsewhere" / "players");
        if (target != old_text && target != new_text)
            problem("the target is neither the old nor the new file");
        if (target == new_text &&
            (status_of(top / "elsewhere" / "players").st_mode & 07777) != 0640)
            problem("the new file lost the mode");
        if (!fs::is_symlink(top / "game" / "KSPLAYER.DAT"))
            problem("the link was replaced");
        if (!temps_in(top / "game").empty() || !temps_in(top / "elsewhere").empty())
            problem("a temp was left");
        int deciding = -1;
        for (size_t k = 0; k < calls.size(); k++)
            if (calls[k].injected)
                deciding = (int)k;
        if (deciding < 0)
            problem("no call was failed");
        else if (result.status == 0 && target != new_text)
            problem("status 0 but the target is the old file");
        else if (result.status != 0 && result.status != code_for(calls[deciding]))
            problem("status " + std::to_string(result.status) + " for " + calls[deciding].line);
        fs::remove_all(top);
        fs::remove(log);
    });
    std::cout << "[ faults   ] " << cases.size() << " faults injected into one new file\n";
    for (size_t i = 0; i < findings.list.size() && i < 40; i++)
        ADD_FAILURE() << findings.list[i];
    EXPECT_TRUE(findings.list.empty()) << findings.list.size() << " problems";
}

}  // namespace
}  // namespace maint_faults
