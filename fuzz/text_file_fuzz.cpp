// text_file_fuzz.cpp: a TextFile over a file of random bytes. The input gives the line capacity, a
// filler of lines that moves its bytes across the 64 KiB block, and the bytes. Every line read
// must be the one a plain reading of the bytes gives (up to CR or 26, the first N characters
// kept, then past the CR and one LF; 26 is never passed), and at_end must come exactly at the end
// or at a 26. Then the lines are written back, and the file must hold them, each with CR LF.
#include "fuzz_support.h"
#include "result_codes.h"
#include "text_file.h"

namespace {

const char* const file_name = "FUZZ.TXT";

TextFile file;

// One line of bytes from at, as the promise reads it; moves at past it.
std::string expected_line(const std::string& bytes, size_t* at, int capacity) {
    std::string line;
    size_t i = *at;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != 26) {
        if ((int)line.size() < capacity)
            line += bytes[i];
        i++;
    }
    if (i < bytes.size() && bytes[i] == '\r') {
        i++;
        if (i < bytes.size() && bytes[i] == '\n')
            i++;
    }
    *at = i;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_directory();
    if (size < 2)
        return 0;
    int capacity = data[0];  // 0 to 255
    // Half the inputs come after a filler of 8000 to 64000 bytes of lines of all lengths.
    static const std::string filler = [] {
        std::string lines;
        for (int i = 0; lines.size() < 64000; i++)
            lines +=
                std::string((size_t)(i * 37 % 151), (char)('a' + i % 26)) + (i % 7 ? "\r\n" : "\r");
        return lines;
    }();
    std::string bytes = filler.substr(0, data[1] & 1 ? (size_t)(1 + data[1] / 2 % 8) * 8000 : 0);
    bytes.append((const char*)data, size);
    put_file(file_name, (const uint8_t*)bytes.data(), bytes.size());

    fuzz_check(open_read(file, file_name) == io_ok);
    std::vector<std::string> lines;
    size_t at = 0;
    std::vector<uint8_t> cs((size_t)capacity + 1);
    for (;;) {
        bool expect_end = at >= bytes.size() || bytes[at] == 26;
        fuzz_check(at_end(file) == expect_end);
        if (expect_end)
            break;
        fuzz_check(read_line(file, cs.data(), capacity) == io_ok);
        std::string want = expected_line(bytes, &at, capacity);
        fuzz_check(cs[0] <= capacity);
        fuzz_check(std::string((const char*)cs.data() + 1, cs[0]) == want);
        lines.push_back(want);
    }
    fuzz_check(close(file) == io_ok);
    fuzz_check(close(file) == io_file_not_open);

    // Back out, line by line, through the block buffer.
    fuzz_check(create(file, file_name) == io_ok);
    std::string written;
    for (const std::string& line : lines) {
        fuzz_check(write_text(file, (const uint8_t*)line.data(), (int)line.size()) == io_ok);
        fuzz_check(new_line(file) == io_ok);
        written += line + "\r\n";
    }
    fuzz_check(read_line(file, cs.data(), capacity) == io_file_not_open);
    fuzz_check(close(file) == io_ok);
    fuzz_check(get_file(file_name) == written);
    return 0;
}
