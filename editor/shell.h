// shell.h: what the menu runs for its keys, open to tests, which put stand-ins for the editors
// here to see which one a key opened.
#pragma once

// Run for A or a (edit_questions) and for B or b (edit_descriptions).
extern void (*question_editor)();
extern void (*description_editor)();
