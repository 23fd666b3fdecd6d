// program_test_support.h: what the whole-program tests share: whole files as byte strings, player
// records, a temporary root holding the game directory "game", programs run through the shell with
// their status, standard output and standard error caught, and ksedit started in tmux.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_path.h"
#include "tmux_harness.h"

// ---------------------------------------------------------------------------------------------
// Files.

// The bytes of a whole file; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes as the whole file name.
inline void put_file(const std::filesystem::path& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The number of lines of text (its LF characters).
inline int line_count(const std::string& text) {
    return (int)std::count(text.begin(), text.end(), '\n');
}

// A player record of 136 bytes: name, location, level; reset gate 3, so that the night leaves
// location and level as they are.
inline std::string player(const std::string& name, int32_t location, int level) {
    std::string bytes(136, '\0');
    bytes[0] = (char)name.size();
    bytes.replace(1, name.size(), name);
    for (int i = 0; i < 4; i++)
        bytes[71 + i] = (char)((uint32_t)location >> (8 * i));
    bytes[83] = (char)level;
    bytes[85] = 3;
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Running programs.

struct RunResult {
    int status;
    std::string out, err;
};

// Runs a shell command; returns its exit status (-1 when it did not exit).
inline int shell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Runs a shell command with its standard output sent to root/"out" and its standard error to
// root/"err"; returns the status and both outputs.
inline RunResult run_caught(const std::string& command, const std::filesystem::path& root) {
    int status = shell(command + " >'" + (root / "out").string() + "' 2>'" +
                       (root / "err").string() + "'");
    return RunResult{status, file_bytes(root / "out"), file_bytes(root / "err")};
}

// A fresh temporary directory /tmp/<stem>_XXXXXX as root, holding the empty game directory
// "game"; both go after the test.
class GameDirTest : public ::testing::Test {
protected:
    explicit GameDirTest(const std::string& stem) : stem(stem) {}

    void SetUp() override {
        std::string pattern = "/tmp/" + stem + "_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        game = root / "game";
        std::filesystem::create_directory(game);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The names in game, sorted.
    std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(game))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    std::string stem;
    std::filesystem::path root, game;
};

// ---------------------------------------------------------------------------------------------
// ksedit in tmux.

// ksedit in tmux, in a directory of its own; both go when the run goes out of scope.
struct KseditRun {
    std::string dir;
    TmuxSession tmux;
    ~KseditRun() {
        tmux_stop(tmux);
        remove_tree(dir);
    }
};

// Starts ksedit (with shell redirections in extra) in an empty directory.
inline bool start_ksedit(KseditRun& run, TmuxOptions options = {}, const std::string& extra = "") {
    run.dir = make_temp_dir();
    options.directory = run.dir;
    return tmux_start(run.tmux, shell_quote(ks_program("ksedit")) + extra, options);
}
