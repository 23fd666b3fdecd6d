// model.h: what the console's own files share and no program uses: the attached back end and the
// steps every console operation is built from. Nothing here fails; a pending interrupt ends the
// program (status 255).
#pragma once
#include "screen.h"

// The back end attached by console_attach; null before.
extern const ConsoleBackend* console_backend;

// Puts one code into the model at the cursor (glyph, 13, 10, 8 or 7) and hands it to the back end.
void put_code(uint8_t code);
// Shows the model: one call at the end of every console operation.
void present_console();
// When the interrupt key is pending: clears it, drops type-ahead, writes "^C" and a line end,
// shows it and halts with 255. Returns only when nothing is pending.
void check_interrupt();
// The interrupt's ending without looking at the flag (also used when the key input has ended).
[[noreturn]] void end_by_interrupt();
