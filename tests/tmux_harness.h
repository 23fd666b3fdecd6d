// tmux_harness.h: runs a program in a real terminal for whole-program tests: a detached tmux
// session on a server of its own, keys sent by name or as text, the pane read back as rows of
// text and as cells with their colours, the exit status and the terminal's modes after the
// program ended.
//
// A typical test:
//     TmuxSession s;
//     TmuxOptions options;
//     options.directory = dir;
//     ASSERT_TRUE(tmux_start(s, shell_quote(ks_program("ksedit")), options));
//     ASSERT_TRUE(tmux_wait_for_row(s, 7, "(Q)---Quit Editor"));
//     tmux_keys(s, {"q"});
//     EXPECT_EQ(tmux_wait_exit(s), 0);
//     tmux_stop(s);
// After the program has ended the pane stays, silent, so that its last screen can be read (the
// alternate screen is off unless asked for). Waits poll the pane; they never decide by time
// alone, so a slow machine makes a test slower, not wrong.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "program_path.h"
#include "support/run.h"
#include "support/temp_dir.h"

struct TmuxOptions {
    std::string directory = ".";   // the program's working directory
    std::vector<std::string> env;  // extra "NAME=value" entries for the program
    int columns = 80;
    int rows = 25;
    std::string term = "tmux-256color";  // TERM inside the pane ("screen" has 8 colours); empty:
                                         // TERM is not set for the program
    bool alternate_screen = false;       // on: the program's alternate screen is honoured
};

// One session and its own tmux server. It is stopped when it goes out of scope, so that a test
// that fails half-way leaves no server behind.
struct TmuxSession {
    std::unique_ptr<ScopedTempDir> work_dir;
    std::string work;    // work_dir's path: the server's socket, the wrapper scripts, the exit
                         // status, the pid and the modes after the end
    std::string socket;  // the server's socket (tmux -S), inside work
    int rows = 0;

    TmuxSession() = default;
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    ~TmuxSession();
};

// Starts command, a /bin/sh command line (quote paths with shell_quote), in a new session with
// options; LANG and LC_ALL are C.UTF-8. Returns false when tmux did not start.
bool tmux_start(TmuxSession& session, const std::string& command, const TmuxOptions& options = {});

// Sends text as it is (UTF-8), without key names.
void tmux_type(const TmuxSession& session, const std::string& text);
// Sends keys by tmux's names: "Enter", "Escape", "BSpace", "Up", "Home", "NPage", "F1", "S-F1",
// "C-Up", "C-c", "C-\\", "M-a", or a single character.
void tmux_keys(const TmuxSession& session, const std::vector<std::string>& keys);
// Pastes text as the terminal pastes it: between the marks of a bracketed paste when the program
// asked for them (plain otherwise), its bytes as they are (no line end is changed).
void tmux_paste(const TmuxSession& session, const std::string& text);

// The pane's rows (index 0 is row 1), UTF-8, trailing blanks dropped; always `rows` entries.
std::vector<std::string> tmux_rows(const TmuxSession& session);

// One cell of the pane: its character (UTF-8) and foreground as a PC colour 0 to 15, bright
// colours sent as bold counted as 8 to 15; -1 is the terminal's default foreground.
struct PaneCell {
    std::string text;
    int color;
};
// The pane's cells, row by row; a row ends at its last non-blank cell.
std::vector<std::vector<PaneCell>> tmux_cells(const TmuxSession& session);

// Waits until the pane shows text anywhere (or in screen row `row`, 1-based). Returns false
// after timeout_ms.
bool tmux_wait_for_text(const TmuxSession& session, const std::string& text,
                        int timeout_ms = 15000);
bool tmux_wait_for_row(const TmuxSession& session, int row, const std::string& text,
                       int timeout_ms = 15000);

// Waits for the program to end; returns its exit status (128 + n when signal n ended it), or -1
// after timeout_ms.
int tmux_wait_exit(const TmuxSession& session, int timeout_ms = 15000);
// True once the program has ended.
bool tmux_exited(const TmuxSession& session);
// The output of `stty -a` in the pane just after the program ended (empty before).
std::string tmux_stty_after(const TmuxSession& session);
// True when stty_output (of `stty -a`) shows the modes a shell expects: echo, line editing,
// signals.
bool normal_modes(const std::string& stty_output);
// Whether the pane shows its cursor; after the program's end, whether it gave the cursor back.
bool tmux_cursor_shown(const TmuxSession& session);
// The program's process id, or -1 when it did not start within timeout_ms.
int tmux_program_pid(const TmuxSession& session, int timeout_ms = 15000);

// Resizes the pane.
void tmux_resize(TmuxSession& session, int columns, int rows);
// Ends the session and its server and removes the work directory. Safe to call twice.
void tmux_stop(TmuxSession& session);

// ---------------------------------------------------------------------------------------------
// ksedit in tmux.

// ksedit in tmux, in a directory of its own; the session stops, then the directory goes, when the
// run goes out of scope.
struct KseditRun {
    ScopedTempDir temp{"ks_test"};
    std::string dir = temp.string();
    TmuxSession tmux;
};

// Starts ksedit (with shell redirections in extra) in run's directory.
bool start_ksedit(KseditRun& run, TmuxOptions options = {}, const std::string& extra = "");

// The pane's row that holds the run-time error line, or "".
std::string tmux_error_row(const TmuxSession& session);
