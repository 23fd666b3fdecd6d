// top_five.cpp: the top-five bulletin "KStop5.ans". One line per player goes to "ST1.tmp", the
// interpreter's sort orders the lines highest first into "STz.TMP", and the first five of them
// become the rows of the bulletin. The lines are made from the records as the player update
// carries them, by a scan before its pass, and sorted while the pass and the news run (players.cpp).
#include <cstdio>
#include <cstring>

#include "maint.h"
#include "open_file.h"
#include "source_ids.h"

static constexpr uint16_t source_id = source_id_maint_top_five;

static const uint8_t code_red[3] = {0x16, 0x01, 0x04};
static const uint8_t code_yellow[3] = {0x16, 0x01, 0x0E};
static const uint8_t code_cyan[3] = {0x16, 0x01, 0x03};
static const char header_text[] =
    "  RANK           NAME                            LOCATION        LEVEL        ";
static constexpr int bar_length = 79;
static constexpr int number_width = 6;
static constexpr int name_width = 31;
static constexpr int name_column_start = 7;  // position, counted from 1, in the sorted line

static uint8_t working_lines[top_rows][working_line_capacity + 1];
static int working_line_count;
BulletinColumns bulletin_columns;
static uint8_t bar_bytes[bar_length];
static int sort_block_length;  // bytes of sort_block not yet written

// The texts "00" to "99", for writing numbers two digits at a time.
static const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of magnitude.
static int digit_count(uint32_t magnitude) {
    int count = 1;
    for (uint32_t limit = 10; count < 10 && magnitude >= limit; limit *= 10)
        count++;
    return count;
}

// Puts value in decimal ("-" in front when negative), right-aligned in width (0 to 8) with
// blanks in front, at out; returns its end. The digits are written from the end backwards, two at
// a time. May write blanks up to 8 bytes from out, past the end, where the rest of the line and
// the lines after it go (sort_block keeps room for that).
static uint8_t* put_number(uint8_t* out, int32_t value, int width) {
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    int length = digit_count(magnitude) + (value < 0 ? 1 : 0);
    if (width > 0)
        memcpy(out, "        ", 8);
    uint8_t* end = out + (length > width ? length : width);
    uint8_t* at = end;
    for (; magnitude >= 100; magnitude /= 100) {
        at -= 2;
        memcpy(at, digit_pairs + magnitude % 100 * 2, 2);
    }
    if (magnitude >= 10) {
        at -= 2;
        memcpy(at, digit_pairs + magnitude * 2, 2);
    } else {
        *--at = (uint8_t)('0' + magnitude);
    }
    if (value < 0)
        *--at = '-';
    return end;
}

// Puts a location at out as the sort input has it: decimal, right-aligned in six (blanks in
// front); returns its end. The common case, 0 to 999999, is written straight in three pairs of
// digits, its leading zeros then turned into blanks.
static uint8_t* put_location(uint8_t* out, int32_t location) {
    if (location < 0 || location >= 1000000)
        return put_number(out, location, 6);
    uint32_t high = (uint32_t)location / 10000, low = (uint32_t)location % 10000;
    memcpy(out, digit_pairs + high * 2, 2);
    memcpy(out + 2, digit_pairs + low / 100 * 2, 2);
    memcpy(out + 4, digit_pairs + low % 100 * 2, 2);
    for (int i = 0; i < 5 && out[i] == '0'; i++)
        out[i] = ' ';
    return out + 6;
}

// Puts a level at out in decimal without padding; returns its end. Levels of 0 to 999 are written
// straight.
static uint8_t* put_level(uint8_t* out, int16_t level) {
    if (level < 0 || level >= 1000)
        return put_number(out, level, 0);
    uint32_t value = (uint32_t)level;
    if (value < 10) {
        *out = (uint8_t)('0' + value);
        return out + 1;
    }
    if (value < 100) {
        memcpy(out, digit_pairs + value * 2, 2);
        return out + 2;
    }
    *out = (uint8_t)('0' + value / 100);
    memcpy(out + 1, digit_pairs + value % 100 * 2, 2);
    return out + 3;
}

// Writes the lines gathered in sort_block to "ST1.tmp". Returns 0 or the code.
static int send_sort_block() {
    int code = write_text(sort_input, sort_block, sort_block_length);
    sort_block_length = 0;
    return code;
}

