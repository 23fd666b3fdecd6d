// record_file_fuzz.cpp: a RecordFile over a file of random bytes. The input gives the record size,
// a filler that moves the bytes across the 64 KiB read-ahead, the file's bytes and a series of
// operations (read, write, seek, at_end, close and open again, append buffering on or off); every
// result is compared with a model of the file. A first pass reads every whole record in order.
#include "fuzz_support.h"
#include "record_file.h"
#include "result_codes.h"

namespace {

const int record_sizes[] = {308, 181, 136, 1, 3, 4096, 65536, 65537};
const char* const file_name = "FUZZ.DAT";

RecordFile file;

// The file as it must be, and the position.
struct Model {
    std::string bytes;
    int64_t position;
    int size;
};

// Reads the record at the position and compares it with the model: a whole record is read and the
// position advances; fewer bytes left is 100 and the position stays.
void check_read(Model& m) {
    std::vector<uint8_t> record((size_t)m.size);
    int code = read_record(file, record.data());
    int64_t at = m.position * m.size;
    if (at + m.size <= (int64_t)m.bytes.size()) {
        fuzz_check(code == io_ok);
        fuzz_check(memcmp(record.data(), m.bytes.data() + at, (size_t)m.size) == 0);
        m.position++;
    } else {
        fuzz_check(code == io_disk_read_error);
    }
}

// Writes a record made from seed at the position: it replaces or extends, a gap reads as zeros.
void check_write(Model& m, uint8_t seed) {
    std::vector<uint8_t> record((size_t)m.size);
    for (size_t i = 0; i < record.size(); i++)
        record[i] = (uint8_t)(seed + i * 13);
    fuzz_check(write_record(file, record.data()) == io_ok);
    size_t at = (size_t)(m.position * m.size);
    if (m.bytes.size() < at + record.size())
        m.bytes.resize(at + record.size(), '\0');
    memcpy(&m.bytes[at], record.data(), record.size());
    m.position++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_directory();
    if (size < 3)
        return 0;
    Model m;
    m.size = record_sizes[data[0] % 8];
    // Half the inputs come after a filler of up to 63 KiB, to reach the read-ahead's end.
    size_t filler = data[1] & 1 ? (size_t)(1 + data[1] / 2 % 8) * 7919 : 0;
    size_t content = data[2];  // that many input bytes are file, the rest ops
    data += 3;
    size -= 3;
    if (content > size)
        content = size;
    m.bytes.assign(filler, 'f');
    for (size_t i = 0; i < filler; i++)
        m.bytes[i] = (char)(i * 31 + (i >> 8));
    m.bytes.append((const char*)data, content);
    put_file(file_name, (const uint8_t*)m.bytes.data(), m.bytes.size());

    // Every whole record in order, then 100 for a partial one.
    fuzz_check(open_existing(file, file_name, m.size) == io_ok);
    m.position = 0;
    int64_t whole = (int64_t)m.bytes.size() / m.size;
    bool partial = (int64_t)m.bytes.size() % m.size != 0;
    while (!at_end(file) && m.position < whole)
        check_read(m);
    fuzz_check(m.position == whole);
    fuzz_check(at_end(file) == !partial);  // a partial record is not the end
    if (partial)
        check_read(m);

    // The rest of the input: pairs of an operation and its argument.
    for (size_t i = content; i + 1 < size; i += 2) {
        uint8_t op = data[i], arg = data[i + 1];
        switch (op % 7) {
            case 0:
            case 1: check_read(m); break;
            case 2: check_write(m, arg); break;
            case 3:
                m.position = arg % 16 == 15 ? whole + arg / 16 : arg % (whole + 3);
                fuzz_check(seek(file, m.position) == io_ok);
                break;
            case 4:
                fuzz_check(at_end(file) == (m.position * m.size >= (int64_t)m.bytes.size()));
                break;
            case 5:
                fuzz_check(close(file) == io_ok);
                fuzz_check(get_file(file_name) == m.bytes);
                fuzz_check(open_existing(file, file_name, m.size) == io_ok);
                m.position = 0;
                break;
            default: set_append_buffering(file, arg & 1); break;
        }
    }
    fuzz_check(close(file) == io_ok);
    fuzz_check(close(file) == io_file_not_open);
    fuzz_check(get_file(file_name) == m.bytes);
    set_append_buffering(file, false);
    return 0;
}
