// descriptions_test.cpp: what only the description editor does, on the virtual console in a fresh
// directory: the rows of its browse screen. The dialogues it shares with the question editor are
// in data_editors_test.cpp.
#include "editor_test_support.h"

namespace {

using DescriptionEditor = EditorDirTest;

// Each text from column 1; 80 and 160 characters leave an empty row; an empty text an empty row.
TEST_F(DescriptionEditor, BrowseRows) {
    const std::string filled = std::string(75, 'a') + std::string(5, ' ') + std::string(100, 'b');
    const std::string file = description_bytes("A quiet cove.", 1) + description_bytes("", 2) +
                             description_bytes(std::string(80, 'e'), 3) +
                             description_bytes(std::string(160, 's'), 4) +
                             description_bytes(filled, 5);
    write_file("KSDESC.DAT", file);
    virtual_type("NNNNNN");
    edit_descriptions();
    const std::string prompt = "Edit this description?  [Y/N]==>";
    EXPECT_EQ(rows_shown(4, 22), (std::vector<std::string>{
                                     "Edit Description",
                                     "A quiet cove.",
                                     prompt,
                                     "",  // the empty description
                                     prompt,
                                     std::string(80, 'e'),
                                     "",
                                     prompt,
                                     std::string(80, 's'),
                                     std::string(80, 's'),
                                     "",
                                     prompt,
                                     std::string(75, 'a'),
                                     std::string(80, 'b'),
                                     std::string(20, 'b'),
                                     prompt,
                                     "",
                                     "Add new description [Y/N]==>",
                                     "",
                                 }));
    EXPECT_EQ(read_file("KSDESC.DAT"), file);
}

}  // namespace