// Adds the sort input line of record to sort_block, if the record has a name: location in six,
// the shown name (display_name when set), "*", level, CR LF. A million players make a million
// lines, so they are gathered into blocks rather than written one by one. Returns 0 or the code
// of a full block that could not be written.
static int add_sort_line(const uint8_t* record) {
    if (record[player_at::name] == 0)
        return io_ok;
    if (sort_block_length > sort_block_size - sort_line_room) {
        int code = send_sort_block();
        if (code)
            return code;
    }
    uint8_t* out = sort_block + sort_block_length;
    out = put_location(out, get_i32(record, player_at::location));
    // The whole room of the shown name's field is copied, a fixed size that compiles to a few
    // moves; the bytes past the name are written over by the rest of the line and the lines
    // after it, or lie past the end of the block's lines and are never sent.
    int shown_length =
        get_text_length(record, player_at::display_name, player_display_name_capacity);
    if (shown_length > 0) {
        memcpy(out, record + player_at::display_name + 1, player_display_name_capacity);
    } else {
        shown_length = get_text_length(record, player_at::name, player_name_capacity);
        memcpy(out, record + player_at::name + 1, player_name_capacity);
    }
    out += shown_length;
    *out++ = '*';
    out = put_level(out, get_i16(record, player_at::level));
    *out++ = 13;
    *out++ = 10;
    sort_block_length = (int)(out - sort_block);
    return io_ok;
}

// The first failure of the sort input or of the sort, kept for the bulletin step: the code (0 for
// none) and the name of the file it came from, or the sort's status. The sort runs beside the
// player update, which must not be stopped by it.
static int sort_input_code;
static char sort_input_failed_file[file_name_size];
static int sort_status;
static bool sort_running;
// The interpreter that the sort runs through, named by the words of its failure.
static char sort_interpreter[interpreter_path_size];
// The sort's input and output as the directory spells them, each looked up once by the step that
// makes it (start_sort_input, start_sort) and named so by every call after it, the sort's command
// line and the bulletin's reading of the sorted lines included.
static char sort_input_name[file_name_size] = "ST1.tmp";
static char sorted_name[file_name_size] = "STz.TMP";
static char sort_command_line[2 * file_name_size + 32];

// Keeps the first failure of the sort input, with the file it names, and drops "ST1.tmp" new.
static void sort_input_failed(int code) {
    if (sort_input_code)
        return;
    sort_input_code = code;
    strncpy(sort_input_failed_file, io_file_name ? io_file_name : "", file_name_size - 1);
    sort_input_failed_file[file_name_size - 1] = 0;
    drop_new_file(sort_input.out);
    sort_input.fd = -1;
}

void start_sort_input() {
    sort_input_code = 0;
    sort_status = 0;
    sort_block_length = 0;
    int code = spell_name("ST1.tmp", sort_input_name);
    if (!code)
        code = create_work_file(sort_input, sort_input_name);
    if (code)
        sort_input_failed(code);
}

void add_sort_lines(const uint8_t* records, int count) {
    for (int i = 0; i < count && !sort_input_code; i++) {
        int code = add_sort_line(records + (size_t)i * player_record_size);
        if (code)
            sort_input_failed(code);
    }
}

void finish_sort_input() {
    if (sort_input_code)
        return;
    int code = send_sort_block();
    if (code) {
        sort_input_failed(code);
        return;
    }
    code = close(sort_input);
    if (code)
        sort_input_failed(code);
}

void write_sort_input(RecordFile& file) {
    start_sort_input();
    if (sort_input_code)
        return;
    int code = seek(file, 0);
    while (!code && !sort_input_code && !at_end(file)) {
        int count;
        code = read_records(file, player_block, player_block_records, &count);
        if (!code)
            add_sort_lines(player_block, count);
    }
    if (code)
        sort_input_failed(code);
    finish_sort_input();
}

void start_sort() {
    if (sort_input_code)
        return;
    int code = spell_name("STz.TMP", sorted_name);
    if (code) {
        sort_input_failed(code);
        return;
    }
    // Last night's sort input is let go of after the run: inside the rename that replaced it, or
    // now, its freeing would hold up the pass. One held from an earlier sort of tonight's goes now.
    if (replaced_sort_input >= 0)
        close_descriptor(replaced_sort_input);
    replaced_sort_input = take_replaced_file(sort_input.out);
    // So are the sorted lines the sort replaces: a freeing at the sort's end would come inside the
    // sync of the bulletin, which waits for it. Only a hint: none where none can be opened.
    if (replaced_sorted_lines >= 0)
        close_descriptor(replaced_sorted_lines);
    if (open_input_file(sorted_name, &replaced_sorted_lines) != 0)
        replaced_sorted_lines = -1;
    find_interpreter(sort_interpreter);
    snprintf(sort_command_line, sizeof sort_command_line, "/c sort /r  < %s >%s", sort_input_name,
             sorted_name);
    code = start_program_run(sort_interpreter, sort_command_line);
    if (code) {
        sort_status = code;
        return;
    }
    sort_running = true;
}

void wait_for_sort() {
    if (!sort_running)
        return;
    sort_running = false;
    sort_status = wait_program_run();
}

// The value of a digit in base, or -1 when code is none.
static int digit_value(uint8_t code, int base) {
    int value = -1;
    if (code >= '0' && code <= '9')
        value = code - '0';
    else if (code >= 'A' && code <= 'F')
        value = code - 'A' + 10;
    else if (code >= 'a' && code <= 'f')
        value = code - 'a' + 10;
    return value < base ? value : -1;
}

