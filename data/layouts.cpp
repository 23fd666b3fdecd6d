// layouts.cpp: which field of which record file is which CSV column, in the order of the header
// row. The offsets and capacities are those of the record layouts (base/layouts.h).
#include <strings.h>

#include <cstring>

#include "data.h"

const RecordKind question_kind = {
    "questions",
    "KSTRIVIA.DAT",
    "question",
    question_record_size,
    7,
    {
        {"question", column_text, question_offset, question_capacity, true},
        {"answer1", column_text, answer_offset[0], answer_capacity, false},
        {"answer2", column_text, answer_offset[1], answer_capacity, false},
        {"answer3", column_text, answer_offset[2], answer_capacity, false},
        {"answer4", column_text, answer_offset[3], answer_capacity, false},
        {"answer5", column_text, answer_offset[4], answer_capacity, false},
        {"correct", column_int16, correct_answer_offset, 0, false},
    },
    true,
};

const RecordKind description_kind = {
    "descriptions",
    "KSDESC.DAT",
    "description",
    description_record_size,
    1,
    {
        {"description", column_text, description_offset, description_capacity, true},
    },
    true,
};

const RecordKind player_kind = {
    "players",
    "KSPLAYER.DAT",
    "player",
    player_record_size,
    7,
    {
        {"record", column_record_number, 0, 0, false},
        {"name", column_text, player_at::name, player_name_capacity, false},
        {"display_name", column_text, player_at::display_name, player_display_name_capacity, false},
        {"location", column_int32, player_at::location, 0, false},
        {"level", column_int16, player_at::level, 0, false},
        {"nights", column_int16, player_at::nights_counter, 0, false},
        {"free", column_free, player_at::name, 0, false},
    },
    false,
};

static const RecordKind* const kinds[] = {&question_kind, &description_kind, &player_kind};

const char* const text_file_names[] = {
    "KSMSGTXT.ANS", "ksmsgtxt.asc", "KSYESTER.ANS", "KSYESTER.Asc", "KStop5.ans",
};
const int text_file_count = (int)(sizeof text_file_names / sizeof text_file_names[0]);

// The kind named by word, or null.
const RecordKind* kind_for_word(const char* word) {
    for (const RecordKind* kind : kinds)
        if (strcmp(kind->word, word) == 0)
            return kind;
    return nullptr;
}

// The kind whose file name the last part of name is (any case), or null.
const RecordKind* kind_for_file(const char* name) {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    for (const RecordKind* kind : kinds)
        if (strcasecmp(kind->file_name, base) == 0)
            return kind;
    return nullptr;
}
