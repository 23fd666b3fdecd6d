// shared_directory_support.h: whole runs of ksmaint in a game directory that the game's group may
// write, as root and as the game user, with another member of the group who plants entries in
// it: the users, the layout (the game directory, the programs where another user may run them,
// files outside it), and the runs, on the fault tests' support (maint_faults_support.h).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include "maint_faults_support.h"

namespace maint_faults {

// The game user and group that own the game directory, and another member of the group.
constexpr uid_t game_user = 4242;
constexpr gid_t game_group = 4242;
constexpr uid_t other_member = 4343;

// The prefix that runs a program as the game user (numeric ids, no supplementary groups).
inline const std::vector<std::string> as_game_user = {"setpriv", "--reuid=4242", "--regid=4242",
                                                      "--clear-groups"};
// The same for the other member of the group, with the game's group as her own.
inline const std::vector<std::string> as_other_member = {"setpriv", "--reuid=4343", "--regid=4242",
                                                         "--clear-groups"};

// What the name itself is (lstat); all zero when it is not there.
inline struct stat status_of(const fs::path& name) {
    struct stat st = {};
    lstat(name.c_str(), &st);
    return st;
}

// A root with the programs where another user may run them ("bin"), files outside the game
// directory ("victims", "elsewhere") and the game directory "game", writable by the game's group.
class SharedDirectoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "files of other users and runs as the game user need root";
        if (run_caught({"setpriv", "--version"}).status != 0)
            GTEST_SKIP() << "setpriv is not installed";
        ASSERT_FALSE(root.empty());
        fs::create_directory(root / "bin");
        for (const char* program : {"ksmaint", "kscmd"})
            fs::copy_file(ks_program(program), root / "bin" / program);
        fs::permissions(root / "bin", fs::perms(0755));
    }

    // Makes name owned by the game user and group with mode.
    void give_to_game(const fs::path& name, unsigned mode) {
        ASSERT_EQ(lchown(name.c_str(), game_user, game_group), 0) << name;
        if (!fs::is_symlink(name)) {
            ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
        }
    }

    // A fresh game directory (0770, the game's) with a small game in it, every file 0660, and
    // the files outside it: a world-writable victim, the game user's private file (0600), a fifo.
    void lay_out() {
        fs::remove_all(root / "game");
        fs::remove_all(root / "victims");
        fs::remove_all(root / "elsewhere");
        game = root / "game";
        lay_out_small_game(game);
        for (const auto& entry : fs::directory_iterator(game))
            give_to_game(entry.path(), 0660);
        give_to_game(game, 0770);
        fs::create_directory(root / "victims");
        write_file(root / "victims" / "victim", "the victim's bytes\r\n");
        chmod((root / "victims" / "victim").c_str(), 0666);
        write_file(root / "victims" / "private", "the game user's private lines\r\n");
        give_to_game(root / "victims" / "private", 0600);
        ASSERT_EQ(mkfifo((root / "victims" / "fifo").c_str(), 0666), 0);
        chmod((root / "victims" / "fifo").c_str(), 0666);
    }

    // A link at game/name to target, planted by owner.
    void plant_link(const std::string& name, const fs::path& target, uid_t owner) {
        fs::remove(game / name);
        fs::create_symlink(target, game / name);
        ASSERT_EQ(lchown((game / name).c_str(), owner, game_group), 0);
    }

    // One run of ksmaint in the game directory, as root or as the game user, with the extra
    // environment.
    RunResult run_ksmaint(bool as_game, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (as_game)
            argv = as_game_user;
        argv.push_back((root / "bin" / "ksmaint").string());
        return run_caught(argv, maint_run(game, env));
    }

    ScopedTempDir temp{"ksmaint_safety"};
    fs::path root = temp.path(), game;
};

}  // namespace maint_faults
