// program_path.h: where a test finds a program of this build: the one place for every test binary
// (KS_BIN_DIR comes from ks_add_tests in cmake/program.cmake).
#pragma once
#include <string>

// The path of the built program name (KS_BIN_DIR/name).
inline std::string ks_program(const std::string& name) {
    return std::string(KS_BIN_DIR).append("/").append(name);
}
