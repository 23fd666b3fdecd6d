// tmux_harness.cpp: the tmux sessions of the whole-program tests, and the reading of a captured
// pane's text and colours.
#include "tmux_harness.h"

#include "support/test_files.h"

#include <stdlib.h>

#include <cstring>
#include <sstream>

namespace {

constexpr int poll_ms = 20;

// tmux on the session's own server, with args.
// Returns its standard output (and its exit status in *status when given).
std::string tmux(const TmuxSession& session, std::vector<std::string> args, int* status = nullptr) {
    // The server options have to stand before the tmux command in args. The socket in the
    // session's work directory keeps this server apart from one the developer may be running, and
    // -u makes tmux treat the output as UTF-8.
    args.insert(args.begin(), {"tmux", "-u", "-S", session.socket});
    RunOptions options;
    options.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    RunResult result = run_caught(args, options);
    if (status)
        *status = result.status;
    return result.out;
}

// The PC colour of each terminal colour 0 to 7 (black, red, green, yellow, blue, magenta,
// cyan, white).
const int pc_color_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bold is kept apart from the colour because either can be set first; pc_color joins the two when
// a cell is read.
struct SgrState {
    int ansi;  // terminal colour 0 to 15, -1 default
    bool bold;
};

// Applies one SGR parameter list (the text between ESC [ and m) to state.
void apply_sgr(const std::string& params, SgrState& state) {
    std::vector<int> p;
    std::stringstream in(params);
    std::string item;
    // An empty item counts as 0, so ";1" is a reset and then bold. ESC [ m yields no items at all,
    // and the 0 added below makes it a reset as well.
    while (std::getline(in, item, ';'))
        p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    if (p.empty())
        p.push_back(0);
    for (size_t i = 0; i < p.size(); i++) {
        int n = p[i];
        if (n == 0)
            state = SgrState{-1, false};
        else if (n == 1)
            state.bold = true;
        else if (n == 22)
            state.bold = false;
        else if (n >= 30 && n <= 37)
            state.ansi = n - 30;
        else if (n == 39)
            state.ansi = -1;
        else if (n >= 90 && n <= 97)
            state.ansi = n - 90 + 8;
        else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            // Colours 0 to 15 of the 256-colour form equal the basic ones; the others move out of
            // the PC range, so 16 becomes 116. The operands are skipped for a background too: in
            // 48;5;1 the last 1 would otherwise turn bold on.
            if (n == 38)
                state.ansi = p[i + 2] < 16 ? p[i + 2] : 100 + p[i + 2];
            i += 2;
        } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            if (n == 38)
                state.ansi = 1000;  // direct colour: no PC colour
            i += 4;
        }
    }
}

// The PC colour shown for state (-1 default; 100 and more: no PC colour).
int pc_color(const SgrState& state) {
    int ansi = state.ansi;
    // The default stays -1 even in bold, and colours outside 0 to 15 pass through unmapped.
    if (ansi < 0 || ansi >= 16)
        return ansi;
    // Bold red is ansi 1, raised to 9, which gives 8 + pc_color_of_ansi[1] = 12, the same as
    // bright red sent as 91.
    if (state.bold && ansi < 8)
        ansi += 8;
    return ansi < 8 ? pc_color_of_ansi[ansi] : 8 + pc_color_of_ansi[ansi - 8];
}

// Bytes in the UTF-8 character that starts with lead.
int utf8_length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

