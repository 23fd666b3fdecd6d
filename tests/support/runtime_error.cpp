// runtime_error.cpp: the reading of the run-time error line.
#include "runtime_error.h"

// Matches a fixed-width error line against a pattern, then cuts its fields out by position. The
// other two functions go through parse_runtime_error: one first strips a required CR LF from the
// whole output, the other compares the code and file fields.
bool parse_runtime_error(const std::string& text, RuntimeErrorLine* error) {
    const std::string form = "Runtime error ddd at hhhh:hhhh.";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); i++) {
        char c = text[i];
        // This works because the fixed words of form contain neither d nor h.
        bool fits = form[i] == 'd'   ? c >= '0' && c <= '9'
                    : form[i] == 'h' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')
                                     : c == form[i];
        if (!fits)
            return false;
    }
    if (error) {
        // The match has proved three digits here, so stoi cannot throw; "002" gives 2.
        error->code = std::stoi(text.substr(14, 3));
        error->file = text.substr(21, 4);
        error->line = text.substr(26, 4);
    }
    return true;
}

int runtime_error_code(const std::string& output) {
    RuntimeErrorLine error;
    if (output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0 ||
        !parse_runtime_error(output.substr(0, output.size() - 2), &error))
        return -1;
    return error.code;
}

bool is_runtime_error(const std::string& text, int code, const std::string& file) {
    RuntimeErrorLine error;
    return parse_runtime_error(text, &error) && error.code == code && error.file == file;
}
