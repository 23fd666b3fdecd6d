// terminal.cpp: the full-screen back end of ksedit on a terminal, with ncurses (wide characters)
// for the output. It refuses a terminal that cannot show the screen, shows the console model's
// cells (only those that changed; a notice instead while the terminal is smaller than 80x23),
// reads the keys from raw bytes (terminal_keys.cpp decodes them; pasted text is marked as such,
// up to the paste's closing mark, a pause or a key that a paste cannot hold),
// and gives the terminal back on every way out: normal end, interrupt (whose "^C" is then written
// on the normal screen), SIGTERM and SIGHUP (the program then ends by the same signal, status
// 128 + signal in a shell), and the crash signals, after which the signal goes on to its earlier
// handler or default action.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "error_words.h"
#include "full_io.h"
#include "screen.h"
#include "terminal.h"
#include "terminal_keys.h"
#include "terminal_type.h"

static constexpr int min_columns = 80;
static constexpr int min_rows = 23;
static constexpr int min_colors = 8;
static constexpr int type_ahead_size = 4096;

// The terminal's descriptors, given to terminal_console_start; ncurses writes through a stream
// of its own on a copy of output_fd.
static int input_fd = -1;
static int output_fd = -1;
static FILE* curses_output = nullptr;
static FILE* curses_input = nullptr;

// Terminal modes before the start, put back by restore and by the crash handler.
static struct termios saved_modes;
// True from the start until restore; read by the crash handler.
static volatile sig_atomic_t terminal_active = 0;
static SCREEN* screen = nullptr;

// Set by signal handlers, acted on by present and read_key_event.
static volatile sig_atomic_t resize_pending = 0;
static volatile sig_atomic_t end_signal = 0;
// Written by the handlers so that a wait for keys wakes up.
static int wake_pipe[2] = {-1, -1};

// Bytes read from the terminal and not yet decoded into keys.
static uint8_t type_ahead[type_ahead_size];
static int type_ahead_length = 0;
// Between the marks of a paste; and whether the last pasted byte was a CR (of a CR LF).
static bool in_paste = false;
static bool paste_after_cr = false;
// In a paste, when the wait for more bytes began with every byte taken (the pause that ends the
// paste counts from there); -1 when no such wait is going on.
static long long paste_quiet_since = -1;

// The last cells and cursor handed to present, redrawn from after a resize.
static Cell frame[screen_rows][screen_columns];
static int frame_cursor_column = 1, frame_cursor_row = 1;
// What the terminal shows (as given to ncurses), to send only the cells that changed.
static Cell shown[screen_rows][screen_columns];
static bool shown_valid = false;
static bool utf8_output = true;
static bool pairs_ready = false;     // colour pairs 1 to 16 set up
static bool bright_by_bold = false;  // 8-colour terminal: colours 8 to 15 are bold 0 to 7

// Bracketed paste: the terminal marks pasted text with ESC [ 200 ~ and ESC [ 201 ~.
static const char paste_marks_on[] = "\x1b[?2004h";
static const char paste_marks_off[] = "\x1b[?2004l";

// Shown in the middle of a terminal smaller than the screen, instead of a part of it.
static const char small_terminal_notice[] = "Make the terminal at least 80x23";

// Leaves the alternate screen, shows the cursor, resets the attributes and ends bracketed paste:
// what the crash handler can send without ncurses.
static const char crash_reset[] = "\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l\r\n";

static const int end_signals[] = {SIGTERM, SIGHUP};
static const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
static struct sigaction earlier_actions[NSIG];

// ---------------------------------------------------------------------------------------------
// Signals

