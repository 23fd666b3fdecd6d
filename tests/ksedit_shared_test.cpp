// ksedit_shared_test.cpp: ksedit in a real terminal (tmux) beside other programs: a second editor
// on the same data file, an import that renames its new file over the data file while the editor
// waits for its lock, and a file-size limit under an append.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_path.h"
#include "support/held_call.h"
#include "support/run.h"
#include "support/runtime_error.h"
#include "support/strace_log.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

const std::string menu_text = "(Q)---Quit Editor";

// The keys of one question dialogue: the text, five answers, the number of the right one.
std::string question_keys(const std::string& text) {
    std::string keys = text + "\r";
    for (int i = 1; i <= 5; i++)
        keys += "Answer " + std::to_string(i) + "\r";
    return keys + "2\r";
}

// One editor of a data file: its menu key, the keys that open an add pass on an empty file, the
// file, the first group of its run-time error's place, and what the second editor is told.
struct EditorCase {
    const char* what;
    const char* menu_key;
    std::string open_add_pass;
    std::string entry_keys;  // the text (and answers) of the record the first editor adds
    const char* file_name;
    int record_size;
    const char* place;
};

const EditorCase editor_cases[] = {
    {"questions", "a", "y", question_keys("Which reef is the oldest?"), "KSTRIVIA.DAT", 308,
     "0203"},
    {"descriptions", "b", "y", "A sandbar under the gulls\r", "KSDESC.DAT", 181, "0204"},
};

// While one editor adds a record, a second editor of the same file ends at once with run-time
// error 5 and, on standard error after the terminal is given back, a line naming the file; the
// first one's record is written whole.
TEST(KseditShared, SecondEditorOfAFileIsTurnedAway) {
    for (const EditorCase& c : editor_cases) {
        SCOPED_TRACE(c.what);
        KseditRun first;
        ASSERT_TRUE(start_ksedit(first));
        ASSERT_TRUE(tmux_wait_for_row(first.tmux, 7, menu_text));
        tmux_type(first.tmux, std::string(c.menu_key) + c.open_add_pass);
        ASSERT_TRUE(tmux_wait_for_text(first.tmux, "==>") && tmux_wait_for_text(first.tmux, "NEW"));

        TmuxSession second;
        TmuxOptions options;
        options.directory = first.dir;
        ScopedTempDir err_dir("ks_test");
        std::string err = (err_dir / "second.err").string();
        ASSERT_TRUE(tmux_start(second, shell_quote(ks_program("ksedit")) + " 2>" + shell_quote(err),
                               options));
        ASSERT_TRUE(tmux_wait_for_row(second, 7, menu_text));
        tmux_type(second, c.menu_key);
        EXPECT_EQ(tmux_wait_exit(second), 5);
        EXPECT_TRUE(is_runtime_error(tmux_error_row(second), 5, c.place)) << tmux_error_row(second);
        EXPECT_TRUE(normal_modes(tmux_stty_after(second)));
        EXPECT_EQ(read_file(err), std::string("ksedit: ") + c.file_name +
                                      " is open in another ksedit; try again when that one "
                                      "has closed it\n");

        tmux_type(first.tmux, c.entry_keys +
                                  "n"
                                  "q");
        EXPECT_EQ(tmux_wait_exit(first.tmux), 0);
        std::string bytes = read_file(first.dir + "/" + c.file_name);
        EXPECT_EQ(bytes.size(), (size_t)c.record_size);
        std::string text = c.entry_keys.substr(0, c.entry_keys.find('\r'));
        EXPECT_EQ(bytes.substr(0, text.size() + 1), std::string(1, (char)text.size()) + text);
    }
}

// A record of record_size bytes whose first text (the question, the description) is text.
std::string record_with(const std::string& text, int record_size) {
    std::string record((size_t)record_size, '\0');
    record[0] = (char)text.size();
    record.replace(1, text.size(), text);
    return record;
}

// The first text of each record of bytes.
std::vector<std::string> record_texts(const std::string& bytes, int record_size) {
    std::vector<std::string> texts;
    for (size_t at = 0; at + (size_t)record_size <= bytes.size(); at += (size_t)record_size)
        texts.push_back(bytes.substr(at + 1, (size_t)(uint8_t)bytes[at]));
    return texts;
}

