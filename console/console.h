// console.h: the services both programs stand on. The text console (a model of an 80x25 screen of
// code-page-437 cells shown by a back end), counted strings, record files and text files, file
// names matched without regard to case, the environment, running a program, the date, and the I/O
// check that turns a failed operation into the run-time error.
//
// Everything runs on the program's single thread and works on globals. Library routines return
// result codes; only io_check and halt end the program.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "full_io.h"

// ---------------------------------------------------------------------------------------------
// Result codes of file operations and of read_int. 0 is success. How system errors map to them is
// documented in files.h beside error_code_for.
enum : int {
    io_ok = 0,
    io_file_not_found = 2,
    io_path_not_found = 3,
    io_too_many_open_files = 4,
    io_access_denied = 5,
    io_disk_read_error = 100,
    io_disk_write_error = 101,
    io_file_not_open = 103,
    io_invalid_numeric_format = 106,
    io_write_protected = 150,
    io_drive_not_ready = 152,
    io_seek_error = 156,
    io_write_fault = 160,
    io_read_fault = 161,
    io_general_failure = 162,
};

// ---------------------------------------------------------------------------------------------
// Counted strings: byte 0 holds the length, the next N bytes the characters. A stored length past
// the capacity (a damaged or foreign file) is read as the capacity, never as bytes of the next
// field.
template <int N>
struct CountedString {
    static constexpr int capacity = N;
    uint8_t bytes[N + 1];
};

// The length of the counted string at cs, clamped to capacity.
int counted_length(const uint8_t* cs, int capacity);
// Empties the counted string (length 0); the character bytes are left as they are.
void counted_clear(uint8_t* cs);
// Appends one character when there is room; returns false when the string is full.
bool counted_append(uint8_t* cs, int capacity, uint8_t code);
// Sets the text to the first capacity characters of text[0..length).
void counted_assign(uint8_t* cs, int capacity, const uint8_t* text, int length);

// ---------------------------------------------------------------------------------------------
// Numbers as text.

// The longest decimal text: "-9223372036854775808".
constexpr int decimal_size = 20;
// Writes value in decimal into text, "-" in front when negative, without a NUL; returns its
// length (1 to decimal_size).
int decimal_text(int64_t value, char text[decimal_size]);

// ---------------------------------------------------------------------------------------------
// The console model. Positions are 1-based screen cells.
constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct Cell {
    uint8_t code;  // code-page-437 byte
    uint8_t attr;  // standard text attribute: foreground in the low nibble, background in the high
};

constexpr int line_buffer_size = 256;

struct Console {
    Cell cells[screen_rows][screen_columns];
    int window_left, window_top, window_right, window_bottom;
    int cursor_column, cursor_row;  // screen position of the cursor
    uint8_t attr;                   // current colours
    int pending_key;                // second code of a key without a character, or -1
    // Line entry's memory of the previous entry, for Ctrl-D and Ctrl-F.
    uint8_t line_buffer[line_buffer_size];
    int line_buffer_length;
};

extern Console console;

// One key from a back end: code is the character (CP437), or 0 for a key without a character, in
// which case scan is its second code. pasted: the character came in text that the terminal marked
// as pasted (a line break in it arrives as a blank); only the readers of text take such keys.
struct KeyEvent {
    uint8_t code;
    uint8_t scan;
    bool pasted = false;
};

// What a back end does for the model. Null members are skipped; fill it with designated
// initialisers (.present = ...), so that every slot is named and the others stay null.
struct ConsoleBackend {
    // Shows the cells, the cursor at that screen cell (1-based); called before every console
    // operation returns. The cells are the model's: a back end that needs them later copies them.
    void (*present)(const Cell cells[screen_rows][screen_columns], int cursor_column,
                    int cursor_row) = nullptr;
    void (*emit)(uint8_t code) = nullptr;  // each code written (stream back ends follow the text)
    void (*cleared)() = nullptr;           // the window was cleared
    void (*bell)() = nullptr;              // code 7 was written
    bool (*read_key_event)(KeyEvent* key) = nullptr;  // waits for a key; false when input ended
    void (*drop_type_ahead)() = nullptr;
    void (*restore)() = nullptr;  // gives the terminal back; safe to call more than once
    // The interrupt's "^C" and line end are in the model: shows them where the user sees them after
    // the program has ended. Null: they are shown with present like any output.
    void (*show_interrupt)() = nullptr;
};

