// line_entry.h: keys and the line entry on the console model (screen.h). Each waits for keys from
// the attached back end; an input that ends, or the interrupt key, ends the program. Only read_int
// returns a result code.
#pragma once

#include <cstdint>

#include "screen.h"

uint8_t read_key();
// read_key for the readers of text (the line entry, the wrapped entry): it also takes pasted
// characters, which read_key drops, so that a paste at the menu or at a yes/no prompt does nothing.
uint8_t read_text_key();
// One line entry into the counted string cs (its first capacity characters).
void read_line(uint8_t* cs, int capacity);
// A signed 32-bit number from line entries; returns io_ok or io_invalid_numeric_format.
int read_int(int32_t* value);
