// file_test_support.h: what the file, name and program tests share: a fresh temporary directory
// as the current directory, small tmpfs mounts for full and read-only disks, and whole-file
// reads and writes to check the bytes on disk.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Each test runs in its own empty directory, which it may leave in any state.
class TempDirTest : public ::testing::Test {
protected:
    std::string dir;
    std::string old_dir;
    std::vector<std::string> mounts;

    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks_files_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir = buffer.data();
        chmod(dir.c_str(), 0755);  // tests that drop to another user still reach it
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        if (chdir(old_dir.c_str()) != 0)
            ADD_FAILURE() << "cannot go back to " << old_dir;
        nftw(
            dir.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    // Mounts a tmpfs of size_kib at the subdirectory name (created); false when this machine does
    // not allow it (not root, no mount namespace).
    bool mount_tmpfs(const std::string& name, int size_kib, bool read_only = false) {
        mkdir(name.c_str(), 0755);
        std::string path = dir + "/" + name;
        std::string options = "size=" + std::to_string(size_kib) + "k";
        if (mount("tmpfs", path.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0)
            return false;
        mounts.push_back(path);
        return true;
    }

    // Makes the mount at the subdirectory name read-only.
    bool remount_read_only(const std::string& name) {
        std::string path = dir + "/" + name;
        return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool file_exists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

inline long long file_size(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The entries of the directory path, sorted, without "." and "..".
inline std::vector<std::string> directory_entries(const std::string& path = ".") {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* entry = readdir(d))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