// Set by the interrupt key (Ctrl-\ on the terminal) and by SIGINT; acted on at the next read_key or
// console output: type-ahead dropped, "^C" and a line end written, exit status 255.
extern volatile sig_atomic_t interrupt_pending;

// Resets the model (blank screen, attribute 7, whole-screen window, cursor at 1,1, no pending key)
// and shows it through backend.
void console_attach(const ConsoleBackend* backend);

void clear_window();
void set_window(int left, int top, int right, int bottom);
void set_text_color(int color);
void goto_xy(int column, int row);
void write_text(const char* text);  // NUL-terminated CP437 text
void write_text(const uint8_t* text, int length);
void write_counted(const uint8_t* cs, int capacity);  // the text of a counted string
void write_char(uint8_t code);
void write_int(int32_t value, int width);
void new_line();
uint8_t read_key();
// read_key for the readers of text (the line entry, the wrapped entry): it also takes pasted
// characters, which read_key drops, so that a paste at the menu or at a yes/no prompt does nothing.
uint8_t read_text_key();
// One line entry into the counted string cs (its first capacity characters).
void read_line(uint8_t* cs, int capacity);
// A signed 32-bit number from line entries; returns io_ok or io_invalid_numeric_format.
int read_int(int32_t* value);

// ---------------------------------------------------------------------------------------------
// Ending the program.

// The program's name as called, without its directory, for the lines a person reads; set by
// check_program_args (program_args.h) before the work starts. Null before.
extern const char* program_name;

// Ends the program with status: gives the terminal back, then exits without flushing or closing
// files. halt_hook, when set, ends the program in its place (it must not return): tests throw
// there, and ksmaint writes its log line and exits.
[[noreturn]] void halt(int status);
extern void (*halt_hook)(int status);

// Writes "Runtime error NNN at FFFF:LLLL." and CR LF to standard output (after the terminal is
// given back) and halts with code. The place is the source file's number (source_ids.h) and the
// line of the failing call, both in upper-case hexadecimal.
[[noreturn]] void run_error(int code, uint16_t source_id, uint16_t line);

// Lines in words that run_error writes to standard error after the run-time error line, each
// followed by a line end: run_error_words says what failed (a program that knows better sets it
// before the failing step), run_error_afterword what the failure left behind. When
// run_error_words is null, run_error writes the line that error_words makes.
extern const char* run_error_words;
extern const char* run_error_afterword;

constexpr int error_words_size = 512;
// Writes into words (error_words_size bytes, NUL-terminated, no line end) the line in words for
// the run-time error code: "PROGRAM: FILE: what went wrong (hint)", the file being io_file_name
// with its control bytes shown escaped, left out where there is none or the code is not about a
// file (106 is about the number typed), the hint where the program and the code make one obvious.
// After run_program the file is the program, and the words say what became of it.
void error_words(int code, char* words);
// The short name of a result code ("file not found", "disk write error (disk full)"), for a
// message that gives the code or the file beside it; "system error" for a code not listed.
const char* code_name(int code);
// Copies name into out (size bytes, NUL-terminated, cut at a whole character to fit) as a person
// may see it on a terminal: control bytes (C1 controls and bytes that are no UTF-8 included) as
// \xHH and a backslash as \\, so that a name never acts on the terminal it is shown on.
void printable_name(const char* name, char* out, size_t size);