// SIGINT, SIGTERM, SIGHUP, SIGWINCH: note the signal and wake the key wait.
static void on_signal(int sig) {
    int saved_errno = errno;
    if (sig == SIGINT)
        interrupt_pending = 1;
    else if (sig == SIGWINCH)
        resize_pending = 1;
    else
        end_signal = sig;
    if (wake_pipe[1] >= 0)
        (void)!write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

// A crash signal: put the saved modes back and send the fixed reset, then let the signal go on
// to the handler that was there before (the default action, or a sanitizer's report).
static void on_crash(int sig) {
    int saved_errno = errno;
    if (terminal_active) {
        terminal_active = 0;
        tcsetattr(input_fd, TCSANOW, &saved_modes);
        (void)!write(output_fd, crash_reset, sizeof crash_reset - 1);
    }
    sigaction(sig, &earlier_actions[sig], nullptr);
    raise(sig);  // delivered when this handler returns; a fault instead repeats at once
    errno = saved_errno;
}

// Installs handler for sig, keeping the earlier action.
static void catch_signal(int sig, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &earlier_actions[sig]);
}

// Installs the handlers before ncurses starts, so that it keeps its own off them.
static void catch_signals() {
    catch_signal(SIGINT, on_signal);
    catch_signal(SIGWINCH, on_signal);
    for (int sig : end_signals)
        catch_signal(sig, on_signal);
    for (int sig : crash_signals)
        catch_signal(sig, on_crash);
}

// Puts back the actions that were there before catch_signals.
static void release_signals() {
    sigaction(SIGINT, &earlier_actions[SIGINT], nullptr);
    sigaction(SIGWINCH, &earlier_actions[SIGWINCH], nullptr);
    for (int sig : end_signals)
        sigaction(sig, &earlier_actions[sig], nullptr);
    for (int sig : crash_signals)
        sigaction(sig, &earlier_actions[sig], nullptr);
}

static void terminal_restore();

