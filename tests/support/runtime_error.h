// runtime_error.h: the programs' last line on a failure, "Runtime error NNN at XXXX:YYYY.", read
// back: the code, and the place (the source file's number and the line, in upper-case hex).
#pragma once
#include <string>

struct RuntimeErrorLine {
    int code = -1;
    std::string file;  // "0302"
    std::string line;  // "002C"
};

// Whether text is exactly such a line (no line end), and what it says in *error.
bool parse_runtime_error(const std::string& text, RuntimeErrorLine* error = nullptr);
// The code of a program's whole output that is that one line ended by CR LF, or -1 when it is
// anything else.
int runtime_error_code(const std::string& output);
// Whether text is exactly such a line with code and the place's first group file ("0203").
bool is_runtime_error(const std::string& text, int code, const std::string& file);
