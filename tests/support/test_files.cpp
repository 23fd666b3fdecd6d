// test_files.cpp: whole-file reads and writes and the look at a directory, for the tests.
#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Wraps POSIX calls for tests that compare files and directories as plain values. Reads and
// queries report failure through their result (empty, false or -1), while write_file records a
// test failure. The text helpers work on strings already read.
std::string read_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One read of the whole size; only a file that grows under the test takes more.
        bytes.resize((size_t)st.st_size + 1);
        // A 10-byte file gets an 11-byte buffer: the first read returns 10, the next returns 0 and
        // ends the loop.
        size_t got = 0;
        for (;;) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += (size_t)n;
            // A full buffer must grow, since a read of length 0 returns 0 and would look like the
            // end of the file.
            if (got == bytes.size())
                bytes.resize(bytes.size() * 2);
        }
        bytes.resize(got);
    }
    close(fd);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
        return;
    }
    for (size_t done = 0; done < bytes.size();) {
        // write may take only part of the bytes, so the loop goes on from done.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
            break;
        }
        done += (size_t)n;
    }
    // Some file systems report a failed write only at close.
    if (close(fd) != 0)
        ADD_FAILURE() << "cannot close " << path << ": " << strerror(errno);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool link_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* entry = readdir(d))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(d);
    }
    // readdir promises no order, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

int line_count(const std::string& text) {
    // A last line without LF is not counted: "a\nb" gives 1.
    return (int)std::count(text.begin(), text.end(), '\n');
}

std::string without_line(const std::string& text, const std::string& line) {
    size_t at = 0;
    while (at < text.size()) {
        // Compared only at line starts; the LF in line makes the match end at a line end too.
        // Removing "b\n" from "ab\nb\n" leaves "ab\n".
        if (text.compare(at, line.size(), line) == 0)
            return text.substr(0, at) + text.substr(at + line.size());
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos)
            break;
        at = lf + 1;
    }
    return "";
}

// An unnamed temporary file (O_TMPFILE, or made and unlinked at once) in TMPDIR or /tmp, open for
// reading and writing, closed on exec; -1 when none can be made.
int unnamed_file() {
    const char* tmp = getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    // Not every file system supports O_TMPFILE, hence the named fallback below.
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = dir + "/ks_run_XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    // The open descriptor keeps the file usable after its name is gone, and the space is freed at
    // the last close.
    if (fd >= 0)
        unlink(pattern.c_str());
    return fd;
}
