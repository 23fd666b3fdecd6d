// source_ids.h: the number of every source file that calls io_check. It is the first group of the
// place in a run-time error ("Runtime error 002 at 0302:0054." failed at line 0x54 of 0302).
// The high byte is the program: 02 ksedit, 03 ksmaint (01, the libraries', and 04, kscmd's, have
// no file that calls io_check). Add a file here when it starts to use io_check; never reuse a
// number.
#pragma once
#include <cstdint>

// 02xx ksedit
constexpr uint16_t source_id_editor_questions = 0x0203;
constexpr uint16_t source_id_editor_descriptions = 0x0204;
// 03xx ksmaint
constexpr uint16_t source_id_maint_players = 0x0302;
constexpr uint16_t source_id_maint_news = 0x0303;
constexpr uint16_t source_id_maint_top_five = 0x0304;
constexpr uint16_t source_id_maint_guard = 0x0305;
