// close_after_exit_test.cpp: a replaced file let go of after the program: the child holds that file
// and nothing else while the program runs, and ends, the file closed, once the program has ended.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "close_after_exit.h"
#include "record_file.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

class CloseAfterExitTest : public TempDirTest {};

// What each descriptor of process pid leads to.
std::vector<std::string> descriptors_of(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        targets.push_back(fs::read_symlink(entry.path(), ec).string());
    return targets;
}

// Whether process pid has ended: gone, or a zombie that its new parent has not yet reaped.
bool has_ended(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end_of_name = stat.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= stat.size() ||
           stat[end_of_name + 2] == 'Z' || stat[end_of_name + 2] == 'X';
}

// A program (a child of the test, ended when the test writes to its pipe) holds the files "old"
// and "old input", removes their names and lets go of both through one close_after_exit (with a
// descriptor of none among them); it tells the test the id of the process that now holds them.
TEST_F(CloseAfterExitTest, TheFilesAreHeldUntilTheProgramEndsAndNothingElse) {
    write_file("old", "the old player file");
    write_file("old input", "the old sort input");
    int to_program[2], from_program[2];
    ASSERT_EQ(pipe(to_program), 0);
    ASSERT_EQ(pipe(from_program), 0);
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(to_program[1]);
        close(from_program[0]);
        auto file = std::make_unique<RecordFile>();
        int held[3] = {-1, -1, -1};
        for (int i = 0; i < 2; i++) {
            const char* name = i == 0 ? "old" : "old input";
            if (open_existing(*file, name, 1) == 0) {
                held[i * 2] = hold_file(*file);
                close(*file);
            }
            unlink(name);
        }
        int holder = held[0] >= 3 && held[2] >= 3 ? close_after_exit(held, 3) : -1;
        (void)!write(from_program[1], &holder, sizeof holder);
        char byte;
        (void)!read(to_program[0], &byte, 1);
        _exit(0);
    }
    close(to_program[0]);
    close(from_program[1]);
    int holder = 0;
    ASSERT_EQ(read(from_program[0], &holder, sizeof holder), (ssize_t)sizeof holder);
    ASSERT_GT(holder, 0) << "no child holds the file";

    // By the time close_after_exit returns, the child holds the files and its gate, nothing else.
    EXPECT_EQ(descriptors_of(holder).size(), 3u);
    // The descriptor of the child that holds the removed file name, or -1.
    auto held_fd = [&](const std::string& name) {
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(holder) + "/fd"))
            if (fs::read_symlink(entry.path()).string().find("/" + name + " (deleted)") !=
                std::string::npos)
                return std::stoi(entry.path().filename().string());
        return -1;
    };
    int file_fd = held_fd("old"), input_fd = held_fd("old input");
    ASSERT_GE(file_fd, 0) << "the child does not hold the file";
    ASSERT_GE(input_fd, 0) << "the child does not hold the second file";
    EXPECT_EQ(read_file("/proc/" + std::to_string(holder) + "/fd/" + std::to_string(file_fd)),
              "the old player file");
    EXPECT_EQ(read_file("/proc/" + std::to_string(holder) + "/fd/" + std::to_string(input_fd)),
              "the old sort input");
    // Still held a while later, while the program runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(holder) + "/fd/" + std::to_string(file_fd)));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(holder) + "/fd/" + std::to_string(input_fd)));

    // The program ends: the child closes the file and ends too.
    ASSERT_EQ(write(to_program[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(wait_until([&] { return has_ended(holder); })) << "the child outlives its work";
    close(to_program[1]);
    close(from_program[0]);
}

}  // namespace
