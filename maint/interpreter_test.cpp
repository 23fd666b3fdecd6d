// interpreter_test.cpp: which command interpreter the run starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "maint.h"

namespace {

TEST(Interpreter, ComspecWhenSetOtherwiseKscmdBesideTheProgram) {
    char path[interpreter_path_size];
    setenv("COMSPEC", "/opt/some where/cmd", 1);
    find_interpreter(path);
    EXPECT_STREQ(path, "/opt/some where/cmd");

    unsetenv("COMSPEC");
    find_interpreter(path);
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(path), (self.parent_path() / "kscmd").string());

    // An empty COMSPEC is no interpreter either.
    setenv("COMSPEC", "", 1);
    find_interpreter(path);
    EXPECT_EQ(std::string(path), (self.parent_path() / "kscmd").string());
    unsetenv("COMSPEC");
}

}  // namespace
