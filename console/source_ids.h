// source_ids.h: the number of every source file that calls io_check. It is the first group of the
// place in a run-time error ("Runtime error 002 at 0301:0012." failed at line 0x12 of 0301).
// Add a file here when it starts to use io_check; never reuse a number.
#pragma once
#include <cstdint>

// 01xx console library
constexpr uint16_t source_id_console_screen = 0x0101;
constexpr uint16_t source_id_console_line_entry = 0x0102;
constexpr uint16_t source_id_console_files = 0x0103;
// 02xx ksedit
constexpr uint16_t source_id_editor_main = 0x0201;
constexpr uint16_t source_id_editor_wrapped_entry = 0x0202;
constexpr uint16_t source_id_editor_questions = 0x0203;
constexpr uint16_t source_id_editor_descriptions = 0x0204;
// 03xx ksmaint
constexpr uint16_t source_id_maint_main = 0x0301;
constexpr uint16_t source_id_maint_players = 0x0302;
constexpr uint16_t source_id_maint_news = 0x0303;
constexpr uint16_t source_id_maint_top_five = 0x0304;
constexpr uint16_t source_id_maint_guard = 0x0305;
// 04xx kscmd
constexpr uint16_t source_id_cmd_main = 0x0401;