// The editor held between the open of its data file and the lock (strace delays the lock) while
// an import appends to the file, which renames the import's new file over it: once it has the
// lock, the editor must see that the name leads to another file and open that one, so that its
// replace or its append lands in the file named, beside the imported record. Without that look
// its work went to the file replaced, which has no name any more: lost, with status 0.
TEST(KseditShared, AnImportRenamedOverTheFileBeforeTheLockLosesNothing) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace not permitted)";
    struct Case {
        const char* what;
        const EditorCase& editor;
        std::string keys_to_hold;  // typed at the menu; the editor then waits at the lock
        // The fcntl held: each open of the data file makes two, the one that clears O_NONBLOCK
        // and the lock; 2 is the browse's lock, 4 the add pass's.
        int lock;
        std::string import_csv;
        std::string keys_after;
        std::vector<std::string> texts;  // of the records at the end, in order
    };
    const EditorCase& questions = editor_cases[0];
    const EditorCase& descriptions = editor_cases[1];
    const std::string question_rows =
        "question,answer1,answer2,answer3,answer4,answer5,correct\nImported,a,b,c,d,e,1\n";
    const std::string description_rows = "description\nImported\n";
    const std::vector<Case> cases = {
        {"a question replaced",
         questions,
         "a",
         2,
         question_rows,
         "y" + question_keys("Replaced") +
             "n"
             "n"
             "q",
         {"Replaced", "Imported"}},
        {"a question added",
         questions,
         "a"
         "n"
         "y",
         4,
         question_rows,
         question_keys("Added") + "n"
                                  "q",
         {"Old", "Imported", "Added"}},
        {"a description replaced",
         descriptions,
         "b",
         2,
         description_rows,
         "y"
         "Replaced\r"
         "n"
         "n"
         "q",
         {"Replaced", "Imported"}},
        {"a description added",
         descriptions,
         "b"
         "n"
         "y",
         4,
         description_rows,
         "Added\r"
         "n"
         "q",
         {"Old", "Imported", "Added"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KseditRun run;
        const std::string path = run.dir + "/" + c.editor.file_name;
        write_file(path, record_with("Old", c.editor.record_size));
        ScopedTempDir beside("ks_test");
        const std::string log = (beside / "strace.log").string();
        const std::string csv = (beside / "rows.csv").string();
        write_file(csv, c.import_csv);
        TmuxOptions options;
        options.directory = run.dir;
        ASSERT_TRUE(tmux_start(run.tmux,
                               held_call_command("fcntl", c.lock, c.editor.file_name, path, log) +
                                   shell_quote(ks_program("ksedit")),
                               options));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_text));
        tmux_type(run.tmux, c.keys_to_hold);
        ASSERT_TRUE(wait_call_held(log, "fcntl", c.lock)) << read_file(log);

        RunOptions import_options;
        import_options.directory = run.dir;
        RunResult imported =
            run_caught({ks_program("ksdata"), "import", c.editor.what, csv}, import_options);
        EXPECT_EQ(imported.status, 0) << imported.err;

        EXPECT_TRUE(release_held_call(tmux_program_pid(run.tmux)));
        tmux_type(run.tmux, c.keys_after);
        EXPECT_EQ(tmux_wait_exit(run.tmux), 0) << tmux_error_row(run.tmux);
        EXPECT_EQ(record_texts(read_file(path), c.editor.record_size), c.texts);
        EXPECT_EQ(directory_entries(run.dir), std::vector<std::string>{c.editor.file_name});
    }
}

// An append beyond the file-size limit (ulimit -f, here 2048 bytes, the file a little short of
// it) is the run-time error 101: the file as it was, without a part of the record, and the
// terminal given back.
TEST(KseditShared, FileSizeLimitUnderAnAppendIsRuntimeError101) {
    for (const EditorCase& c : editor_cases) {
        SCOPED_TRACE(c.what);
        int records = 2048 / c.record_size;  // the next record crosses the limit
        std::string before((size_t)(records * c.record_size), '\0');
        ScopedTempDir temp("ks_test");
        std::string dir = temp.string();
        write_file(dir + "/" + c.file_name, before);
        TmuxSession tmux;
        TmuxOptions options;
        options.directory = dir;
        std::string limited = "ulimit -f 2 && exec " + shell_quote(ks_program("ksedit"));
        ASSERT_TRUE(tmux_start(tmux, "bash -c " + shell_quote(limited), options));
        ASSERT_TRUE(tmux_wait_for_row(tmux, 7, menu_text));
        tmux_type(tmux, std::string(c.menu_key) + std::string((size_t)records, 'n') + "y" +
                            c.entry_keys +
                            "n"
                            "q");
        EXPECT_EQ(tmux_wait_exit(tmux), 101);
        EXPECT_TRUE(is_runtime_error(tmux_error_row(tmux), 101, c.place)) << tmux_error_row(tmux);
        EXPECT_TRUE(normal_modes(tmux_stty_after(tmux)));
        EXPECT_TRUE(tmux_cursor_shown(tmux));
        EXPECT_TRUE(read_file(dir + "/" + c.file_name) == before)
            << read_file(dir + "/" + c.file_name).size() << " bytes";
        tmux_stop(tmux);
    }
}

}  // namespace
