// temp_dir.h: the one temporary directory of the tests: made when a ScopedTempDir is made,
// removed with everything in it when it goes, so that a test stopped half-way leaves nothing
// behind. The fixtures on it: TempDirTest (a fresh current directory, with tmpfs mounts for full
// and read-only disks) and GameDirTest (a fresh root holding the empty game directory "game").
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class ScopedTempDir {
public:
    // A new empty directory stem_XXXXXX under base (TMPDIR, else /tmp, when base is empty), mode
    // 0755 so that a test that drops to another user still reaches it. A failure is a test
    // failure, and path() is then empty.
    explicit ScopedTempDir(const std::string& stem = "ks_test",
                           const std::filesystem::path& base = {});
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Each test runs in its own empty directory `dir`, the current directory, which it may leave in
// any state: mounts under it are undone and it is removed at the end.
class TempDirTest : public ::testing::Test {
protected:
    explicit TempDirTest(const std::string& stem = "ks_files") : temp(stem), dir(temp.string()) {}
    void SetUp() override;
    void TearDown() override;

    // Mounts a tmpfs of size_kib at the subdirectory name (created); false when this machine does
    // not allow it (not root, no mount namespace).
    bool mount_tmpfs(const std::string& name, int size_kib, bool read_only = false);
    // Makes the mount at the subdirectory name read-only.
    bool remount_read_only(const std::string& name);

    ScopedTempDir temp;
    std::string dir;
    std::string old_dir;
    std::vector<std::string> mounts;
};

// A fresh temporary root holding the empty game directory "game"; both go after the test.
class GameDirTest : public ::testing::Test {
protected:
    explicit GameDirTest(const std::string& stem);

    // The names in game, sorted.
    std::vector<std::string> names() const;

    ScopedTempDir temp;
    std::filesystem::path root, game;
};