// After SIGTERM or SIGHUP: gives the terminal back and ends the program by that signal.
static void end_on_signal() {
    int sig = end_signal;
    terminal_restore();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// ---------------------------------------------------------------------------------------------
// Input

// Empties the wake-up pipe.
static void drain_wake_pipe() {
    char discard[64];
    while (read(wake_pipe[0], discard, sizeof discard) > 0) {
    }
}

// Reads what the terminal has sent into the type-ahead, noting the interrupt key at once so
// that it also acts at the next output. Returns the bytes read, 0 when none was ready or the
// buffer is full, -1 when the input has ended.
static int read_input() {
    if (type_ahead_length == type_ahead_size)
        return 0;
    ssize_t got = read(input_fd, type_ahead + type_ahead_length,
                       (size_t)(type_ahead_size - type_ahead_length));
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    if (got == 0)
        return -1;
    if (std::memchr(type_ahead + type_ahead_length, interrupt_byte, (size_t)got))
        interrupt_pending = 1;
    type_ahead_length += (int)got;
    return (int)got;
}

// Milliseconds of a monotonic clock.
static long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits up to timeout_ms (-1: no limit) for bytes, or until a signal arrives. Returns the bytes
// read, 0 on time-out or a signal, -1 when the input has ended.
static int wait_for_input(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        struct pollfd fds[2] = {{input_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        int wait = timeout_ms < 0 ? -1 : (int)(deadline - now_ms());
        if (timeout_ms >= 0 && wait < 0)
            wait = 0;
        int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            drain_wake_pipe();
            return 0;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return read_input();
        if (ready == 0 || end_signal || interrupt_pending || resize_pending)
            return 0;
    }
}

// Takes in the bytes that are ready, without waiting. Returns false when the input has ended.
static bool take_ready_input() {
    struct pollfd fd = {input_fd, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        return true;
    return read_input() >= 0;
}

// Starts (on) or ends a paste.
static void set_paste(bool on) {
    in_paste = on;
    paste_after_cr = false;
    paste_quiet_since = -1;
}

// Waits for more bytes once the type-ahead is empty: outside a paste without a time limit; in one,
// until paste_pause_ms have passed with nothing sent, which ends the paste. Bytes that arrive only
// after the pause (the wait may wake late) are keys, not pasted. Returns false when the input has
// ended.
static bool wait_for_more_input() {
    if (!in_paste)
        return wait_for_input(-1) >= 0;
    long long now = now_ms();
    if (paste_quiet_since < 0)
        paste_quiet_since = now;
    long long left = paste_quiet_since + paste_pause_ms - now;
    int got = wait_for_input(left > 0 ? (int)left : 0);
    if (got < 0)
        return false;
    if (now_ms() - paste_quiet_since >= paste_pause_ms)
        set_paste(false);
    else if (got > 0)
        paste_quiet_since = -1;
    return true;
}

// Removes the first used bytes of the type-ahead.
static void consume_input(int used) {
    type_ahead_length -= used;
    std::memmove(type_ahead, type_ahead + used, (size_t)type_ahead_length);
}

// ---------------------------------------------------------------------------------------------
// Output

// Writes the fixed text to the terminal past ncurses; a failure is dropped.
static void write_all(const char* text) {
    size_t done;
    write_fully(output_fd, (const uint8_t*)text, std::strlen(text), -1, &done);
}

// Terminal colour of each PC colour 0 to 7 (black, blue, green, cyan, red, magenta, brown,
// light grey); 8 to 15 are the same colours bright.
static const short curses_color_of[8] = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// Makes colour pair n show PC foreground n (1 to 15, pair 16 for black) on the terminal's own
// background. PC 7, the start-up colours, is pair 0: the terminal's own colours.
static void set_up_colors() {
    if (!has_colors() || start_color() == ERR || COLOR_PAIRS <= 16)
        return;
    use_default_colors();
    bright_by_bold = COLORS < 16;
    for (int pc = 0; pc < 16; pc++) {
        if (pc == 7)
            continue;
        short color = curses_color_of[pc & 7];
        if (pc >= 8 && !bright_by_bold)
            color = (short)(color + 8);
        init_pair((short)(pc == 0 ? 16 : pc), color, -1);
    }
    pairs_ready = true;
}

// Colour pair of a cell's foreground.
static short pair_of(uint8_t attr) {
    int pc = attr & 0x0F;
    if (!pairs_ready || pc == 7)
        return 0;
    return (short)(pc == 0 ? 16 : pc);
}

// Video attributes of a cell's foreground: bold for the bright colours where the terminal has
// only eight colours, or none.
static attr_t video_of(uint8_t attr) {
    int pc = attr & 0x0F;
    return pc >= 8 && (bright_by_bold || !pairs_ready) ? A_BOLD : A_NORMAL;
}

// The character shown for a CP437 byte; without a UTF-8 locale only ASCII is shown as itself.
static wchar_t glyph_of(uint8_t code) {
    uint16_t code_point = cp437_to_unicode[code];
    if (!utf8_output && code_point >= 127)
        return L'?';
    return (wchar_t)code_point;
}

// Puts one cell of the model into ncurses' screen.
static void draw_cell(int row, int column, Cell cell) {
    wchar_t text[2] = {glyph_of(cell.code), 0};
    cchar_t c;
    setcchar(&c, text, video_of(cell.attr), pair_of(cell.attr), nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &c);
}

// Puts the cells that differ from what the terminal shows into ncurses' screen; returns whether
// any did. Rows and columns beyond the terminal are not shown.
static bool draw_changed_cells() {
    int rows = LINES < screen_rows ? LINES : screen_rows;
    int columns = COLS < screen_columns ? COLS : screen_columns;
    bool changed = false;
    for (int row = 1; row <= rows; row++) {
        for (int column = 1; column <= columns; column++) {
            Cell cell = frame[row - 1][column - 1];
            Cell& seen = shown[row - 1][column - 1];
            if (shown_valid && seen.code == cell.code && seen.attr == cell.attr)
                continue;
            draw_cell(row, column, cell);
            seen = cell;
            changed = true;
        }
    }
    shown_valid = true;
    return changed;
}

// After SIGWINCH: takes the new size and redraws everything from the model.
static void apply_resize() {
    resize_pending = 0;
    struct winsize size;
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    werase(stdscr);
    clearok(curscr, TRUE);
    shown_valid = false;
}

// Shows the notice alone, centred (cut to the width), while the terminal is smaller than the
// screen; every cell is drawn afresh once it is large enough again.
static void show_small_terminal_notice() {
    int length = (int)sizeof small_terminal_notice - 1;
    if (length > COLS)
        length = COLS;
    werase(stdscr);
    mvwaddnstr(stdscr, LINES / 2, (COLS - length) / 2, small_terminal_notice, length);
    wnoutrefresh(stdscr);
    doupdate();
    shown_valid = false;
}

// Sends the changed cells with the cursor hidden, then shows the cursor at the model's.
static void update_terminal() {
    if (LINES < min_rows || COLS < min_columns) {
        show_small_terminal_notice();
        return;
    }
    bool changed = draw_changed_cells();
    int row = frame_cursor_row <= LINES ? frame_cursor_row : LINES;
    int column = frame_cursor_column <= COLS ? frame_cursor_column : COLS;
    if (changed)
        curs_set(0);
    wmove(stdscr, row - 1, column - 1);
    wnoutrefresh(stdscr);
    doupdate();
    if (changed)
        curs_set(1);
}

// ---------------------------------------------------------------------------------------------
// The back end

// Shows the cells with the cursor at the given cell. Also takes in keys typed meanwhile (the
// interrupt key acts at the next output) and acts on SIGTERM, SIGHUP and resizes.
static void terminal_present(const Cell cells[screen_rows][screen_columns], int cursor_column,
                             int cursor_row) {
    if (!terminal_active)
        return;
    std::memcpy(frame, cells, sizeof frame);
    frame_cursor_column = cursor_column;
    frame_cursor_row = cursor_row;
    if (end_signal)
        end_on_signal();
    take_ready_input();
    if (resize_pending)
        apply_resize();
    update_terminal();
}

// Code 7: the terminal's bell (a flash where it has none).
static void terminal_bell() {
    beep();
}

// Makes key, which came between the marks of a paste and began with the byte first, the pasted
// character it stands for: a line break (CR, LF, or CR LF as one) and a tab are a blank. Returns
// false for what a paste drops: the LF of a CR LF, other control bytes, characters whose code is
// a control code (they would edit or end an entry), keys without a character.
static bool take_pasted(KeyEvent& key, uint8_t first) {
    bool after_cr = paste_after_cr;
    paste_after_cr = first == '\r';
    if (first == '\n' && after_cr)
        return false;
    if (first == '\r' || first == '\n' || first == '\t')
        key.code = ' ';
    if (key.code < 32 || first == 0x7F)
        return false;
    key.pasted = true;
    return true;
}

// True when the key decoded from bytes that began with first is one a paste cannot hold: one the
// terminal sends as an escape sequence (a cursor or function key, Alt with a key) or the Esc key.
// In a paste such a key stands for the closing mark that has not come: it ends the paste and
// does nothing else, so that the text keeps what was pasted.
static bool ends_paste(const KeyDecode& decoded, uint8_t first) {
    return decoded.result == key_found && first == 0x1B;
}

// Waits for the next key. Returns false when the input has ended, and also when the interrupt
// arrives meanwhile: the console then ends the program as the interrupt does.
static bool terminal_read_key(KeyEvent* key) {
    for (;;) {
        if (end_signal)
            end_on_signal();
        if (resize_pending) {
            apply_resize();
            update_terminal();
        }
        if (interrupt_pending)
            return false;
        if (type_ahead_length == 0) {
            if (!wait_for_more_input())
                return false;
            continue;
        }
        // A full buffer cannot wait for more: what it holds is decoded as it stands.
        bool full = type_ahead_length == type_ahead_size;
        KeyDecode decoded = decode_key(type_ahead, type_ahead_length, full);
        if (decoded.result == key_need_more) {
            // In a paste the rest may come in the terminal's next chunk: the closing mark cut in
            // two must not become an Esc that ends the paste and "[201~" typed.
            int got = wait_for_input(in_paste ? paste_pause_ms : lone_escape_ms);
            if (got < 0)
                return false;
            if (got > 0 || end_signal || interrupt_pending || resize_pending)
                continue;
            decoded = decode_key(type_ahead, type_ahead_length, true);
        }
        uint8_t first = type_ahead[0];
        consume_input(decoded.used);
        if (decoded.result == key_interrupt)
            interrupt_pending = 1;
        if (decoded.result == key_paste_start || decoded.result == key_paste_end)
            set_paste(decoded.result == key_paste_start);
        else if (in_paste && ends_paste(decoded, first)) {
            set_paste(false);
            continue;
        }
        if (decoded.result == key_found && (!in_paste || take_pasted(decoded.key, first))) {
            *key = decoded.key;
            return true;
        }
    }
}

// Forgets the keys typed ahead, those the terminal still holds included.
static void terminal_drop_type_ahead() {
    type_ahead_length = 0;
    tcflush(input_fd, TCIFLUSH);
}

// Gives the terminal back: ncurses' end, the saved modes, the signals. Safe more than once.
static void terminal_restore() {
    if (!terminal_active)
        return;
    terminal_active = 0;
    endwin();
    fflush(curses_output);
    write_all(paste_marks_off);
    tcsetattr(input_fd, TCSADRAIN, &saved_modes);
    release_signals();
}

// The interrupt's "^C" and line end: written once the terminal is given back, on the normal
// screen, so that they stay in sight after the end (the alternate screen goes with the program).
static void terminal_show_interrupt() {
    if (!terminal_active)
        return;
    terminal_restore();
    write_all("^C\r\n");
}

static const ConsoleBackend terminal_backend = {
    .present = terminal_present,
    .bell = terminal_bell,
    .read_key_event = terminal_read_key,
    .drop_type_ahead = terminal_drop_type_ahead,
    .restore = terminal_restore,
    .show_interrupt = terminal_show_interrupt,
};

// Chooses a UTF-8 character type for the glyphs: the user's when it is one, else C.UTF-8. Only
// the character type: nothing else of the program depends on the locale.
static void choose_locale() {
    setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    utf8_output = setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
                  std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Raw keys: no echo, no signals from keys (Ctrl-C is character 3), no flow control (Ctrl-S and
// Ctrl-Q are keys), Enter as 13, all 8 bits. ncurses keeps these as its program modes.
static void set_key_modes() {
    raw();
    noecho();
    nonl();
    struct termios modes;
    if (tcgetattr(input_fd, &modes) == 0) {
        modes.c_iflag &=
            ~(tcflag_t)(ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | BRKINT | PARMRK);
        modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
        modes.c_cflag |= CS8;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(input_fd, TCSANOW, &modes);
    }
    def_prog_mode();
}

// Opens the streams that ncurses writes and reads through, on copies of the terminal's
// descriptors, so that closing them never closes the caller's. Returns false (errno set) when
// that fails, with nothing left open.
static bool open_curses_streams() {
    int out = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
    int in = out >= 0 ? fcntl(input_fd, F_DUPFD_CLOEXEC, 3) : -1;
    curses_output = out >= 0 ? fdopen(out, "w") : nullptr;
    curses_input = in >= 0 ? fdopen(in, "r") : nullptr;
    if (curses_output && curses_input)
        return true;
    int saved_errno = errno;
    if (curses_output)
        fclose(curses_output);
    else if (out >= 0)
        close(out);
    if (curses_input)
        fclose(curses_input);
    else if (in >= 0)
        close(in);
    curses_output = curses_input = nullptr;
    errno = saved_errno;
    return false;
}

// Closes the streams of open_curses_streams.
static void close_curses_streams() {
    fclose(curses_output);
    fclose(curses_input);
    curses_output = curses_input = nullptr;
}

// Starts ncurses on the streams of open_curses_streams. Returns false when the terminal type is
// unknown.
static bool start_curses() {
    use_tioctl(TRUE);
    screen = newterm(nullptr, curses_output, curses_input);
    if (!screen)
        return false;
    set_term(screen);
    typeahead(-1);  // finish every update even while keys arrive
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_key_modes();
    set_up_colors();
    return true;
}

// Checks that TERM names a type that can show the screen: known, with cursor addressing and at
// least 8 colours. Writes the message when not. Only reads the terminal database.
static bool terminal_type_usable() {
    const char* program = program_invocation_short_name;
    const char* type = getenv("TERM");
    if (type == nullptr || *type == 0) {
        std::fprintf(stderr,
                     "%s: TERM is not set; set it to the type of this terminal (for "
                     "example TERM=xterm-256color).\n",
                     program);
        return false;
    }
    char term[256];
    printable_name(type, term, sizeof term);
    int colors = 0;
    switch (check_terminal_type(type, output_fd, min_colors, &colors)) {
        case terminal_type_ok: break;
        case terminal_type_unknown:
            std::fprintf(stderr, "%s: unknown terminal type \"%s\".\n", program, term);
            return false;
        case terminal_type_no_cursor:
            std::fprintf(stderr,
                         "%s: the terminal type \"%s\" cannot place the cursor; %s needs a "
                         "full-screen terminal (for example TERM=xterm-256color).\n",
                         program, term, program);
            return false;
        case terminal_type_few_colors:
            char count[16] = "no";
            if (colors > 0)
                std::snprintf(count, sizeof count, "%d", colors);
            std::fprintf(stderr,
                         "%s: the terminal type \"%s\" shows %s colours; %s needs at least "
                         "%d.\n",
                         program, term, count, program, min_colors);
            return false;
    }
    return true;
}

// Checks that both ends are a terminal of a usable type and that it is large enough; writes the
// message when not.
static bool terminal_usable() {
    const char* program = program_invocation_short_name;
    if (!isatty(input_fd) || !isatty(output_fd)) {
        std::fprintf(stderr, "%s needs a terminal: standard input and output must be one.\n",
                     program);
        return false;
    }
    if (!terminal_type_usable())
        return false;
    struct winsize size;
    if (ioctl(output_fd, TIOCGWINSZ, &size) != 0)
        return true;  // no size known: let ncurses find it from the terminal type
    if (size.ws_col < min_columns || size.ws_row < min_rows) {
        std::fprintf(stderr,
                     "%s needs a terminal of at least %d columns and %d rows; this one has %d "
                     "columns and %d rows.\n",
                     program, min_columns, min_rows, size.ws_col, size.ws_row);
        return false;
    }
    return true;
}

// Writes the message of a start that a system call failed (error: its errno); returns 1.
static int setup_failed(int error) {
    std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program_invocation_short_name,
                 std::strerror(error));
    return 1;
}

// Starts in steps, undoing the steps done when one fails: checks, modes saved, signals, ncurses.
int terminal_console_start(int input, int output) {
    input_fd = input;
    output_fd = output;
    if (!terminal_usable())
        return 1;
    if (tcgetattr(input_fd, &saved_modes) != 0 || !open_curses_streams())
        return setup_failed(errno);
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        int error = errno;
        close_curses_streams();
        return setup_failed(error);
    }
    choose_locale();
    catch_signals();
    terminal_active = 1;
    if (!start_curses()) {
        terminal_active = 0;
        release_signals();
        close_curses_streams();
        close(wake_pipe[0]);
        close(wake_pipe[1]);
        wake_pipe[0] = wake_pipe[1] = -1;
        std::fprintf(stderr, "%s: unknown terminal type \"%s\".\n", program_invocation_short_name,
                     getenv("TERM") ? getenv("TERM") : "");
        return 1;
    }
    shown_valid = false;
    type_ahead_length = 0;
    set_paste(false);
    write_all(paste_marks_on);
    console_attach(&terminal_backend);
    return 0;
}
