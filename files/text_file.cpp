// text_file.cpp: files of lines ended by CR LF, written and read through a block buffer. A file
// written is a new file beside its name (new_file.cpp): the text goes to it a full block at a time
// and at close, and close puts it in the place of the name, durable unless it is a work file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decimal.h"
#include "error_words.h"
#include "files.h"
#include "full_io.h"
#include "new_file.h"
#include "open_file.h"
#include "result_codes.h"
#include "text_file.h"

constexpr uint8_t end_of_text = 26;  // Ctrl-Z: reading stops before it

// A descriptor is never 0 to 2 (open_resolved), so a zero-filled TextFile reads as not open.
static bool is_open(const TextFile& file) {
    return file.fd > 2;
}

// Makes the open descriptor fd the text file, for writing or reading, with empty buffers.
static void set_up_text_file(TextFile& file, int fd, bool writing) {
    file.fd = fd;
    file.writing = writing;
    file.pending_error = 0;
    file.buffer_length = 0;
    file.buffer_pos = 0;
    file.input_ended = false;
}

// Makes the new file out, once started, the text file open for writing.
static int set_up_new_text_file(TextFile& file, int code) {
    if (code)
        return code;
    strcpy(file.name, file.out.target);
    set_up_text_file(file, file.out.fd, true);
    return io_ok;
}

int create(TextFile& file, const char* name) {
    file.fd = -1;
    return set_up_new_text_file(file, start_new_file(file.out, name, -1));
}

int create_work_file(TextFile& file, const char* name) {
    file.fd = -1;
    return set_up_new_text_file(file, start_work_file(file.out, name));
}

int open_read(TextFile& file, const char* name) {
    file.fd = -1;
    int fd;
    int code = open_input_resolved(name, &fd, file.name);
    if (code)
        return code;
    set_up_text_file(file, fd, false);
    return io_ok;
}

// Appends length bytes to the new file. Returns 0 or the code.
static int send_bytes(TextFile& file, const uint8_t* bytes, size_t length) {
    int code = write_new_file(file.out, bytes, length);
    if (code && !file.pending_error)
        file.pending_error = code;  // the new file is incomplete: close must not put it in place
    return code;
}

// Sends the buffered text to the file. Returns 0 or the code; the buffer is empty either way.
static int send_buffer(TextFile& file) {
    int code = send_bytes(file, file.buffer, (size_t)file.buffer_length);
    file.buffer_length = 0;
    return code;
}

// Adds length bytes to the buffer, sending each block as it fills. Returns 0 or the code; 103 for
// a file that is not open for writing.
static int put_bytes(TextFile& file, const uint8_t* bytes, int length) {
    if (!is_open(file) || !file.writing)
        return io_file_not_open;
    while (length > 0) {
        if (file.buffer_length == 0 && length >= (int)sizeof file.buffer)
            return send_bytes(file, bytes, (size_t)length);  // a buffer or more: no copy
        int room = (int)sizeof file.buffer - file.buffer_length;
        int n = length < room ? length : room;
        memcpy(file.buffer + file.buffer_length, bytes, (size_t)n);
        file.buffer_length += n;
        bytes += n;
        length -= n;
        if (file.buffer_length == (int)sizeof file.buffer) {
            int code = send_buffer(file);
            if (code)
                return code;
        }
    }
    return io_ok;
}

int write_text(TextFile& file, const char* text) {
    note_io_file(file.name);
    return put_bytes(file, (const uint8_t*)text, (int)strlen(text));
}

int write_text(TextFile& file, const uint8_t* text, int length) {
    note_io_file(file.name);
    return put_bytes(file, text, length);
}

int write_char(TextFile& file, uint8_t code) {
    note_io_file(file.name);
    return put_bytes(file, &code, 1);
}

int write_int(TextFile& file, int32_t value, int width) {
    note_io_file(file.name);
    char digits[decimal_size];
    int length = decimal_text(value, digits);
    static const uint8_t blank = ' ';
    for (int pad = width - length; pad > 0; pad--) {
        int code = put_bytes(file, &blank, 1);
        if (code)
            return code;
    }
    return put_bytes(file, (const uint8_t*)digits, length);
}

int new_line(TextFile& file) {
    note_io_file(file.name);
    static const uint8_t line_end[2] = {13, 10};
    return put_bytes(file, line_end, 2);
}

// Makes sure a byte is waiting in the buffer, reading the next block when needed. Returns false
// at the end of the input or when the read failed (the code is then kept in pending_error).
static bool byte_waiting(TextFile& file) {
    if (file.buffer_pos < file.buffer_length)
        return true;
    if (file.input_ended || file.pending_error)
        return false;
    size_t n;
    int code = read_some(file.fd, file.buffer, sizeof file.buffer, &n);
    if (code) {
        file.pending_error = code;
        return false;
    }
    file.buffer_pos = 0;
    file.buffer_length = (int)n;
    file.input_ended = n == 0;
    return n > 0;
}

int read_line(TextFile& file, uint8_t* cs, int capacity) {
    note_io_file(file.name);
    if (!is_open(file) || file.writing)
        return io_file_not_open;
    if (capacity > 255)
        capacity = 255;
    int count = 0;
    while (byte_waiting(file)) {
        uint8_t c = file.buffer[file.buffer_pos];
        if (c == end_of_text)
            break;
        file.buffer_pos++;
        if (c == 13) {
            if (byte_waiting(file) && file.buffer[file.buffer_pos] == 10)
                file.buffer_pos++;
            break;
        }
        if (count < capacity)
            cs[1 + count++] = c;
    }
    cs[0] = (uint8_t)count;
    int code = file.pending_error;
    file.pending_error = 0;
    return code;
}

bool at_end(TextFile& file) {
    if (!is_open(file) || file.writing)
        return true;
    if (!byte_waiting(file))
        return file.pending_error == 0;  // a failed read is not the end: read_line reports it
    return file.buffer[file.buffer_pos] == end_of_text;
}

int close(TextFile& file) {
    note_io_file(file.name);
    if (!is_open(file))
        return io_file_not_open;
    int code;
    if (file.writing) {
        code = file.pending_error ? file.pending_error : send_buffer(file);
        if (code)
            drop_new_file(file.out);
        else
            code = commit_new_file(file.out);
    } else {
        code = close_descriptor(file.fd);
    }
    file.fd = -1;
    file.buffer_length = 0;
    file.buffer_pos = 0;
    file.pending_error = 0;
    file.input_ended = false;
    return code;
}
