// text_file.h: text files of CP437 lines ended by CR LF, read through a buffer or written as a new
// file. Life cycle: create, create_work_file or open_read; write or read lines; close, which puts
// a written file in the place of its name. Every call returns 0 or the result code, never halts.
#pragma once

#include <cstdint>

#include "files.h"
#include "new_file.h"

struct TextFile {
    int fd;  // 3 or above while open, as in RecordFile
    char name[file_name_size];
    bool writing;
    NewFile out;        // written: the new file that close puts in the place of name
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