bool tmux_start(TmuxSession& session, const std::string& command, const TmuxOptions& options) {
    // Ends a session still held by this object, since its socket path is overwritten below and its
    // server could then no longer be reached.
    tmux_stop(session);
    session.work_dir = std::make_unique<ScopedTempDir>("ks_tmux");
    session.work = session.work_dir->string();
    session.socket = session.work + "/tmux.socket";
    session.rows = options.rows;
    const std::string& w = session.work;
    std::string term = options.term.empty() ? "tmux-256color" : options.term;
    std::string exports = "export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=" + shell_quote(term);
    for (const std::string& e : options.env)
        exports += " " + shell_quote(e);
    // This runs after the export above and undoes it for the program alone; the pane itself still
    // uses tmux-256color.
    if (options.term.empty())
        exports += "\nunset TERM";
    // program.sh becomes the program (exec), so that its pid is the program's.
    write_file(w + "/program.sh", "cd " + shell_quote(options.directory) + " || exit 97\n" +
                                      exports + "\necho $$ > " + shell_quote(w + "/pid") +
                                      "\nexec " + command + "\n");
    // The status file appears last, once the modes after the end are saved. The pane then
    // stays alive and silent, so that the program's last screen stays exactly as it left it.
    write_file(w + "/run.sh", "sh " + shell_quote(w + "/program.sh") + "\necho $? > " +
                                  shell_quote(w + "/status.tmp") + "\nstty -a > " +
                                  shell_quote(w + "/stty") + " 2>&1\nmv " +
                                  shell_quote(w + "/status.tmp") + " " +
                                  shell_quote(w + "/status") + "\nexec sleep 600\n");
    // Without the status line the pane keeps the full height passed with -y, so row numbers in
    // tests match the program's rows.
    write_file(w + "/tmux.conf", "set -g status off\nset -g default-terminal " + term +
                                     "\nset -gw remain-on-exit on\nset -gw alternate-screen " +
                                     (options.alternate_screen ? "on" : "off") +
                                     "\nset -s escape-time 0\n");
    // Success means that tmux created the session. The program may not have drawn anything yet, so
    // callers wait for text before they read the pane.
    int status = -1;
    tmux(session,
         {"-f", w + "/tmux.conf", "new-session", "-d", "-s", "ks", "-x",
          std::to_string(options.columns), "-y", std::to_string(options.rows),
          "sh " + shell_quote(w + "/run.sh")},
         &status);
    return status == 0;
}

void tmux_type(const TmuxSession& session, const std::string& text) {
    // With -l the text "Enter" is five characters and not the key; -- lets text begin with a dash.
    tmux(session, {"send-keys", "-t", "ks", "-l", "--", text});
}

void tmux_keys(const TmuxSession& session, const std::vector<std::string>& keys) {
    // The keys go out in one send-keys call, so "Escape" followed by "x" can reach the program
    // together, as Alt-X.
    std::vector<std::string> args = {"send-keys", "-t", "ks"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(session, args);
}

void tmux_paste(const TmuxSession& session, const std::string& text) {
    tmux(session, {"set-buffer", "-b", "ks", "--", text});
    // -r keeps line feeds that tmux would otherwise turn into carriage returns, and -d deletes the
    // buffer once it is pasted.
    tmux(session, {"paste-buffer", "-p", "-r", "-d", "-b", "ks", "-t", "ks"});
}

std::vector<std::string> tmux_rows(const TmuxSession& session) {
    std::string text = tmux(session, {"capture-pane", "-p", "-t", "ks"});
    std::vector<std::string> rows;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        rows.push_back(line);
    // Fills up with empty rows, also when the capture came back empty, so that callers can index
    // up to session.rows.
    rows.resize((size_t)session.rows);
    return rows;
}

std::vector<std::vector<PaneCell>> tmux_cells(const TmuxSession& session) {
    std::string text = tmux(session, {"capture-pane", "-p", "-e", "-t", "ks"});
    std::vector<std::vector<PaneCell>> rows(1);
    // The state is carried across line ends: a colour holds until a later sequence changes it.
    SgrState state{-1, false};
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            rows.emplace_back();
            i++;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            // Looks for the sequence's final byte, 0x40 to 0x7E. Sequences that don't end in m are
            // skipped, and one cut off by the end of the text ends the loop.
            size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
                end++;
            if (end < text.size() && text[end] == 'm')
                apply_sgr(text.substr(i + 2, end - i - 2), state);
            i = end + 1;
        } else if (c == 0x1B) {
            i += 2;  // a two-byte escape (character set): shows nothing
        } else {
            int length = utf8_length(c);
            rows.back().push_back(PaneCell{text.substr(i, (size_t)length), pc_color(state)});
            i += (size_t)length;
        }
    }
    // The newline after the last row opened one entry too many; this cuts it off, or adds empty
    // rows where the capture was short.
    rows.resize((size_t)session.rows);
    return rows;
}

