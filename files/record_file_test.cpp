// record_file_test.cpp: record files on a real file system: the result codes of their failures
// (names, devices, descriptors, modes, read-only disks), fifos refused, the end of a file, records
// past the end and past 2 GiB, the read-ahead and append buffers against a model of the file, and
// full disks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "file_test_support.h"
#include "files.h"
#include "open_file.h"
#include "record_file.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "text_file.h"

namespace {

class RecordFileTest : public TempDirTest {};

// A record of size bytes that tells its number (and a version) in every byte.
std::string record_for(int64_t number, int size, int version = 0) {
    std::string bytes((size_t)size, 0);
    for (int i = 0; i < size; i++)
        bytes[(size_t)i] = (char)((number * 7 + i * 13 + version * 101) & 0xFF);
    return bytes;
}

void make_socket(const char* name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, name);
    ASSERT_EQ(bind(fd, (sockaddr*)&address, sizeof address), 0);
    close(fd);
}

TEST_F(RecordFileTest, FailuresOnNamesGiveTheirCodes) {
    mkdir("adir", 0755);
    write_file("afile", "x");
    make_socket("sock");
    auto f = new_record_file();
    std::string long_name(300, 'n');
    check_codes({
        {"open a missing file", [&] { return open_existing(*f, "missing.dat", 4); }, 2},
        {"open in a missing directory", [&] { return open_existing(*f, "nodir/x.dat", 4); }, 3},
        {"create in a missing directory", [&] { return create_empty(*f, "nodir/x.dat", 4); }, 3},
        {"a file used as a directory", [&] { return open_existing(*f, "afile/x.dat", 4); }, 3},
        {"a name too long", [&] { return open_existing(*f, long_name.c_str(), 4); }, 3},
        {"open a directory", [&] { return open_existing(*f, "adir", 4); }, 5},
        {"create over a directory", [&] { return create_empty(*f, "adir", 4); }, 5},
        {"open a socket", [&] { return open_existing(*f, "sock", 4); }, 5},
        {"open a device", [&] { return open_existing(*f, "/dev/null", 4); }, 5},
    });
}

