// editor.h: the routines of ksedit and the working state they share.
#pragma once
#include "console.h"

// The shell: draws the frame, sets the work area and runs the menu until Q; then halts with 0.
void run_editor_shell();

// Menu key A: browse, replace and append the questions of "KSTRIVIA.DAT".
void edit_questions();
// Menu key B: browse, replace and append the terrain descriptions of "KSDESC.DAT".
void edit_descriptions();
