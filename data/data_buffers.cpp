// data_buffers.cpp: the large buffers of a run, in one place, and their zero-fill at the start.
#include <cstring>

#include "data.h"
#include "new_file.h"
#include "record_file.h"

uint8_t record_block[block_records * question_record_size];
CsvReader csv_input;
char output_buffer[output_buffer_size];
RecordFile temp_file;
RecordFile data_file;
NewFile new_data_file;

void clear_data_buffers() {
    memset(record_block, 0, sizeof record_block);
    memset(&csv_input, 0, sizeof csv_input);
    memset(output_buffer, 0, sizeof output_buffer);
    memset(&temp_file, 0, sizeof temp_file);
    memset(&data_file, 0, sizeof data_file);
    memset(&new_data_file, 0, sizeof new_data_file);
}
