// ksedit_terminal_test.cpp: what ksedit makes of a real terminal's input in tmux: pasted text
// (bracketed paste) in the entries, at the menu and at the yes/no prompts, a paste whose closing
// mark never comes, the Alt keys in the entries, and the paste marks and the line in words on
// every way out.
#include <signal.h>

#include <gtest/gtest.h>

#include "program_path.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "tmux_harness.h"

namespace {

const std::string menu_ready = "(Q)---Quit Editor";

// Starts ksedit and opens the question editor's add pass, at the new question's entry.
bool start_at_new_question(KseditRun& run) {
    if (!start_ksedit(run) || !tmux_wait_for_row(run.tmux, 7, menu_ready))
        return false;
    tmux_keys(run.tmux, {"a"});
    if (!tmux_wait_for_text(run.tmux, "ADD a question ??"))
        return false;
    tmux_keys(run.tmux, {"y"});
    return tmux_wait_for_text(run.tmux, "ENTER THE NEW QUESTION:");
}
const std::string add_description = "Add new description [Y/N]==>";
const std::string enter_description = "ENTER THE NEW TERRAIN DESCRIPTION:";
const std::string add_another = "ADD ANOTHER? [Y/N]==>";

// The text of each record of a description file (181 bytes each: length, then the characters).
std::vector<std::string> description_texts(const std::string& bytes) {
    std::vector<std::string> texts;
    for (size_t at = 0; at + 181 <= bytes.size(); at += 181)
        texts.push_back(bytes.substr(at + 1, (size_t)(unsigned char)bytes[at]));
    return texts;
}

// The counted string of capacity at offset of a record.
std::string counted_at(const std::string& record, size_t offset) {
    return record.substr(offset + 1, (size_t)(unsigned char)record[offset]);
}

// Waits until the pane shows text count times in all (a prompt that comes again on another row).
bool wait_for_count(const TmuxSession& s, const std::string& text, int count) {
    return wait_until(
        [&] {
            int seen = 0;
            for (const std::string& row : tmux_rows(s))
                for (size_t at = row.find(text); at != std::string::npos;
                     at = row.find(text, at + 1))
                    seen++;
            return seen >= count;
        },
        15000, 20);
}

// A pasted line break, in each of its forms, is one blank, so that "Rocky cove", line break,
// "with tall cliffs" is one description; a paste at " ADD ANOTHER?" (an "n" that would end the
// passes) does nothing there.
TEST(KseditPaste, LineBreaksInAPasteAreBlanks) {
    const char* const breaks[] = {"\r", "\n", "\r\n", "\t"};
    KseditRun run;
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_ready));
    tmux_keys(run.tmux, {"b"});
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, add_description));
    tmux_keys(run.tmux, {"y"});
    int pass = 0;
    for (const char* line_break : breaks) {
        SCOPED_TRACE(pass);
        pass++;
        ASSERT_TRUE(wait_for_count(run.tmux, enter_description, 1));
        tmux_paste(run.tmux, std::string("Rocky cove") + line_break + "with tall cliffs");
        ASSERT_TRUE(wait_for_count(run.tmux, "Rocky cove with tall cliffs", pass));
        tmux_keys(run.tmux, {"Enter"});
        ASSERT_TRUE(wait_for_count(run.tmux, add_another, pass));
        tmux_paste(run.tmux, "n");
        tmux_keys(run.tmux, {pass < (int)std::size(breaks) ? "y" : "n"});
    }
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_ready));
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
    EXPECT_EQ(description_texts(read_file(run.dir + "/KSDESC.DAT")),
              std::vector<std::string>(std::size(breaks), "Rocky cove with tall cliffs"));
}

// From " ADD ANOTHER?" after one question: N, back at the menu, Q, and ksedit ends with status 0;
// the question file in *file.
bool quit_after_one_question(const KseditRun& run, std::string* file) {
    if (!tmux_wait_for_text(run.tmux, add_another))
        return false;
    tmux_keys(run.tmux, {"n"});
    if (!tmux_wait_for_row(run.tmux, 7, menu_ready))
        return false;
    tmux_keys(run.tmux, {"q"});
    bool ended = tmux_wait_exit(run.tmux) == 0;
    *file = read_file(run.dir + "/KSTRIVIA.DAT");
    return ended;
}

// The line entries take a paste as the wrapped entry does: a question, an answer of two pasted
// lines, and a number pasted with its line end, each ended by the Enter typed after it.
TEST(KseditPaste, LineEntriesTakeAPasteWithoutEnding) {
    KseditRun run;
    ASSERT_TRUE(start_at_new_question(run));
    tmux_paste(run.tmux, "Which bird\r\nnamed the isles?");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "Which bird named the isles?"));
    tmux_keys(run.tmux, {"Enter"});
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "ANSWER 1==>"));
    tmux_paste(run.tmux, "Gull\nor tern\n");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "Gull or tern"));
    tmux_keys(run.tmux, {"Enter"});
    tmux_type(run.tmux, "Tern\rKestrel\rCormorant\rPuffin\r");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "CORRECT ANSWER IS ==>"));
    tmux_paste(run.tmux, "3\r");
    tmux_keys(run.tmux, {"Enter"});
    std::string record;
    ASSERT_TRUE(quit_after_one_question(run, &record));
    ASSERT_EQ(record.size(), 308u);
    EXPECT_EQ(counted_at(record, 0), "Which bird named the isles?");
    EXPECT_EQ(counted_at(record, 126), "Gull or tern ");
    EXPECT_EQ(counted_at(record, 162), "Tern");
    EXPECT_EQ(record.substr(306), std::string("\x03\x00", 2));
}

