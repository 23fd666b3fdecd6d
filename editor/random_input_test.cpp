// random_input_test.cpp: ksedit fed what an operator or a damaged disk might give it, on the
// virtual console: long random key streams over the menu and both editors, and data files of
// random bytes and sizes. It must never crash or report a sanitizer error, never write outside its
// two files, leave every file of whole records, and end only through Q or the run-time error due.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>

#include "editor_test_support.h"
#include "screen.h"
#include "shell.h"
#include "support/halt_status.h"

namespace {

const char* const question_file = "KSTRIVIA.DAT";
const char* const description_file = "KSDESC.DAT";

// Closes the descriptors left open in dir by an editor that a test stopped half-way (the keys ran
// out), and returns the names they were open on.
std::set<std::string> close_descriptors_in(const std::string& dir) {
    std::set<std::string> names;
    std::vector<int> open_here;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return names;
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (std::string(target).rfind(dir + "/", 0) == 0) {
            names.insert(std::string(target).substr(dir.size() + 1));
            open_here.push_back(atoi(entry->d_name));
        }
    }
    closedir(fds);
    for (int fd : open_here)
        close(fd);
    return names;
}

std::string random_bytes(std::mt19937& random, size_t count) {
    std::string bytes(count, '\0');
    for (char& b : bytes)
        b = (char)(random() & 0xFF);
    return bytes;
}

// Queues count random keys: mostly those that steer (menu letters, Y and N, digits, Enter,
// Backspace), then any code, keys without a character, and Q only rarely, so that most runs go on
// until the keys run out.
void queue_random_keys(std::mt19937& random, int count) {
    const std::string steering = "aAbByYnNyYnN0123456789-$\r\r\r\r\b";
    for (int i = 0; i < count; i++) {
        int kind = (int)(random() % 1000);
        if (kind < 1) {
            virtual_type("q");
        } else if (kind < 500) {
            virtual_type(std::string(1, steering[random() % steering.size()]));
        } else if (kind < 900) {
            virtual_type(std::string(1, (char)(random() & 0xFF)));
        } else {
            virtual_scan_key((uint8_t)(random() & 0xFF));
        }
    }
}

// Times text appears in the transcript.
int shown_count(const std::string& text) {
    const std::string& t = virtual_transcript();
    int count = 0;
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
        count++;
    return count;
}

using RandomKeys = EditorDirTest;

// 200 runs of 2000 random keys each, from the frame and menu on, with files of random records (or
// none) to start from. After each run: the run ended by Q (status 0) or by running out of keys;
// the window is still the work area with the cursor inside it; the directory holds at most the two
// files, each of whole records and never shorter than it was.
TEST_F(RandomKeys, NeverCrashOrLeaveAPartialRecord) {
    question_editor = edit_questions;
    description_editor = edit_descriptions;
    std::mt19937 random(1995);
    int quits = 0, editors_entered = 0;
    size_t records_added = 0, records_replaced = 0;
    for (int run = 0; run < 200; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        size_t questions_before = 0, descriptions_before = 0;
        std::remove(question_file);
        std::remove(description_file);
        if (random() % 4 != 0) {
            questions_before = 308 * (random() % 4);
            write_file(question_file, random_bytes(random, questions_before));
        }
        if (random() % 4 != 0) {
            descriptions_before = 181 * (random() % 4);
            write_file(description_file, random_bytes(random, descriptions_before));
        }
        virtual_console_start();
        queue_random_keys(random, 2000);
        int status = halt_status(run_editor_shell);
        if (status >= 0) {
            EXPECT_EQ(status, 0) << "only Q may end a run on whole records";
            quits++;
        }
        if (virtual_transcript().find("Edit questions") != std::string::npos ||
            virtual_transcript().find("Edit Description") != std::string::npos)
            editors_entered++;
        std::set<std::string> left_open = close_descriptors_in(dir);
        for (const std::string& name : left_open)
            EXPECT_TRUE(name == question_file || name == description_file) << name;
        EXPECT_EQ(console.window_left, 1);
        EXPECT_EQ(console.window_top, 4);
        EXPECT_EQ(console.window_right, 80);
        EXPECT_EQ(console.window_bottom, 22);
        EXPECT_TRUE(console.cursor_row >= 4 && console.cursor_row <= 22) << console.cursor_row;
        EXPECT_TRUE(console.cursor_column >= 1 && console.cursor_column <= 80);
        for (const std::string& name : directory_entries())
            EXPECT_TRUE(name == question_file || name == description_file) << name;
        std::string questions = read_file(question_file);
        std::string descriptions = read_file(description_file);
        EXPECT_EQ(questions.size() % 308, 0u);
        EXPECT_EQ(descriptions.size() % 181, 0u);
        EXPECT_GE(questions.size(), questions_before);
        EXPECT_GE(descriptions.size(), descriptions_before);
        records_added += (questions.size() - questions_before) / 308 +
                         (descriptions.size() - descriptions_before) / 181;
        records_replaced +=
            (size_t)shown_count("ENTER THE WEW QUESTION: ") + (size_t)shown_count("DESCRIPTION==>");
        if (HasFailure())
            break;  // one run's report is enough
    }
    EXPECT_GT(editors_entered, 150) << "the keys did not reach the editors";
    EXPECT_GT(records_added, 200u) << "the keys did not reach the add passes";
    EXPECT_GT(records_replaced, 200u) << "the keys did not reach a replace";
    std::printf(
        "[ keys     ] 200 runs of 2000 keys: %d reached an editor, %d quit, %zu records "
        "added, %zu replaces begun\n",
        editors_entered, quits, records_added, records_replaced);
}