TEST_F(RecordFileTest, OperationsOnAFileNotOpenAre103) {
    auto never = new_record_file();
    auto twice = new_record_file();
    ASSERT_EQ(create_empty(*twice, "x.dat", 4), 0);
    ASSERT_EQ(close(*twice), 0);
    uint8_t record[4] = {1, 2, 3, 4};
    for (RecordFile* f : {never.get(), twice.get()}) {
        EXPECT_EQ(read_record(*f, record), 103);
        EXPECT_EQ(write_record(*f, record), 103);
        EXPECT_EQ(seek(*f, 0), 103);
        EXPECT_EQ(close(*f), 103);
    }
    // The zero-filled file must not have been taken for descriptor 0.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

// A fifo is no file of records or lines: refused with 5, by every way a file is opened, and
// without waiting for a writer or reader that never comes (the opens run in a child, which a
// hang would leave unfinished).
TEST_F(RecordFileTest, AFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static RecordFile r;
        static TextFile t;
        int fd;
        bool refused = open_existing(r, "PIPE", 16) == 5 && open_read(t, "pipe") == 5 &&
                       open_input_file("pipe", &fd) == 5;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    bool ended = wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "an open of the fifo waits";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not refused with 5";
    struct stat st;
    ASSERT_EQ(lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(RecordFileTest, DeviceFailuresGiveTheirCodes) {
    auto f = new_record_file();
    uint8_t record[16] = {};
    // Address 0 of this process is never mapped: its memory file fails there with EIO.
    ASSERT_EQ(open_existing(*f, "/proc/self/mem", 16), 0);
    EXPECT_EQ(read_record(*f, record), 161);
    EXPECT_EQ(write_record(*f, record), 160);
    close(*f);
}

TEST_F(RecordFileTest, TooManyOpenFilesIs4) {
    write_file("a.dat", "1234");
    int code = in_child([] {
        rlimit limit = {3, 3};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 99;
        static RecordFile f;
        return open_existing(f, "a.dat", 4);
    });
    EXPECT_EQ(code, 4);
}

TEST_F(RecordFileTest, ReadOnlyFileIsAccessDenied) {
    write_file("ro.dat", "12345678");
    chmod("ro.dat", 0444);
    // Root passes by file modes, so the attempt is made as the user nobody.
    int code = in_child([] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 98;
        static RecordFile r;
        static TextFile t;
        int a = open_existing(r, "ro.dat", 4);
        int b = create_empty(r, "RO.DAT", 4);
        int c = create(t, "Ro.Dat");
        int d = open_read(t, "ro.dat");  // reading is allowed
        return a == 5 && b == 5 && c == 5 && d == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file("ro.dat"), "12345678");
}

TEST_F(RecordFileTest, ReadOnlyDiskIsWriteProtected) {
    if (!mount_tmpfs("disk", 64))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    write_file("disk/old.dat", "12345678");
    ASSERT_TRUE(remount_read_only("disk"));
    auto f = new_record_file();
    auto t = new_text_file();
    EXPECT_EQ(open_existing(*f, "disk/OLD.DAT", 4), 150);
    EXPECT_EQ(create_empty(*f, "disk/new.dat", 4), 150);
    EXPECT_EQ(create(*t, "disk/new.txt"), 150);
    EXPECT_EQ(create_empty(*f, "disk/old.dat", 4), 150) << "removed to be made anew";
    EXPECT_EQ(read_file("disk/old.dat"), "12345678");
    EXPECT_EQ(open_read(*t, "disk/old.dat"), 0);
    EXPECT_EQ(close(*t), 0);
}

TEST_F(RecordFileTest, EndOfFileAndShortRecords) {
    auto f = new_record_file();
    uint8_t record[4];
    write_file("empty.dat", "");
    ASSERT_EQ(open_existing(*f, "empty.dat", 4), 0);
    EXPECT_TRUE(at_end(*f));
    EXPECT_EQ(read_record(*f, record), 100);
    ASSERT_EQ(close(*f), 0);

    // Two records and half of a third: the half record is not the end, and reading it fails.
    write_file("partial.dat", "AAAABBBBCC");
    ASSERT_EQ(open_existing(*f, "partial.dat", 4), 0);
    for (const char* expected : {"AAAA", "BBBB"}) {
        EXPECT_FALSE(at_end(*f));
        ASSERT_EQ(read_record(*f, record), 0);
        EXPECT_EQ(std::string((char*)record, 4), expected);
    }
    EXPECT_FALSE(at_end(*f));
    EXPECT_EQ(read_record(*f, record), 100);
    ASSERT_EQ(seek(*f, 1), 0);
    ASSERT_EQ(read_record(*f, record), 0);
    EXPECT_EQ(std::string((char*)record, 4), "BBBB");
    ASSERT_EQ(close(*f), 0);

    write_file("whole.dat", "AAAABBBB");
    ASSERT_EQ(open_existing(*f, "whole.dat", 4), 0);
    ASSERT_EQ(read_record(*f, record), 0);
    ASSERT_EQ(read_record(*f, record), 0);
    EXPECT_TRUE(at_end(*f));
    EXPECT_EQ(read_record(*f, record), 100);
    ASSERT_EQ(close(*f), 0);
    EXPECT_EQ(read_file("whole.dat"), "AAAABBBB");
}

// read_records takes the whole records that are left, then fails at a partial one as read_record
// does; both through the read-ahead (few records) and straight (many).
TEST_F(RecordFileTest, ReadRecordsStopsAtAPartialRecord) {
    const int size = 100;
    const int whole = 2 * file_buffer_size / size;  // more than a buffer holds
    std::string bytes;
    for (int i = 0; i < whole; i++)
        bytes += record_for(i, size);
    write_file("partial.dat", bytes + "half");
    std::vector<uint8_t> block((size_t)(whole + 10) * size);
    auto f = new_record_file();
    for (int count : {3, whole + 10}) {
        ASSERT_EQ(open_existing(*f, "partial.dat", size), 0);
        std::string read;
        int got = 0, code = 0;
        while (!at_end(*f) && (code = read_records(*f, block.data(), count, &got)) == 0) {
            ASSERT_GE(got, 1);
            read.append((const char*)block.data(), (size_t)got * size);
        }
        EXPECT_EQ(code, 100) << "count " << count;
        EXPECT_EQ(got, 0);
        EXPECT_TRUE(read == bytes) << "count " << count;
        EXPECT_FALSE(at_end(*f)) << "the half record is not the end";
        ASSERT_EQ(close(*f), 0);
    }
    EXPECT_TRUE(read_file("partial.dat") == bytes + "half");
}

// Reserving room changes neither the size nor the bytes of the file; records appended after it
// land as without it; and the room is taken on the disk where the file system can reserve.
TEST_F(RecordFileTest, ReserveRecordsChangesOnlyTheRoom) {
    const int size = 136, count = 1000;
    std::string bytes = record_for(0, size) + record_for(1, size);
    write_file("r.dat", bytes);
    auto f = new_record_file();
    ASSERT_EQ(open_existing(*f, "r.dat", size), 0);
    reserve_records(*f, count);
    EXPECT_FALSE(at_end(*f));
    EXPECT_EQ(file_size("r.dat"), (long long)bytes.size());
    EXPECT_TRUE(read_file("r.dat") == bytes);
    ASSERT_EQ(seek(*f, 2), 0);
    for (int i = 2; i < 5; i++) {
        ASSERT_EQ(write_record(*f, bytes_of(record_for(i, size))), 0);
        bytes += record_for(i, size);
    }
    ASSERT_EQ(close(*f), 0);
    EXPECT_TRUE(read_file("r.dat") == bytes);

    int probe = open("probe.dat", O_RDWR | O_CREAT, 0666);
    bool can_reserve = fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    close(probe);
    if (can_reserve) {
        struct stat st;
        ASSERT_EQ(stat("r.dat", &st), 0);
        EXPECT_GE((long long)st.st_blocks * 512, (long long)count * size) << "no room was reserved";
    }
}

TEST_F(RecordFileTest, CreateEmptyTruncatesAndSeekPastTheEndExtends) {
    write_file("x.dat", std::string(40, 'z'));
    auto f = new_record_file();
    ASSERT_EQ(create_empty(*f, "x.dat", 4), 0);
    EXPECT_TRUE(at_end(*f));
    ASSERT_EQ(seek(*f, 5), 0);
    EXPECT_TRUE(at_end(*f));
    ASSERT_EQ(write_record(*f, bytes_of("WXYZ")), 0);
    EXPECT_TRUE(at_end(*f));
    ASSERT_EQ(seek(*f, 0), 0);
    EXPECT_FALSE(at_end(*f));
    EXPECT_EQ(seek(*f, -1), 156);
    ASSERT_EQ(close(*f), 0);
    EXPECT_EQ(read_file("x.dat"), std::string(20, '\0').append("WXYZ"));
}

TEST_F(RecordFileTest, RecordsBeyondTwoGibibytes) {
    const int size = 308;
    const int64_t far = (int64_t{3} << 30) / size + 3;  // about 3 GiB in, past every 32-bit offset
    auto f = new_record_file();
    ASSERT_EQ(create_empty(*f, "big.dat", size), 0);
    ASSERT_EQ(seek(*f, far), 0);
    std::string last = record_for(far, size);
    ASSERT_EQ(write_record(*f, bytes_of(last)), 0);
    ASSERT_EQ(close(*f), 0);
    EXPECT_EQ(file_size("big.dat"), (far + 1) * size);

    ASSERT_EQ(open_existing(*f, "big.dat", size), 0);
    std::vector<uint8_t> record(size);
    ASSERT_EQ(seek(*f, far), 0);
    EXPECT_FALSE(at_end(*f));
    ASSERT_EQ(read_record(*f, record.data()), 0);
    EXPECT_EQ(std::string(record.begin(), record.end()), last);
    EXPECT_TRUE(at_end(*f));
    ASSERT_EQ(seek(*f, far - 1), 0);
    ASSERT_EQ(read_record(*f, record.data()), 0);
    EXPECT_EQ(std::string(record.begin(), record.end()), std::string(size, '\0'));
    ASSERT_EQ(close(*f), 0);
}

TEST_F(RecordFileTest, WrittenRecordIsInTheFileAndInTheReadAhead) {
    const int size = 136;
    std::string contents;
    for (int i = 0; i < 10; i++)
        contents += record_for(i, size);
    write_file("p.dat", contents);
    auto f = new_record_file();
    std::vector<uint8_t> record(size);
    ASSERT_EQ(open_existing(*f, "p.dat", size), 0);
    ASSERT_EQ(read_record(*f, record.data()), 0);  // the whole file is now read ahead
    ASSERT_EQ(seek(*f, 5), 0);
    std::string changed = record_for(5, size, 1);
    ASSERT_EQ(write_record(*f, bytes_of(changed)), 0);
    EXPECT_EQ(read_file("p.dat").substr(5 * size, size), changed) << "not in the file on return";
    ASSERT_EQ(seek(*f, 5), 0);
    ASSERT_EQ(read_record(*f, record.data()), 0);
    EXPECT_EQ(std::string(record.begin(), record.end()), changed) << "stale read-ahead";
    ASSERT_EQ(read_record(*f, record.data()), 0);
    EXPECT_EQ(std::string(record.begin(), record.end()), record_for(6, size));

    // A block written straight over records that are read ahead replaces them there too.
    const int count = file_buffer_size / size + 1;
    std::string block;
    for (int i = 0; i < count; i++)
        block += record_for(3 + i, size, 2);
    ASSERT_EQ(seek(*f, 0), 0);
    ASSERT_EQ(read_record(*f, record.data()), 0);
    ASSERT_EQ(seek(*f, 3), 0);
    ASSERT_EQ(write_records(*f, bytes_of(block), count), 0);
    ASSERT_EQ(read_file("p.dat").size(), (size_t)(3 + count) * size);
    for (int i : {1, 2, 3, 9}) {
        ASSERT_EQ(seek(*f, i), 0);
        ASSERT_EQ(read_record(*f, record.data()), 0);
        std::string expected = i < 3 ? record_for(i, size) : record_for(i, size, 2);
        EXPECT_EQ(std::string(record.begin(), record.end()), expected) << "record " << i;
    }
    ASSERT_EQ(close(*f), 0);
}

// A count of records for read_records or write_records: half of them a few, half of them more
// than the buffer holds (the straight path).
int batch_count(std::mt19937& random, int size) {
    int buffer_records = file_buffer_size / size;
    return random() % 2 ? 1 + (int)(random() % 4)
                        : buffer_records + (int)(random() % buffer_records);
}

// Random reads, writes and seeks, one record or many at a time, with and without append
// buffering, checked against a string that models the file: every read, every at_end and the
// bytes on disk at the end.
TEST_F(RecordFileTest, BuffersAgreeWithAModelOfTheFile) {
    const int size = 136;
    auto f = new_record_file();
    std::string model;
    std::mt19937 random(12345);
    std::vector<uint8_t> record(size);
    std::vector<uint8_t> block((size_t)size * 2 * (file_buffer_size / size));
    ASSERT_EQ(create_empty(*f, "m.dat", size), 0);
    int64_t position = 0;
    for (int step = 0; step < 6000; step++) {
        int64_t records = (int64_t)model.size() / size;
        switch (random() % 10) {
            case 0:
                // Half the seeks go to the end, so that the file grows and the appends have work.
                position = random() % 2 ? records : (int64_t)(random() % (records + 3));
                ASSERT_EQ(seek(*f, position), 0);
                break;
            case 1: set_append_buffering(*f, random() % 2 == 0); break;
            case 2:
            case 3:
            case 4: {
                std::string bytes = record_for(position, size, step);
                ASSERT_EQ(write_record(*f, bytes_of(bytes)), 0) << "step " << step;
                if ((int64_t)model.size() < (position + 1) * size)
                    model.resize((size_t)(position + 1) * size, '\0');
                model.replace((size_t)position * size, size, bytes);
                position++;
                break;
            }
            case 5: {
                int count = batch_count(random, size);
                std::string bytes;
                for (int i = 0; i < count; i++)
                    bytes += record_for(position + i, size, step);
                ASSERT_EQ(write_records(*f, bytes_of(bytes), count), 0) << "step " << step;
                if ((int64_t)model.size() < (position + count) * size)
                    model.resize((size_t)(position + count) * size, '\0');
                model.replace((size_t)position * size, bytes.size(), bytes);
                position += count;
                break;
            }
            case 6: {
                int count = batch_count(random, size);
                int got = -1;
                if (position >= records) {
                    ASSERT_EQ(read_records(*f, block.data(), count, &got), 100) << "step " << step;
                    ASSERT_EQ(got, 0);
                    break;
                }
                ASSERT_EQ(read_records(*f, block.data(), count, &got), 0) << "step " << step;
                ASSERT_GE(got, 1) << "step " << step;
                ASSERT_LE(got, std::min<int64_t>(count, records - position)) << "step " << step;
                ASSERT_EQ(std::string(block.begin(), block.begin() + (size_t)got * size),
                          model.substr((size_t)position * size, (size_t)got * size))
                    << "step " << step;
                position += got;
                break;
            }
            default:
                ASSERT_EQ(at_end(*f), position >= records) << "step " << step;
                if (position < records) {
                    ASSERT_EQ(read_record(*f, record.data()), 0) << "step " << step;
                    ASSERT_EQ(std::string(record.begin(), record.end()),
                              model.substr((size_t)position * size, size))
                        << "step " << step;
                    position++;
                } else {
                    ASSERT_EQ(read_record(*f, record.data()), 100) << "step " << step;
                }
        }
    }
    ASSERT_GT(model.size(), 2u * file_buffer_size);  // the file outgrew the buffer
    ASSERT_EQ(close(*f), 0);
    EXPECT_TRUE(read_file("m.dat") == model);
}

TEST_F(RecordFileTest, BufferedAppendsReachTheDiskAtClose) {
    const int size = 136;
    auto f = new_record_file();
    ASSERT_EQ(create_empty(*f, "NEW.DAT", size), 0);
    set_append_buffering(*f, true);
    std::string expected;
    for (int i = 0; i < 1000; i++) {
        expected += record_for(i, size);
        ASSERT_EQ(write_record(*f, bytes_of(record_for(i, size))), 0);
    }
    EXPECT_TRUE(at_end(*f));
    ASSERT_EQ(close(*f), 0);
    EXPECT_TRUE(read_file("NEW.DAT") == expected);
}

// Writes numbered records to name until a write fails; returns the code of the failure (or of
// close when every write succeeded) and the records the program was told were written.
int fill_until_failure(RecordFile& f, const char* name, int size, bool buffered, int* written) {
    if (int code = create_empty(f, name, size))
        return code;
    set_append_buffering(f, buffered);
    *written = 0;
    for (int i = 0; i < 100000; i++) {
        if (int code = write_record(f, bytes_of(record_for(i, size)))) {
            close(f);
            return code;
        }
        ++*written;
    }
    return close(f);
}

// After a failed write the file holds whole records only, each as written.
void expect_whole_records(const std::string& name, int size) {
    std::string bytes = read_file(name);
    ASSERT_EQ(bytes.size() % size, 0u) << "a partial record was left";
    for (size_t i = 0; i < bytes.size() / size; i++)
        ASSERT_EQ(bytes.substr(i * size, size), record_for((int64_t)i, size)) << "record " << i;
}

TEST_F(RecordFileTest, FullDiskIs101AndLeavesWholeRecords) {
    if (!mount_tmpfs("disk", 64))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto f = new_record_file();
    int written = 0;
    EXPECT_EQ(fill_until_failure(*f, "disk/plain.dat", 308, false, &written), 101);
    expect_whole_records("disk/plain.dat", 308);
    EXPECT_EQ(file_size("disk/plain.dat"), (long long)written * 308)
        << "a write was lost or pretended";
    ASSERT_EQ(unlink("disk/plain.dat"), 0);

    EXPECT_EQ(fill_until_failure(*f, "disk/buffered.dat", 136, true, &written), 101);
    expect_whole_records("disk/buffered.dat", 136);
    EXPECT_LE(file_size("disk/buffered.dat"), (long long)written * 136);
    ASSERT_EQ(unlink("disk/buffered.dat"), 0);

    // Room reserved past what the disk holds: the writes still end in a full disk, whole records.
    ASSERT_EQ(create_empty(*f, "disk/reserved.dat", 136), 0);
    reserve_records(*f, 1000);
    int code = 0;
    for (written = 0; written < 1000 && code == 0; written++)
        code = write_record(*f, bytes_of(record_for(written, 136)));
    close(*f);
    EXPECT_EQ(code, 101);
    expect_whole_records("disk/reserved.dat", 136);
    ASSERT_EQ(unlink("disk/reserved.dat"), 0);

    // Blocks of many records, written straight: the one that fills the disk leaves whole records.
    ASSERT_TRUE(mount_tmpfs("disk2", 1024));
    const int size = 136, count = 1000;
    std::string block;
    for (int i = 0; i < count; i++)
        block += record_for(i, size);
    ASSERT_EQ(create_empty(*f, "disk2/blocks.dat", size), 0);
    code = 0;
    int blocks = 0;
    for (; blocks < 1000 && code == 0; blocks++) {
        ASSERT_EQ(seek(*f, (int64_t)blocks * count), 0);
        code = write_records(*f, bytes_of(block), count);
    }
    close(*f);
    EXPECT_EQ(code, 101);
    std::string bytes = read_file("disk2/blocks.dat");
    ASSERT_EQ(bytes.size() % size, 0u) << "a partial record was left";
    ASSERT_GE(bytes.size(), (size_t)(blocks - 1) * count * size) << "a whole block was lost";
    for (size_t i = 0; i < bytes.size() / size; i++)
        ASSERT_EQ(bytes.substr(i * size, size), record_for((int64_t)(i % count), size))
            << "record " << i;
}

}  // namespace