// Waits until ksedit waits for its next key without a time limit: after a paste whose closing
// mark has not come, the sign that the pause has ended the paste.
bool wait_for_paste_to_end(const KseditRun& run) {
    int pid = tmux_program_pid(run.tmux);
    return pid > 0 && wait_until([&] { return waits_without_time_limit(pid); }, 15000, 20);
}

// A paste whose closing mark never comes (a terminal that lost it) ends after a pause, in the
// wrapped entry of the question and in the line entry of an answer: the Enter typed after it ends
// the entry, where it once was one more pasted blank, and the text keeps what was pasted.
TEST(KseditPaste, UnclosedPasteEndsAfterAPause) {
    KseditRun run;
    ASSERT_TRUE(start_at_new_question(run));
    tmux_type(run.tmux, "\x1b[200~Which bird\r\nnamed the isles?");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "Which bird named the isles?"));
    ASSERT_TRUE(wait_for_paste_to_end(run));
    tmux_keys(run.tmux, {"Enter"});
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "ANSWER 1==>"));
    tmux_type(run.tmux, "\x1b[200~Gull\nor tern");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "Gull or tern"));
    ASSERT_TRUE(wait_for_paste_to_end(run));
    tmux_keys(run.tmux, {"Enter"});
    tmux_type(run.tmux, "Tern\rKestrel\rCormorant\rPuffin\r");
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, "CORRECT ANSWER IS ==>"));
    tmux_type(run.tmux, "2\r");
    std::string record;
    ASSERT_TRUE(quit_after_one_question(run, &record));
    ASSERT_EQ(record.size(), 308u);
    EXPECT_EQ(counted_at(record, 0), "Which bird named the isles?");
    EXPECT_EQ(counted_at(record, 126), "Gull or tern");
    EXPECT_EQ(counted_at(record, 162), "Tern");
    EXPECT_EQ(record.substr(306), std::string("\x02\x00", 2));
}

// At the menu and at a yes/no prompt a paste is dropped whole: a pasted "q" does not quit, a
// pasted "y" does not start a description; the keys typed after it act as usual.
TEST(KseditPaste, MenuAndYesNoPromptIgnoreAPaste) {
    KseditRun run;
    ASSERT_TRUE(start_ksedit(run));
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_ready));
    tmux_paste(run.tmux, "q");
    tmux_keys(run.tmux, {"b"});
    ASSERT_TRUE(tmux_wait_for_text(run.tmux, add_description));
    tmux_paste(run.tmux, "yes\r");
    tmux_keys(run.tmux, {"n"});
    ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_ready));
    EXPECT_FALSE(tmux_wait_for_text(run.tmux, enter_description, 0));
    tmux_keys(run.tmux, {"q"});
    EXPECT_EQ(tmux_wait_exit(run.tmux), 0);
    EXPECT_EQ(read_file(run.dir + "/KSDESC.DAT"), "");
}

// Alt with a letter or a digit is a key without a character: the entries skip it, where it was
// once stored as Esc and the letter (the wrapped entry) or erased the answer typed (Esc).
TEST(KseditKeys, AltKeysAreNotText) {
    KseditRun run;
    ASSERT_TRUE(start_at_new_question(run));
    tmux_type(run.tmux, "Gulls");
    tmux_keys(run.tmux, {"M-a", "M-1", "M-Z"});
    tmux_type(run.tmux, "?\rFirst");
    tmux_keys(run.tmux, {"M-x", "M-0"});
    tmux_type(run.tmux, "\rb\rc\rd\re\r2\r");
    std::string record;
    ASSERT_TRUE(quit_after_one_question(run, &record));
    ASSERT_EQ(record.size(), 308u);
    EXPECT_EQ(counted_at(record, 0), "Gulls?");
    EXPECT_EQ(counted_at(record, 126), "First");
}

struct WayOut {
    const char* name;
    const char* description_file;  // bytes of KSDESC.DAT before the start
    const char* keys;              // typed at the menu
    int sig;                       // sent to the program, or 0
    int status;                    // -1: any non-zero status (a crash)
    const char* words;             // shown after the end (its first row), or ""
};

// Every way out turns bracketed paste off again: text pasted into the shell's terminal after the
// end arrives without the marks (the terminal's echo would show them as ^[[200~). A run-time
// error also writes its line in words after the run-time error line.
TEST(KseditPaste, EveryWayOutEndsBracketedPaste) {
    const WayOut ways[] = {
        {"quit", "", "q", 0, 0, ""},
        {"interrupt key", "", "\x1c", 0, 255, "^C"},
        {"SIGTERM", "", "", SIGTERM, 128 + SIGTERM, ""},
        {"crash", "", "", SIGSEGV, -1, ""},
        {"run-time error", "half a record", "b", 0, 100,
         "ksedit: KSDESC.DAT: the file ends in the middle of a record (is it cut short or"},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        KseditRun run;
        TmuxOptions options;
        options.alternate_screen = true;
        write_file(run.dir + "/KSDESC.DAT", way.description_file);
        ASSERT_TRUE(start_ksedit(run, options));
        ASSERT_TRUE(tmux_wait_for_row(run.tmux, 7, menu_ready));
        tmux_type(run.tmux, way.keys);
        if (way.sig) {
            ASSERT_EQ(kill(tmux_program_pid(run.tmux), way.sig), 0);
        }
        int status = tmux_wait_exit(run.tmux);
        if (way.status < 0) {
            EXPECT_GT(status, 0);
        } else {
            EXPECT_EQ(status, way.status);
        }
        EXPECT_TRUE(tmux_wait_for_text(run.tmux, way.words, 0));
        tmux_paste(run.tmux, "pasted after the end");
        ASSERT_TRUE(tmux_wait_for_text(run.tmux, "pasted after the end"));
        EXPECT_FALSE(tmux_wait_for_text(run.tmux, "[200~", 0));
    }
}

}  // namespace