bool tmux_wait_for_text(const TmuxSession& session, const std::string& text, int timeout_ms) {
    return wait_until(
        [&] {
            // Each try captures the pane anew and searches row by row, so text that wraps onto a
            // second row is not found.
            for (const std::string& row : tmux_rows(session))
                if (row.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout_ms, poll_ms);
}

bool tmux_wait_for_row(const TmuxSession& session, int row, const std::string& text,
                       int timeout_ms) {
    return wait_until(
        [&] {
            std::vector<std::string> rows = tmux_rows(session);
            // A row outside the pane never matches, so the wait runs until its timeout.
            return row >= 1 && row <= (int)rows.size() &&
                   rows[(size_t)row - 1].find(text) != std::string::npos;
        },
        timeout_ms, poll_ms);
}

bool tmux_exited(const TmuxSession& session) {
    // run.sh renames the finished file into place, so once it exists it holds the whole number. An
    // empty file would be read as status 0.
    return file_exists(session.work + "/status");
}

int tmux_wait_exit(const TmuxSession& session, int timeout_ms) {
    if (!wait_until([&] { return tmux_exited(session); }, timeout_ms, poll_ms))
        return -1;
    return std::atoi(read_file(session.work + "/status").c_str());
}

std::string tmux_stty_after(const TmuxSession& session) {
    if (!tmux_exited(session))
        return "";
    // run.sh writes the modes before it renames the status file, so they are complete here.
    return read_file(session.work + "/stty");
}

bool normal_modes(const std::string& stty_output) {
    // Matches whole words only: "echo" must not be found in "echoe" or "-echo". A dash before the
    // word is no boundary, so "-icanon" does not count as "icanon".
    auto has_word = [&](const std::string& word) {
        for (size_t at = stty_output.find(word); at != std::string::npos;
             at = stty_output.find(word, at + 1)) {
            bool starts = at == 0 || stty_output[at - 1] == ' ' || stty_output[at - 1] == '\n';
            size_t end = at + word.size();
            bool ends = end == stty_output.size() || stty_output[end] == ' ' ||
                        stty_output[end] == '\n' || stty_output[end] == ';';
            if (starts && ends)
                return true;
        }
        return false;
    };
    return has_word("echo") && has_word("icanon") && has_word("isig") && !has_word("-echo");
}

bool tmux_cursor_shown(const TmuxSession& session) {
    return tmux(session, {"display-message", "-p", "-t", "ks", "#{cursor_flag}"}) == "1\n";
}

int tmux_program_pid(const TmuxSession& session, int timeout_ms) {
    std::string path = session.work + "/pid";
    int pid = -1;
    wait_until(
        [&] {
            // A pid file that the shell has created but not yet filled reads as 0, which keeps the
            // wait going.
            pid = std::atoi(read_file(path).c_str());
            return pid > 0;
        },
        timeout_ms, poll_ms);
    return pid > 0 ? pid : -1;
}

void tmux_resize(TmuxSession& session, int columns, int rows) {
    tmux(session,
         {"resize-window", "-t", "ks", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    // tmux_rows and tmux_cells size their results by this count, so it has to follow the pane.
    session.rows = rows;
}

TmuxSession::~TmuxSession() {
    tmux_stop(*this);
}

void tmux_stop(TmuxSession& session) {
    if (session.socket.empty())
        return;
    // The server is reached through its socket, so it is killed before the directory goes. The
    // cleared socket path then makes a second call return at once.
    tmux(session, {"kill-server"});
    session.socket.clear();
    session.work_dir.reset();
    session.work.clear();
}

bool start_ksedit(KseditRun& run, TmuxOptions options, const std::string& extra) {
    options.directory = run.dir;
    // extra is appended unquoted so that the shell acts on its redirections. No blank is put in
    // between, so "2>file" needs one of its own in front.
    return tmux_start(run.tmux, shell_quote(ks_program("ksedit")) + extra, options);
}

std::string tmux_error_row(const TmuxSession& session) {
    // Looks at the pane once without waiting; the caller first waits for the error or for the
    // program's end.
    for (const std::string& row : tmux_rows(session))
        if (row.find("Runtime error") != std::string::npos)
            return row;
    return "";
}