struct EditorUnderTest {
    const char* file;
    int record_size;
    void (*editor)();
    const char* browse_prompt;
    std::string add_keys;    // Y at the add prompt and one new record's keys, then N
    std::string added_text;  // its text, the first field of the record appended
    const char* error_place;
    int carried_at;  // a byte beyond the new texts: the new record carries it
};

const EditorUnderTest editors_under_test[] = {
    {question_file, 308, edit_questions, "   EDIT THIS QUESTION [Y/N]?==>",
     "Y"
     "Appended\r"
     "a1\r"
     "a2\r"
     "a3\r"
     "a4\r"
     "a5\r"
     "3\r"
     "N",
     "Appended", "Runtime error 100 at 0203:", 125},
    {description_file, 181, edit_descriptions, "Edit this description?  [Y/N]==>",
     "Y"
     "Appended\r"
     "N",
     "Appended", "Runtime error 100 at 0204:", 180},
};

// Runs one editor on file: N to every record, then one append. A file of whole records is shown
// record by record and gains exactly the new record; any other ends with run-time error 100 after
// its whole records, unchanged.
void expect_editor_copes(const EditorUnderTest& e, const std::string& file) {
    write_file(e.file, file);
    virtual_console_start();
    set_window(1, 4, 80, 22);
    size_t whole = file.size() / (size_t)e.record_size;
    bool partial = file.size() % (size_t)e.record_size != 0;
    virtual_type(std::string(whole, 'N') + e.add_keys);
    std::string out;
    int status = run_editor(e.editor, &out);
    EXPECT_EQ(shown_count(e.browse_prompt), (int)whole);
    std::string after = read_file(e.file);
    if (partial) {
        EXPECT_EQ(status, 100);
        EXPECT_EQ(out.rfind(e.error_place, 0), 0u) << out;
        EXPECT_TRUE(after == file) << "a file with a partial record was changed";
    } else {
        EXPECT_EQ(status, -1) << out;
        EXPECT_EQ(out, "");
        ASSERT_EQ(after.size(), file.size() + (size_t)e.record_size);
        EXPECT_TRUE(after.compare(0, file.size(), file) == 0) << "a record was changed";
        EXPECT_EQ(after.substr(file.size(), e.added_text.size() + 1),
                  (char)e.added_text.size() + e.added_text);
        size_t last = file.size() - (size_t)e.record_size;
        if (whole > 0) {  // beyond its texts the new record carries the last one read
            EXPECT_EQ(after[file.size() + (size_t)e.carried_at], file[last + (size_t)e.carried_at]);
        }
        EXPECT_EQ(virtual_keys_left(), 0);
    }
    EXPECT_TRUE(console.cursor_row >= 4 && console.cursor_row <= 22);
}

using BadFiles = EditorDirTest;

// Files of random bytes: empty, a few whole records, whole records and a partial one, a partial
// one alone, every length byte past its field's room. 150 files per editor.
TEST_F(BadFiles, RandomBytesAreShownOrEndWithRuntimeError100) {
    std::mt19937 random(3001);
    for (const EditorUnderTest& e : editors_under_test) {
        for (int i = 0; i < 150; i++) {
            SCOPED_TRACE(std::string(e.file) + " file " + std::to_string(i));
            size_t records = random() % 6;
            size_t tail = random() % 3 == 0 ? 1 + random() % (size_t)(e.record_size - 1) : 0;
            std::string file = random_bytes(random, records * (size_t)e.record_size + tail);
            const size_t rs = (size_t)e.record_size;
            if (i % 10 == 0) {  // lengths all at their largest: past every field's room
                for (size_t at = 0; at + rs <= file.size(); at += rs)
                    for (size_t field : {0, 126, 162, 198, 234, 270})
                        if (field < rs)
                            file[at + field] = (char)0xFF;
            }
            expect_editor_copes(e, file);
            if (HasFailure())
                return;
        }
    }
}

// Files of more records than an int16 numbers, sparse on disk: record 32768, the first past
// the limit, is the last one, with and without a partial record after it.
TEST_F(BadFiles, HugeSparseFiles) {
    struct Huge {
        const EditorUnderTest& editor;
        int64_t records;
        int tail;
    };
    const int64_t past_int16 = 32768 + 1;
    const Huge cases[] = {
        {editors_under_test[0], past_int16, 0},
        {editors_under_test[1], past_int16, 17},
    };
    for (const Huge& c : cases) {
        SCOPED_TRACE(std::string(c.editor.file) + " of " + std::to_string(c.records) + " records");
        int64_t size = c.records * c.editor.record_size + c.tail;
        int fd = open(c.editor.file, O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        expect_editor_copes(c.editor, read_file(c.editor.file));
    }
}

}  // namespace
