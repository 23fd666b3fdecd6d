// pending_editors.cpp: call points of the menu for the two editors, which are not built yet.
#include "editor.h"

void edit_questions() {}
void edit_descriptions() {}