// The I/O check: a non-zero result code is the run-time error at this place. Every source file
// that uses it defines `static constexpr uint16_t source_id` from source_ids.h.
#define io_check(expr)                                                    \
    do {                                                                  \
        int io_check_code_ = (expr);                                      \
        if (io_check_code_ != 0)                                          \
            run_error(io_check_code_, source_id, (uint16_t)__LINE__);     \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Files. Names are matched against the directory without regard to case (resolve_name).

constexpr int file_name_size = 256;
constexpr int file_buffer_size = 65536;

struct RecordFile {
    int fd;  // 3 or above while open, so that a zero-filled RecordFile is not open
    bool shares_new_file;  // fd is a NewFile's (open_new_record_file): close leaves it open
    char name[file_name_size];
    int record_size;
    int64_t position;  // record number
    int64_t size;      // bytes, pending appends included
    bool written;      // something was written since the open: close makes it durable
    bool buffer_appends;
    // Read-ahead or pending appends, never both: buffer holds bytes of the file from buffer_start.
    uint8_t buffer[file_buffer_size];
    int64_t buffer_start;
    int buffer_length;
    bool buffer_dirty;
};

int open_existing(RecordFile& file, const char* name, int record_size);
// Makes name new and empty: an entry of that name (a file, or a link, which is not followed) is
// removed first, and the file is created only where no entry is (O_EXCL, O_NOFOLLOW), so that
// nothing another user put under the name is truncated or written. A read-only file or a
// directory of that name is refused with 5.
int create_empty(RecordFile& file, const char* name, int record_size);
bool at_end(const RecordFile& file);
int read_record(RecordFile& file, uint8_t* record);
int write_record(RecordFile& file, const uint8_t* record);
// For batch passes, many records in one call. read_records reads at least one and at most count
// records from the position into records and advances past them (*got: how many); 100 when not
// even one whole record is left. write_records writes count records from the position, as count
// calls of write_record would. A count of records that fills the buffer or more goes straight
// between the file and records, one system call, without a copy.
int read_records(RecordFile& file, uint8_t* records, int count, int* got);
int write_records(RecordFile& file, const uint8_t* records, int count);
int seek(RecordFile& file, int64_t record_number);
int close(RecordFile& file);
// Reserves room on the disk for the file to hold count records, without changing its size or its
// bytes, so that a long pass of appends finds its blocks in place and in one piece. Only a hint:
// a file system that cannot reserve, or a disk without the room, is no failure here (the writes
// report a full disk when it comes).
void reserve_records(RecordFile& file, int64_t count);
// Lets writes that extend the file wait in the buffer until it fills, a seek, a read or close.
// For batch passes; an interactive editor leaves it off so that a record is in the file when
// write_record returns. The setting stays across close and open.
void set_append_buffering(RecordFile& file, bool on);

// A second descriptor of the open record file (3 or above, close-on-exec), which outlives the
// file's close and the replacement of its name: for close_after_exit. -1 when none can be had.
int hold_file(const RecordFile& file);
// Closes fd only after this program has ended, in a child that keeps nothing else open (by the
// time this returns: not the standard streams, not a lock): the last close of a file whose name
// is gone frees its blocks, which takes long on a file system that discards what it frees, and
// nothing of the program needs to wait for it. Returns the child's process id, or 0 when no child
// could be made and fd was closed at once. No-op for fd < 0.
int close_after_exit(int fd);

// A new file written beside its target and put in its place by one call: made fresh (never opened
// through an existing name) as a temp in the directory of the target's place, committed by
// commit_new_file, which makes it durable, gives it the mode, owner and group it keeps, looks
// again that the temp's name is still the file made, renames it over the target and makes the
// directory durable; removed when it is not committed (drop_new_file, halt, and the end signals
// of remove_temps_on_end_signals). The temps are named ".kstmp-" and six letters or digits.
// Everything is done through the file's descriptor and those of its directories, held from the
// start to the commit, so that nothing put under a name on the way meanwhile is written, changed
// or renamed in its place.
constexpr int temp_name_size = file_name_size + 16;

struct NewFile {
    int fd;                        // the temp, 3 or above while open; -1 otherwise
    int dir_fd;                    // the directory of the target's place (O_PATH), 3 or above
                                   // from the start (a named file: the commit) to the commit
    int temp_dir_fd;               // the directory of the temp: dir_fd, or a named file's own
    char target[file_name_size];   // the target's place: its name on disk, its links followed (a
                                   // named file: its own name until the commit)
    char base[file_name_size];     // the target's entry in dir_fd
    char temp[temp_name_size];     // the temp's entry in temp_dir_fd while it is not committed or
                                   // dropped; empty otherwise
    uint32_t mode;                 // the committed file's mode
    bool keep_owner;               // the committed file gets owner and group
    uint32_t owner, group;
    bool replaces;                 // the target exists
    bool same_as_like;             // start_new_file refused the file like_fd itself as target
    bool work;                     // a work file (start_work_file): put in place, not made durable
    bool named;                    // a named work file (start_named_file)
    bool fresh;                    // a fresh file (start_fresh_file): put only where no entry is
    int replaced_fd;               // a work file put in place: the file it replaced, held open
                                   // until drop_new_file; 3 or above while held
    int64_t length;                // bytes written by write_new_file
};

// Starts a new file for target (matched without regard to case). It keeps the mode, owner and
// group of the file it replaces; a new target takes those of the open file like_fd, or, when
// like_fd is -1, mode 0666 less the umask and this user's owner and group. A target that is a link
// is replaced where the link leads when the link may be followed (it belongs to the owner of its
// directory or to this user, or no one else may write the directory); any other link, an existing
// target that is not a regular file (only "nul" is written straight, by the programs themselves)
// and a read-only target are refused with 5 before anything is made. Returns 0 or the code.
int start_new_file(NewFile& file, const char* target, int like_fd);
// Syncs, gives the attributes, closes and renames the temp over the target, then syncs the
// directory (a work file: neither sync). On failure the temp is removed and the target is as it
// was. Returns 0 or the code.
int commit_new_file(NewFile& file);
// Closes and removes the temp of a file not committed; nothing when there is none. After a work
// file's commit, gives back the file it replaced (see start_work_file).
void drop_new_file(NewFile& file);
// Makes the named work file name (in whatever case the directory spells it) new and empty, as
// create_empty does (an entry of that name removed first, a link not followed, the file created
// where no entry is), open in file.fd; a work file that stays under its own name while it is
// written, and that a failure leaves as it is for a person to look at (halt and the end signals
// do not remove it). Its records are written through open_new_record_file, on this descriptor;
// commit_named_file puts it in place. Returns 0 or the code.
int start_named_file(NewFile& file, const char* name);
// Puts the named work file in the place of target (matched without regard to case; a link that
// may be followed is replaced where it leads, by a copy when that is on another file system, so
// that the link stays): it is given the mode, owner and group of the file it replaces
// (place_new_file, through its descriptor), made durable, and renamed over it once its own name
// is found to be the same file still (device and inode, not followed should it be a link);
// then the directories are made durable. A name that another file took meanwhile is refused with
// 5, and that file is left as it is. The descriptor is closed either way; after a failure the
// named file is left as written. Returns 0 or the code.
int commit_named_file(NewFile& file, const char* target);
// Starts a work file for target, as start_new_file (like_fd -1) does a new file: a file that every
// run makes again from what stays (the bulletin's sort input and sorted lines), so that losing it
// in a crash loses nothing. Its writes (write_new_file) reserve their room as they go and start no
// writeback, and commit_new_file puts it in place by the same one-step rename, with the same mode,
// owner and group, but neither syncs it nor its directory: nothing of it need reach the disk
// during the run. The file it replaces is held open by the commit and given back (its pages and
// blocks freed) by drop_new_file, at a moment the caller chooses. Returns 0 or the code.
int start_work_file(NewFile& file, const char* target);
// Appends length bytes to the new file (after start_new_file or start_work_file). A new file that
// will be made durable has its writeback started as it grows, so that the sync at the commit has
// little left to do; a work file has its room reserved before each write, so that its blocks are
// allocated now and putting it in place writes nothing out. Returns 0 or the code.
int write_new_file(NewFile& file, const uint8_t* data, size_t length);
// Opens the temp of the new file out (after start_new_file or start_named_file) as a record file
// of record_size bytes at record 0, on the new file's own descriptor: records written go to the
// temp, close makes them durable and leaves the descriptor open, and out is then committed or
// dropped (after the close: the commit closes the descriptor). Returns 0 or the code.
int open_new_record_file(RecordFile& file, const NewFile& out, int record_size);
// Lets SIGTERM, SIGINT and SIGHUP remove the temps not yet committed before they end the program
// as they would have (for a program that has no other use for them).
void remove_temps_on_end_signals();
// Removes from the current directory the temps that new files of an earlier run left when that
// run was killed before it could remove them: regular files named exactly as the temps are (or,
// from kscmd of version 3.00, ".kscmd-" and six letters or digits), never following a link.
// Returns 0, or the code of a directory that could not be read.
int remove_stale_temps();

// Opens the existing file name (matched without regard to case, every link on the way followed
// only as start_new_file allows) for reading; anything but a regular file (a directory, a device,
// a fifo, a socket) is refused with 5, and a fifo does not hold the open. Stores the descriptor in
// *fd (3 or above). Returns 0 or the code.
int open_input_file(const char* name, int* fd);
// The whole reads and writes of a descriptor (write_fully, read_fully, read_some, copy_descriptor,
// truncate_descriptor, reserve_room) are in full_io.h, included above.
// Closes fd; returns 0 or the result code (the descriptor is released either way).
int close_descriptor(int fd);

struct TextFile {
    int fd;  // 3 or above while open, as in RecordFile
    char name[file_name_size];
    bool writing;
    NewFile out;  // written: the new file that close puts in the place of name
    int pending_error;  // a failed read-ahead, reported by the next read_line; a failed write,
                        // reported again by close, which then drops the new file
    uint8_t buffer[file_buffer_size];
    int buffer_length;  // bytes in the buffer
    int buffer_pos;     // next byte to read
    bool input_ended;
};

// Each returns 0 or the result code; 103 when the file is not open, or not open in the direction
// that the operation needs. create starts a new file (start_new_file) that close puts in the place
// of name; until then, and after a failure, name is as it was. create_work_file does the same for
// a work file (start_work_file): close puts it in place without making it durable, and
// drop_new_file(file.out) then gives back the file it replaced.
int create(TextFile& file, const char* name);
int create_work_file(TextFile& file, const char* name);
int open_read(TextFile& file, const char* name);
int write_text(TextFile& file, const char* text);
int write_text(TextFile& file, const uint8_t* text, int length);
int write_char(TextFile& file, uint8_t code);
int write_int(TextFile& file, int32_t value, int width);
int new_line(TextFile& file);
int read_line(TextFile& file, uint8_t* cs, int capacity);
bool at_end(TextFile& file);
int close(TextFile& file);

// The name of the file that the last file operation worked on (as given to it, or as resolved
// once open), for the words that follow a run-time error; empty before the first. It points at
// the caller's name or the open file's, so it is good until that changes: read it at once.
extern const char* io_file_name;
void note_io_file(const char* name);
// The path of the program that run_program last started. While io_file_name is this very
// pointer (no file operation came after it), a code is that program's result, not a file's.
extern const char* io_program_name;

// Writes into resolved the name of the directory entry that matches name without regard to case
// (the exact spelling first when several match, else the lowest in byte order), or name itself
// when none does. A name with a directory part is matched in that directory, reached one part at
// a time with the links on the way followed only as start_new_file allows. Returns 0 (also when
// no entry matches or a directory on the way is missing: the name's use shows that) or the code
// of a directory that could not be searched, or of a link on the way refused (5); the name is
// then left as given, but must not be used: it could make a second file beside the one meant, or
// miss one that exists. A name that does not fit in resolved_size is 3, with an empty name.
[[nodiscard]] int resolve_name(const char* name, char* resolved, size_t resolved_size);

// The one case fold of the programs: ASCII letters a-z to upper case, every other byte as it is
// (names.cpp).
char fold_case(char c);
// True when a and b are the same text without regard to the case of ASCII letters (fold_case).
bool same_ignoring_case(const char* a, const char* b);

// ---------------------------------------------------------------------------------------------
// Environment, programs, date.

constexpr int env_value_size = 256;  // 255 characters and the NUL

// The value (at most 255 characters) of the variable whose name equals name with a-z upper-cased;
// the environment's own names are not folded, so "comspec" finds COMSPEC but never "Comspec".
// Empty when absent.
void get_env(const char* name, char value[env_value_size]);
// Runs path (any path the system takes; a longer one is "path not found", 3) with command_line
// (cut to 126) split at blanks into its arguments, without a shell, and waits for it; the path is
// matched without regard to case and the program inherits the standard streams. Returns its exit
// status, the run-time error code for "file not found" (2) when it could not be started, or 162
// when it was ended by a signal.
int run_program(const char* path, const char* command_line);
// run_program in two halves, so that the caller can do some work of its own while the program
// runs: start_program_run starts it (0, or the code run_program gives for a program that could
// not be started), wait_program_run waits for it and returns what run_program returns.
int start_program_run(const char* path, const char* command_line);
int wait_program_run();
// Whether run_program could start path: 0 for a regular file this user may execute; 2 when path
// is empty or names nothing (a directory on the way missing too), 3 when it is longer than any
// path, 5 when it is not a regular file or may not be executed, or the code of another failure.
int check_program(const char* path);
// Local date; weekday 0 is Sunday.
void get_date(int* year, int* month, int* day, int* weekday);

// ---------------------------------------------------------------------------------------------
// Sharing the game directory with other programs: locks, signals, and the state of files, read
// before and after a change to tell whether someone else changed them meanwhile.

// Opens the directory path for reading, close-on-exec, to lock it. Stores the descriptor in *fd
// (-1 on failure). Returns 0 or the code.
int open_directory(const char* path, int* fd);
// Takes an exclusive flock(2) on the open file or directory fd without waiting; it lasts until
// the descriptor is closed (at the latest when the program ends). Returns 0, io_access_denied when
// another open file holds a lock on it, or the code of another failure.
int lock_exclusive(int fd);
// Locks the open record file for this program alone (a whole-file fcntl(2) write lock, held until
// the file is closed): another program that locks it meanwhile gets io_access_denied, the code for
// a file in use; this program itself never conflicts with its own lock. 103 when not open.
int lock_record_file(RecordFile& file);
// The same lock on the file open (for writing) at fd, for a program that reads a data file through
// a plain descriptor. Returns 0, 5 when another program holds it, or the code.
int lock_descriptor(int fd);
// Why open_locked gave io_access_denied, beside a refusal of the open itself (none).
enum LockRefusal { lock_refusal_none, lock_refusal_in_use, lock_refusal_kept_replaced };
// Opens the existing record file name as open_existing does and locks it as lock_record_file
// does, then checks that name still leads to the file locked (same device and inode): another
// program may have renamed a new version over it between the open and the lock, and what this
// program read or wrote would then go to a file that no longer has a name. A name that leads
// elsewhere is opened again, a few times; one that keeps being replaced is io_access_denied.
// file.size is the size under the lock. With create, a name that is not there is first made an
// empty file, once, only where no entry of that name is (another program's file made meanwhile
// is opened instead), and noted for remove_made_file. Returns 0, io_access_denied when another
// program holds the lock, or the code; *refusal tells which io_access_denied it is.
int open_locked(RecordFile& file, const char* name, int record_size, bool create, LockRefusal* refusal);
// Removes the file that open_locked made, while its name still leads to that very file (device
// and inode, the name not followed) and it is still empty: for a run that made it and failed.
// Forgets it either way.
void remove_made_file();
// Forgets the file that open_locked made: it stays (its new version is in its place, or another
// program that locked it first has it).
void keep_made_file();
// Lets SIGTERM, SIGINT and SIGHUP remove the file that open_locked made, as remove_made_file
// does, before each goes on as it did: called after remove_temps_on_end_signals, the temps go
// too and the signal ends the program. A signal that is ignored stays ignored.
void remove_made_file_on_end_signals();

// Ignores SIGXFSZ, so that a write beyond the file-size limit (ulimit -f) fails as a full disk
// (101) rather than ending the program.
void ignore_file_size_signal();
// Ignores SIGPIPE, so that output to a reader that has gone away fails, and is dropped, rather
// than ending the program.
void ignore_broken_pipe_signal();

// What a file is and how it stands: the same device and inode is the same file; size and
// modification time tell whether it was written since.
struct FileState {
    bool exists;
    uint64_t device, inode;
    int64_t size;
    int64_t modified_seconds, modified_nanoseconds;
};
// The state of the open record file (fstat). Returns 0 or the code.
int open_file_state(const RecordFile& file, FileState* state);
// The state of the file name names (matched without regard to case, a link followed); a name that
// is not there gives exists false and 0. Returns 0 or the code.
int named_file_state(const char* name, FileState* state);
// True when both are the same existing file.
bool same_file(const FileState& a, const FileState& b);
// True when nothing changed between a and b: both absent, or the same file with the same size and
// modification time.
bool same_file_state(const FileState& a, const FileState& b);
// Checks that this user may use the file name names as mode asks (R_OK, W_OK, X_OK of access(2));
// a name that is not there passes. Returns 0 or the code (5 when not allowed).
int check_access(const char* name, int mode);
// The bytes that this user may still write on the file system that holds path, into *bytes; -1
// when the file system does not tell. Returns 0 or the code.
int free_room(const char* path, int64_t* bytes);
// The largest file this program may write (ulimit -f), or -1 when there is no limit.
int64_t file_size_limit();

// For a batch pass whose work file stays open until it is renamed: sends the pending appends and
// makes the file durable, so that a close that follows without more writes does not sync it
// again. Returns 0 or the code.
int sync_record_file(RecordFile& file);
// Empties the open record file through its descriptor, for a pass that starts again: the pending
// appends are dropped, the file cut to nothing (the room reserved beyond it given back too), the
// position at record 0. Returns 0 or the code.
int empty_record_file(RecordFile& file);
// After a failed pass: sends the pending appends (a failed send keeps the whole records that
// reached the file) and gives back the disk room reserved beyond the file's end
// (reserve_records), so that the file holds exactly the records written and no more room. The file
// stays open. Returns 0 or the code.
int trim_record_file(RecordFile& file);
