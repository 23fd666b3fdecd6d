// fuzz_support.h: what the fuzz targets share: a private working directory, whole-file writes and
// reads, the key stream of an input, and the stop that makes libFuzzer report a broken promise.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/virtual_console.h"

// Stops the run with a message when a promise does not hold; libFuzzer saves the input.
#define fuzz_check(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            abort();                                                                            \
        }                                                                                       \
    } while (0)

// The fuzz directory's path, kept in a plain array so that it outlives every destructor.
inline char fuzz_directory_path[PATH_MAX];

// Removes the fuzz directory and the files in it (there are no subdirectories) at the end.
inline void remove_fuzz_directory() {
    if (DIR* d = opendir(fuzz_directory_path)) {
        while (dirent* entry = readdir(d))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(d), entry->d_name, 0);
        closedir(d);
    }
    rmdir(fuzz_directory_path);
}

// Makes a new directory the current directory, once per process, and returns its path: under
// TMPDIR when set, else in memory (/dev/shm) where there is one, since every input writes files
// and closing a written file syncs it. It is removed when the process exits. Since the current
// directory changes, give libFuzzer its corpus and artifact paths in full.
inline const char* fuzz_directory() {
    if (fuzz_directory_path[0] == 0) {
        const char* tmp = getenv("TMPDIR");
        const char* base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(fuzz_directory_path, sizeof fuzz_directory_path, "%s/ks_fuzz_XXXXXX", base);
        if (!mkdtemp(fuzz_directory_path) || chdir(fuzz_directory_path) != 0)
            abort();
        atexit(remove_fuzz_directory);
    }
    return fuzz_directory_path;
}

inline void put_file(const char* name, const uint8_t* data, size_t size) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    fuzz_check(fd >= 0);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        fuzz_check(n > 0);
        done += (size_t)n;
    }
    close(fd);
}

inline std::string get_file(const char* name) {
    std::string bytes;
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, (size_t)n);
    close(fd);
    return bytes;
}

// Closes the descriptors still open on files of the fuzz directory: an editor stopped because the
// keys ran out leaves its file open.
inline void close_left_open() {
    const std::string prefix = std::string(fuzz_directory()) + "/";
    std::vector<int> open_here;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (strncmp(target, prefix.c_str(), prefix.size()) == 0)
            open_here.push_back(atoi(entry->d_name));
    }
    closedir(fds);
    for (int fd : open_here)
        close(fd);
}

// Queues the bytes as keys: each byte is a key's code, and a 0 takes the byte after it as the
// second code of a key without a character.
inline void queue_keys(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && i + 1 < size)
            virtual_scan_key(data[++i]);
        else
            virtual_type(std::string(1, (char)data[i]));
    }
}
