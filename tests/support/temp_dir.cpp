// temp_dir.cpp: the scoped temporary directory and the fixtures on it.
#include "temp_dir.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "test_files.h"

namespace fs = std::filesystem;

// Creates a uniquely named directory and deletes its tree on destruction; an empty path_ marks a
// failed creation and is checked before use. TempDirTest enters its directory in SetUp, and
// TearDown must detach the mounts and go back before the member temp is destroyed and removes the
// tree.
ScopedTempDir::ScopedTempDir(const std::string& stem, const fs::path& base) {
    fs::path where = base;
    if (where.empty()) {
        const char* tmp = getenv("TMPDIR");
        where = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = (where / (stem + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory " << pattern;
        return;
    }
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
    if (path_.empty())
        return;
    std::error_code ec;
    if (fs::remove_all(path_, ec) != (std::uintmax_t)-1 && !ec)
        return;
    // A test that took the write permission from a directory of its own: give it back, try again.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The error code overload keeps a second failure from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

void TempDirTest::SetUp() {
    ASSERT_FALSE(dir.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void TempDirTest::TearDown() {
    // Undone in reverse, so a mount inside another goes first; MNT_DETACH works even while the
    // mount is in use.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
    if (chdir(old_dir.c_str()) != 0)
        ADD_FAILURE() << "cannot go back to " << old_dir;
}

bool TempDirTest::mount_tmpfs(const std::string& name, int size_kib, bool read_only) {
    // Relative to the current directory, while the mount uses the absolute path, which TearDown
    // can undo from anywhere.
    mkdir(name.c_str(), 0755);
    std::string path = dir + "/" + name;
    std::string options = "size=" + std::to_string(size_kib) + "k";
    if (mount("tmpfs", path.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0)
        return false;
    mounts.push_back(path);
    return true;
}

bool TempDirTest::remount_read_only(const std::string& name) {
    std::string path = dir + "/" + name;
    // Changes an existing mount, so mounts gets no new entry.
    return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

GameDirTest::GameDirTest(const std::string& stem) : temp(stem), root(temp.path()) {
    game = root / "game";
    // With an empty root, game would be a relative path and land in the current directory.
    if (!root.empty())
        fs::create_directory(game);
}

std::vector<std::string> GameDirTest::names() const {
    return directory_entries(game);
}