// The number that text[0..length) spells: blanks, an optional sign, decimal digits or "$" and
// hexadecimal digits to the end; 0 when anything else is met or no digit comes. Wraps at 32 bits.
static uint32_t number_text_value(const uint8_t* text, int length) {
    int i = 0;
    while (i < length && text[i] == ' ')
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < length && text[i] == '$') {
        base = 16;
        i++;
    }
    if (i == length)
        return 0;
    uint32_t value = 0;
    for (; i < length; i++) {
        int digit = digit_value(text[i], base);
        if (digit < 0)
            return 0;
        value = value * (uint32_t)base + (uint32_t)digit;
    }
    return negative ? 0u - value : value;
}

// The number column: the line's first six characters read as a number, times 100, cut or padded
// to six characters.
static void derive_number_column(const uint8_t* line, int length) {
    int head = length < number_width ? length : number_width;
    uint32_t product = number_text_value(line, head) * 100u;
    char text[decimal_size];
    int text_length = decimal_text((int32_t)product, text);
    for (int i = 0; i < number_width; i++)
        bulletin_columns.number[i] = i < text_length ? (uint8_t)text[i] : ' ';
}

// Derives the number, name and level columns of the working line line_cs into bulletin_columns.
void derive_columns(const uint8_t* line_cs) {
    int length = counted_length(line_cs, working_line_capacity);
    const uint8_t* line = line_cs + 1;
    derive_number_column(line, length);
    int star = 0;  // position of the first "*", counted from 1; 0 when there is none
    for (int i = 0; i < length && star == 0; i++)
        if (line[i] == '*')
            star = i + 1;
    int name_end = star - 1 < length ? star - 1 : length;  // last position of the name
    int name_length = 0;
    for (int position = name_column_start; position <= name_end; position++)
        bulletin_columns.name[name_length++] = line[position - 1];
    while (name_length < name_width)
        bulletin_columns.name[name_length++] = ' ';
    bulletin_columns.name_length = name_length;
    int level_length = 0;
    for (int position = star + 1; position <= star + 2 && position <= length; position++)
        bulletin_columns.level[level_length++] = line[position - 1];
    bulletin_columns.level_length = level_length;
}

// Reads up to five lines of "STz.TMP" into working_lines.
static void read_working_lines() {
    io_check(open_read(sorted_file, sorted_name));
    working_line_count = 0;
    while (working_line_count < top_rows && !at_end(sorted_file)) {
        io_check(read_line(sorted_file, working_lines[working_line_count], working_line_capacity));
        working_line_count++;
    }
    io_check(close(sorted_file));
}

// Writes one bar of upper-half blocks in red, with its line end.
static void write_bar() {
    for (int i = 0; i < bar_length; i++)
        bar_bytes[i] = 0xDF;
    io_check(write_text(bulletin, code_red, 3));
    io_check(write_text(bulletin, bar_bytes, bar_length));
    io_check(new_line(bulletin));
}

// Writes bulletin row rank from the columns of its working line.
static void write_row(int rank) {
    derive_columns(working_lines[rank - 1]);
    io_check(write_text(bulletin, code_cyan, 3));
    io_check(write_text(bulletin, "   "));
    io_check(write_int(bulletin, rank, 0));
    io_check(write_text(bulletin, "            "));
    io_check(write_text(bulletin, bulletin_columns.name, bulletin_columns.name_length));
    io_check(write_text(bulletin, "     "));
    io_check(write_text(bulletin, bulletin_columns.number, number_width));
    io_check(write_text(bulletin, "          "));
    io_check(write_text(bulletin, bulletin_columns.level, bulletin_columns.level_length));
    io_check(new_line(bulletin));
}

// Writes "KStop5.ans" from the first five lines of "STz.TMP". The lines are read before the
// bulletin is written, so that a missing or unreadable "STz.TMP" leaves the last bulletin whole;
// the bulletin is a new file that takes the place of the last one at close, complete and durable,
// so that a failed write (a full disk) leaves the last bulletin whole as well.
void write_bulletin() {
    read_working_lines();
    io_check(create(bulletin, "KStop5.ans"));
    write_bar();
    io_check(write_text(bulletin, code_yellow, 3));
    io_check(write_text(bulletin, header_text));
    io_check(new_line(bulletin));
    write_bar();
    for (int rank = 1; rank <= working_line_count; rank++)
        write_row(rank);
    write_bar();
    io_check(close(bulletin));
}

// The step of the bulletin. A failure of the sort input or of the sort that ran beside the player
// update ends the run here, before the bulletin is touched, so that the last good one stays whole;
// the words name the file, or the interpreter, as they would have when it failed.
void build_top_five() {
    wait_for_sort();
    if (sort_input_code) {
        note_io_file(sort_input_failed_file);
        io_check(sort_input_code);
    }
    if (sort_status) {
        io_program_name = sort_interpreter;
        note_io_file(sort_interpreter);
        io_check(sort_status);
    }
    write_bulletin();
}
